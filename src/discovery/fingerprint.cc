/*
 * Turns file metadata into digests and rolls them up the directory tree. A file's digest covers
 * its relative path, size and modification time. The directory pass groups entries by parent
 * directory, registers the ancestors that hold no files themselves, then hashes from the deepest
 * level up so that a parent can mix in its children's finished digests. The maps in that pass are
 * keyed by views into the entries' path strings, so the entries must stay unchanged while it runs.
 */
#include "discovery/fingerprint.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "discovery/source_snapshot.h"
#include "support/decimal.h"
#include "support/sha256.h"

namespace ormsight {

std::string fileFingerprintMessage(std::string_view relativePath, uint64_t size, __int128 mtimeNs) {
  std::string m;
  m.reserve(relativePath.size() + 64);
  m += relativePath;
  // The NUL marks where the path stops, so digits ending a path cannot run into the size: "a/b.py"
  // with size 12 and time -5 gives "a/b.py", NUL, "12:-5".
  m += '\0';
  appendDecimal(m, size);
  m += ':';
  appendSignedDecimal(m, mtimeNs);
  return m;
}

std::string fileFingerprint(std::string_view relativePath, uint64_t size, __int128 mtimeNs) {
  return sha256Hex(fileFingerprintMessage(relativePath, size, mtimeNs));
}

std::string formatMtimeNs(__int128 mtimeNs) {
  std::string out;
  appendSignedDecimal(out, mtimeNs);
  return out;
}

Result<__int128> parseMtimeNs(std::string_view text) {
  const Failure bad{Status::InvalidArg, "mtime_ns must be a decimal integer"};
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text and a lone sign both end up here.
  if (i == text.size()) return bad;
  // Accumulate the magnitude; the negative range reaches one further than the positive one.
  const unsigned __int128 limit =
      (static_cast<unsigned __int128>(1) << 127) - (negative ? 0 : 1);
  unsigned __int128 magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return bad;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so the magnitude cannot pass the limit or wrap. With a limit of
    // 127 and digit 8, (127 - 8) / 10 is 11: 11 goes on to 118, while 12, which would make 128, is
    // refused.
    if (magnitude > (limit - digit) / 10) return bad;
    magnitude = magnitude * 10 + digit;
  }
  // Negates while still unsigned, because a magnitude of 2^127 has no positive signed counterpart;
  // its two's complement is the bit pattern of the lowest value.
  if (negative) return static_cast<__int128>(~magnitude + 1);
  return static_cast<__int128>(magnitude);
}

DirectoryFingerprints computeDirectoryFingerprints(const std::vector<SourceEntry>& entries) {
  DirectoryFingerprints out;
  if (entries.empty()) {
    out.workspace = std::string(kEmptyInputDigest);
    return out;
  }
  struct Directory {
    std::vector<std::pair<std::string_view, std::string_view>> files;  // (name, fingerprint)
    std::set<std::string_view> children;
  };
  std::unordered_map<std::string_view, Directory> dirs;
  dirs.reserve(entries.size() / 4 + 8);
  for (const SourceEntry& e : entries) {
    std::string_view path = e.relativePath;
    size_t slash = path.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // After "a/b/c.py" has registered "a/b", "a" and the workspace directory "", the entry
    // "a/d/e.py" adds only "a/d" and climbs one step to list "d" under "a".
    auto [it, fresh] = dirs.try_emplace(dir);
    it->second.files.emplace_back(name, e.fingerprint);
    if (!fresh) continue;  // its ancestors are registered already
    // Register the ancestors, each with the child that leads down to this directory.
    std::string_view current = dir;
    while (!current.empty()) {
      size_t s = current.rfind('/');
      std::string_view parent = s == std::string_view::npos ? std::string_view() : current.substr(0, s);
      std::string_view child = s == std::string_view::npos ? current : current.substr(s + 1);
      auto [pit, parentFresh] = dirs.try_emplace(parent);
      pit->second.children.insert(child);
      // The child is recorded before this test, since a known parent may still lack it. A known
      // parent was linked upwards when it was first added, so the climb can stop.
      if (!parentFresh) break;
      current = parent;
    }
  }

  // Children before parents: more slashes first, then bytewise. The workspace directory
  // itself has no slash, like the top-level directories, so it is put after everything else
  // explicitly; otherwise it would be hashed before its top-level children and miss them.
  std::vector<std::string_view> order;
  order.reserve(dirs.size());
  for (const auto& [name, d] : dirs) order.push_back(name);
  const auto slashes = [](std::string_view s) { return std::count(s.begin(), s.end(), '/'); };
  std::sort(order.begin(), order.end(), [&](std::string_view a, std::string_view b) {
    // When just one of the two is the workspace directory, the other sorts first.
    if (a.empty() != b.empty()) return b.empty();
    auto sa = slashes(a), sb = slashes(b);
    if (sa != sb) return sa > sb;
    return a < b;
  });

  std::unordered_map<std::string_view, std::string> done;
  done.reserve(order.size());
  std::string key;
  Sha256 h;
  static constexpr char kNul = '\0';
  for (std::string_view name : order) {
    Directory& d = dirs[name];
    // Sorting by name makes the digest independent of the order of the entries; the set of
    // children is already ordered.
    std::sort(d.files.begin(), d.files.end());
    for (const auto& [file, fp] : d.files) {
      // The "F" and "D" tags keep a file and a subdirectory of the same name from feeding the hash
      // alike.
      h.update("F", 1);
      h.update(&kNul, 1);
      h.update(file);
      h.update(&kNul, 1);
      h.update(fp);
      h.update(&kNul, 1);
    }
    for (std::string_view child : d.children) {
      std::string_view childKey = child;
      if (!name.empty()) {
        key.assign(name);
        key += '/';
        key += child;
        // Digests are stored under full relative paths while children holds bare names. This view
        // points into key, so it holds only until key is next changed.
        childKey = key;
      }
      auto it = done.find(childKey);
      if (it == done.end()) continue;
      h.update("D", 1);
      h.update(&kNul, 1);
      h.update(child);
      h.update(&kNul, 1);
      h.update(it->second);
      h.update(&kNul, 1);
    }
    done.emplace(name, hexLower(h.finish()));
  }

  // The climb above ends at the empty name, so this entry exists. It must be copied before the
  // loop below moves the digests out.
  out.workspace = done[std::string_view()];
  out.directories.reserve(done.size());
  for (auto& [name, fp] : done) out.directories.emplace_back(std::string(name), std::move(fp));
  // The hash map yields its items in no fixed order; sorting makes the list reproducible.
  std::sort(out.directories.begin(), out.directories.end());
  return out;
}

}  // namespace ormsight
