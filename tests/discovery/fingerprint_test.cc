/*
 * Checks how file metadata turns into fingerprints and how these combine up the directory tree
 * into one workspace value. A file's fingerprint hashes its path, size and modification time; a
 * directory's hashes the records of its files and subdirectories. Expected values are rebuilt from
 * that layout with sha256Hex, so a change to the byte format fails here even if the code stays
 * consistent with itself. The small helpers build entries and records for the directory tests.
 */
#include "discovery/fingerprint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "discovery/source_snapshot.h"
#include "support/sha256.h"

namespace ormsight {
namespace {

using namespace std::string_literals;

// The fingerprint is computed from the same arguments as the fields, so the two always match on
// return. With the defaults, entries differ by path alone.
SourceEntry entry(std::string path, uint64_t size = 10, __int128 mtime = 1000) {
  SourceEntry e;
  e.relativePath = std::move(path);
  e.size = size;
  e.mtimeNs = mtime;
  e.fingerprint = fileFingerprint(e.relativePath, size, mtime);
  return e;
}

// A record is a tag, the last path component and the fingerprint, each followed by a NUL. The s
// suffix is essential: it keeps the literal's full length, where a plain C string would end at the
// first NUL and lose the separator.
std::string fileRecord(const std::string& name, const std::string& fp) { return "F\0"s + name + "\0"s + fp + "\0"s; }
std::string dirRecord(const std::string& name, const std::string& fp) { return "D\0"s + name + "\0"s + fp + "\0"s; }

// Allows lookup by directory path. Indexing a path that is absent yields an empty string instead
// of an error.
std::map<std::string, std::string> asMap(const DirectoryFingerprints& d) {
  return {d.directories.begin(), d.directories.end()};
}

TEST(FileFingerprint, MessageLayout) {
  // The literal is split after the NUL because "\0120" would be read as the octal escape \012
  // followed by "0". Escapes are resolved before adjacent literals are joined, and the suffix then
  // applies to the whole.
  EXPECT_EQ(fileFingerprintMessage("app/models.py", 120, 1500), "app/models.py\0"s "120:1500");
  EXPECT_EQ(fileFingerprintMessage("x.py", 0, -17), "x.py\0"s "0:-17");
  // The walk hashes the whole 64-bit size.
  EXPECT_EQ(fileFingerprintMessage("big.py", 5368709120ull, 0), "big.py\0"s "5368709120:0");
  // The smallest 128-bit value, made by an unsigned shift. Its magnitude does not fit the signed
  // type, so formatting cannot simply negate it and print the digits.
  __int128 min = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
  EXPECT_EQ(formatMtimeNs(min), "-170141183460469231731687303715884105728");
  EXPECT_EQ(fileFingerprint("app/models.py", 120, 1500), sha256Hex("app/models.py\0"s "120:1500"));
}

TEST(FileFingerprint, ParsesMtimeText) {
  struct Good {
    const char* text;
    const char* value;
  } good[] = {
      {"0", "0"},
      {"-0", "0"},
      {"+5", "5"},
      {"-17", "-17"},
      {"00012", "12"},
      {"1700000000123456789", "1700000000123456789"},
      {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
      {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105728"},
  };
  // C++ has no 128-bit integer literals, so values are compared as text. Formatting also shows the
  // normal form: "-0" becomes "0" and "00012" becomes "12".
  for (const Good& g : good) {
    Result<__int128> r = parseMtimeNs(g.text);
    ASSERT_TRUE(r.ok()) << g.text;
    EXPECT_EQ(formatMtimeNs(*r), g.value) << g.text;
  }
  // Spaces are not trimmed and only one sign is accepted. The two long values ending in 728 and
  // 729 lie one step outside the range on either side.
  for (const char* bad : {"", "+", "-", "12a", " 12", "12 ", "1.5", "1e3", "--1", "+-1", "0x10",
                          "170141183460469231731687303715884105728", "-170141183460469231731687303715884105729",
                          "99999999999999999999999999999999999999999"}) {
    Result<__int128> r = parseMtimeNs(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.failure().status, Status::InvalidArg);
    EXPECT_EQ(r.failure().message, "mtime_ns must be a decimal integer");
  }
}

TEST(DirectoryFingerprints, EmptyAndSingleFile) {
  // With no entries the workspace value is the hash of an empty message and not even "" is listed
  // as a directory. A single file is enough to add "", which then equals the workspace value.
  DirectoryFingerprints none = computeDirectoryFingerprints({});
  EXPECT_EQ(none.workspace, sha256Hex(""));
  EXPECT_TRUE(none.directories.empty());

  SourceEntry x = entry("x.py");
  DirectoryFingerprints one = computeDirectoryFingerprints({x});
  EXPECT_EQ(one.workspace, sha256Hex(fileRecord("x.py", x.fingerprint)));
  ASSERT_EQ(one.directories.size(), 1u);
  EXPECT_EQ(one.directories[0].first, "");
  EXPECT_EQ(one.directories[0].second, one.workspace);
}

// Every value recomputed from the record layout: files sorted by name, children by name,
// children hashed before parents, the workspace directory after its top-level children.
TEST(DirectoryFingerprints, NestedTreeFromRecords) {
  SourceEntry top = entry("manage.py");
  SourceEntry init = entry("blog/__init__.py");
  SourceEntry models = entry("blog/models.py");
  SourceEntry deep = entry("blog/sub/deep/x.py");
  SourceEntry shop = entry("shop/views.py");
  DirectoryFingerprints d = computeDirectoryFingerprints({top, init, models, deep, shop});

  const std::string deepFp = sha256Hex(fileRecord("x.py", deep.fingerprint));
  const std::string subFp = sha256Hex(dirRecord("deep", deepFp));  // only subdirectories: "D" records only
  // File records come before directory records, and "sub" is recorded by its own name, not as
  // "blog/sub".
  const std::string blogFp =
      sha256Hex(fileRecord("__init__.py", init.fingerprint) + fileRecord("models.py", models.fingerprint) +
                dirRecord("sub", subFp));
  const std::string shopFp = sha256Hex(fileRecord("views.py", shop.fingerprint));
  const std::string rootFp =
      sha256Hex(fileRecord("manage.py", top.fingerprint) + dirRecord("blog", blogFp) + dirRecord("shop", shopFp));

  // The result is an ordered list, so order is checked too. "blog/sub" has an entry although it
  // holds no file directly.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"", rootFp}, {"blog", blogFp}, {"blog/sub", subFp}, {"blog/sub/deep", deepFp}, {"shop", shopFp}};
  EXPECT_EQ(d.directories, expected);
  EXPECT_EQ(d.workspace, rootFp);
}

TEST(DirectoryFingerprints, TouchingAFileChangesItsAncestorsOnly) {
  std::vector<SourceEntry> before = {entry("blog/models.py", 10, 1000), entry("blog/sub/x.py"), entry("shop/v.py"),
                                     entry("top.py")};
  std::vector<SourceEntry> after = before;
  // Built anew through entry() so that the stored fingerprint follows the new time; setting
  // mtimeNs alone would leave the old one.
  after[1] = entry("blog/sub/x.py", 10, 2000);
  auto a = asMap(computeDirectoryFingerprints(before));
  auto b = asMap(computeDirectoryFingerprints(after));
  ASSERT_EQ(a.size(), b.size());
  for (const char* changed : {"", "blog", "blog/sub"}) EXPECT_NE(a[changed], b[changed]) << changed;
  EXPECT_EQ(a["shop"], b["shop"]);

  // A file directly in a top-level directory reaches the workspace fingerprint too.
  std::vector<SourceEntry> touched = before;
  // A step from 1000 to 1001, one nanosecond, must already be enough.
  touched[0] = entry("blog/models.py", 10, 1001);
  EXPECT_NE(computeDirectoryFingerprints(before).workspace, computeDirectoryFingerprints(touched).workspace);

  // Renaming changes the directory and its ancestors.
  std::vector<SourceEntry> renamed = before;
  // The name enters both the file's own fingerprint and the record in "shop", while "blog" is a
  // sibling and stays the same.
  renamed[2] = entry("shop/w.py");
  auto c = asMap(computeDirectoryFingerprints(renamed));
  EXPECT_NE(a["shop"], c["shop"]);
  EXPECT_NE(a[""], c[""]);
  EXPECT_EQ(a["blog"], c["blog"]);
}

// Files found under an extra root outside the workspace keep their absolute path; their
// directories get fingerprints, but the workspace fingerprint does not include them.
TEST(DirectoryFingerprints, AbsolutePathsStayOutOfTheWorkspaceValue) {
  SourceEntry x = entry("x.py");
  SourceEntry outside = entry("/opt/lib/y.py");
  DirectoryFingerprints d = computeDirectoryFingerprints({outside, x});
  const std::string libFp = sha256Hex(fileRecord("y.py", outside.fingerprint));
  const std::string optFp = sha256Hex(dirRecord("lib", libFp));
  // The chain of parents stops at "/opt": there is no entry for "/", and "" covers x.py alone.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"", sha256Hex(fileRecord("x.py", x.fingerprint))}, {"/opt", optFp}, {"/opt/lib", libFp}};
  EXPECT_EQ(d.directories, expected);
  EXPECT_EQ(d.workspace, expected[0].second);
}

}  // namespace
}  // namespace ormsight
