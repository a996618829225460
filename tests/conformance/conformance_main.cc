// Conformance of the Python front end with CPython 3.13 over whole trees of real code: the
// standard library of that CPython (including its deliberately broken test files) and
// Django's source. For every file both sides must agree on accepted or rejected, and for
// accepted files on the kind, line and column of every statement (pre-order, every block).
//
//   conformance_python                 run the comparison (exit status 0 when it holds)
//   conformance_python --dump FILE...  print our side's dump of the given files
//
// CPython is found through ORMSIGHT_CPYTHON, `pyenv prefix 3.13.0` or python3.13 on PATH;
// without it the test fails. CPython's dump is cached in the working directory, keyed by
// the file list with sizes and modification times, so reruns only pay for our side.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../shared/cpython.h"
#include "python/parser.h"
#include "python/source_text.h"
#include "python/syntax_tree.h"

using namespace ormsight::python;

namespace {

using ormsight::dev::findCPython313;
using ormsight::dev::shellOutput;

// Returns false only if the file cannot be opened, and then leaves *out as it was.
bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// Strict decoding: besides broken sequences it refuses overlong forms, surrogates and values above
// U+10FFFF. The comparison uses it to leave out sources that are not UTF-8.
bool validUtf8(std::string_view s) {
  size_t i = 0, n = s.size();
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = u(i);
    if (c < 0x80) { ++i; continue; }
    size_t len;
    uint32_t cp;
    // The lead byte gives the length and the top bits of the code point. A stray continuation byte
    // such as 0x80 matches none of the three patterns and ends in the final return.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((u(i + k) & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 0x02, becomes 0x82, then 0x20AC.
      cp = (cp << 6) | (u(i + k) & 0x3F);
    }
    // The shortest-form check needs the decoded value: C0 80 has a valid shape but decodes to 0,
    // which fits in one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// The dumps are compared as text, so these names must be spelled just as CPython's dump spells
// them. A kind without a case here comes out as "?" and shows up as a difference.
const char* otherName(OtherStmtKind k) {
  switch (k) {
    case OtherStmtKind::Return: return "Return";
    case OtherStmtKind::Delete: return "Delete";
    case OtherStmtKind::TypeAlias: return "TypeAlias";
    case OtherStmtKind::AugAssign: return "AugAssign";
    case OtherStmtKind::AnnAssign: return "AnnAssign";
    case OtherStmtKind::For: return "For";
    case OtherStmtKind::AsyncFor: return "AsyncFor";
    case OtherStmtKind::While: return "While";
    case OtherStmtKind::With: return "With";
    case OtherStmtKind::AsyncWith: return "AsyncWith";
    case OtherStmtKind::Match: return "Match";
    case OtherStmtKind::Raise: return "Raise";
    case OtherStmtKind::Try: return "Try";
    case OtherStmtKind::TryStar: return "TryStar";
    case OtherStmtKind::Assert: return "Assert";
    case OtherStmtKind::Global: return "Global";
    case OtherStmtKind::Nonlocal: return "Nonlocal";
    case OtherStmtKind::Expr: return "Expr";
    case OtherStmtKind::Pass: return "Pass";
    case OtherStmtKind::Break: return "Break";
    case OtherStmtKind::Continue: return "Continue";
  }
  return "?";
}

// Appends one "S kind line column" line per statement, followed at once by the lines of its nested
// blocks, so the order of the output is part of what gets compared. Only an If uses the second
// span, which puts its else branch after its body. The inner blocks of an OtherStmt are reached
// solely through its one body span.
void walk(Span<const Stmt*> body, const SourceText& text, std::string& out) {
  for (const Stmt* s : body) {
    const char* kind = "?";
    Span<const Stmt*> first, second;
    switch (s->kind) {
      case StmtKind::FunctionDef: {
        auto* f = static_cast<const FunctionDefStmt*>(s);
        kind = f->isAsync ? "AsyncFunctionDef" : "FunctionDef";
        first = f->body;
        break;
      }
      case StmtKind::ClassDef:
        kind = "ClassDef";
        first = static_cast<const ClassDefStmt*>(s)->body;
        break;
      case StmtKind::Assign: kind = "Assign"; break;
      case StmtKind::If: {
        auto* i = static_cast<const IfStmt*>(s);
        kind = "If";
        first = i->body;
        second = i->orelse;
        break;
      }
      case StmtKind::Import: kind = "Import"; break;
      case StmtKind::ImportFrom: kind = "ImportFrom"; break;
      case StmtKind::Other: {
        auto* o = static_cast<const OtherStmt*>(s);
        kind = otherName(o->other);
        first = o->body;
        break;
      }
    }
    Position pos = text.position(s->begin);
    out += "S ";
    out += kind;
    out += ' ';
    out += std::to_string(pos.line);
    out += ' ';
    out += std::to_string(pos.column);
    out += '\n';
    // Statements without blocks leave both spans default-constructed, which ends the recursion.
    walk(first, text, out);
    walk(second, text, out);
  }
}

// Our dump of one file, in the format of cpython_dump.py (without the F line).
std::string dumpOurs(const std::string& source) {
  ParseResult r = parse(source);
  // A rejected file is this one line whatever the error was, so the two sides need to agree on the
  // rejection but not on its message or place.
  if (!r.ok()) return "E\n";
  SourceText text(source);
  std::string out;
  walk(r.module->body, text, out);
  return out;
}

// The body keeps a newline after every line, as dumpOurs writes it, so the two can be compared
// with ==.
struct FileDump {
  std::string path;
  std::string body;
};

// Cuts the combined dump at its "F path" lines. Text before the first such line has no file to
// belong to and is dropped, as are empty lines.
std::vector<FileDump> splitDump(const std::string& all) {
  std::vector<FileDump> files;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t eol = all.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and the loop stops.
    if (eol == std::string::npos) eol = all.size();
    std::string_view line(all.data() + pos, eol - pos);
    if (line.size() > 2 && line[0] == 'F' && line[1] == ' ') {
      files.push_back(FileDump{std::string(line.substr(2)), {}});
    } else if (!files.empty() && !line.empty()) {
      files.back().body.append(line.data(), line.size());
      files.back().body += '\n';
    }
    pos = eol + 1;
  }
  return files;
}

// Meant for two dumps already known to differ; equal ones give "?". The number it reports counts
// lines of the dump, not of the Python source.
std::string firstDifference(const std::string& ours, const std::string& theirs) {
  std::istringstream a(ours), b(theirs);
  std::string la, lb;
  int n = 0;
  for (;;) {
    bool ha = static_cast<bool>(std::getline(a, la));
    bool hb = static_cast<bool>(std::getline(b, lb));
    ++n;
    if (!ha && !hb) return "?";
    // The side that runs out first reads as "<end>", so a dump that is merely shorter is reported
    // at the first line it lacks.
    if (!ha) la = "<end>";
    if (!hb) lb = "<end>";
    if (la != lb) return "line " + std::to_string(n) + ": ours '" + la + "' cpython '" + lb + "'";
  }
}

// The interpreter path is part of the key, so switching to another CPython also discards the
// cached dump.
std::string cacheKey(const std::string& python, const std::vector<std::string>& roots) {
  // Sizes and mtimes of every .py file, summarised by `find` so a changed tree invalidates.
  std::string cmd = "find";
  for (const auto& r : roots) cmd += " '" + r + "'";
  // find lists files in directory order, which can vary; sorting first makes the checksum depend
  // on the files alone.
  cmd += " -name '*.py' -printf '%p %s %T@\\n' 2>/dev/null | sort | cksum";
  return python + "|" + shellOutput(cmd);
}

// Checks the prerequisites, obtains CPython's dump from the cache or a new run, then parses every
// dumped file with our parser and compares. A missing interpreter or source tree returns 1 like a
// real difference, so an incomplete setup cannot pass as success.
int conformance() {
  std::string python = findCPython313();
  if (python.empty()) {
    std::cerr << "FAIL: CPython 3.13 not found (set ORMSIGHT_CPYTHON, install it with pyenv as "
                 "3.13.0, or put python3.13 on PATH)\n";
    return 1;
  }
  std::string version = shellOutput("'" + python + "' -c 'import sys; print(\"%d.%d\" % sys.version_info[:2])'");
  if (version != "3.13") {
    std::cerr << "FAIL: " << python << " is Python " << version << ", not 3.13\n";
    return 1;
  }
  std::string stdlib = shellOutput("'" + python + "' -c 'import sysconfig; print(sysconfig.get_paths()[\"stdlib\"])'");
  std::string django = "/usr/lib/python3/dist-packages/django";
  struct stat st{};
  if (stat(django.c_str(), &st) != 0) {
    std::cerr << "FAIL: Django sources not found at " << django
              << " (install the Debian package python3-django)\n";
    return 1;
  }
  std::vector<std::string> roots = {stdlib, django};
  std::string script = std::string(ORMSIGHT_SOURCE_DIR) + "/tests/conformance/cpython_dump.py";
  std::string cache = "conformance_cpython.txt";
  std::string key = cacheKey(python, roots);
  std::string oldKey;
  std::string theirs;
  // The cached dump is used only if the key file can be read, its key equals the current one and
  // the dump itself can be read. Any other outcome runs CPython again.
  if (!(readFile(cache + ".key", &oldKey) && oldKey == key && readFile(cache, &theirs))) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cmd = "'" + python + "' '" + script + "' '" + cache + "'";
    for (const auto& r : roots) cmd += " '" + r + "'";
    int status = 0;
    shellOutput(cmd, &status);
    if (status != 0 || !readFile(cache, &theirs)) {
      std::cerr << "FAIL: running CPython's dump failed: " << cmd << "\n";
      return 1;
    }
    // Written only once the dump has succeeded and been read back. Writing it earlier could leave
    // a matching key beside a dump that failed halfway.
    std::ofstream(cache + ".key", std::ios::binary) << key;
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "CPython dump: " << secs << " s\n";
  }
  // Known differences: "<path relative to its root> <reason>" per line, '#' comments.
  std::map<std::string, std::string> expected;
  {
    std::string text;
    // The result is ignored on purpose of the empty default: if the list cannot be read, text
    // stays empty and no difference is excused.
    readFile(std::string(ORMSIGHT_SOURCE_DIR) + "/tests/conformance/known_differences.txt", &text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t sp = line.find(' ');
      // The path ends at the first space and the rest is the reason. With no space, the whole line
      // is the path and the reason is empty.
      expected[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
  }
  // Replaces the root with a fixed name so that the list of known differences does not depend on
  // where things are installed: "/usr/lib/python3/dist-packages/django/apps.py" becomes
  // "django/apps.py".
  auto relative = [&](const std::string& path) {
    for (const auto& r : roots) {
      if (path.compare(0, r.size(), r) == 0) {
        return (r == django ? std::string("django") : std::string("stdlib")) +
               path.substr(r.size());
      }
    }
    return path;
  };
  std::vector<FileDump> files = splitDump(theirs);
  size_t accepted = 0, rejected = 0, unexpected = 0, known = 0;
  size_t bytes = 0;
  std::map<std::string, bool> seenExpected;
  auto t0 = std::chrono::steady_clock::now();
  for (const FileDump& f : files) {
    std::string source;
    // Skipped files enter neither the accepted nor the rejected count, though files.size() in the
    // summary still includes them.
    if (!readFile(f.path, &source) || !validUtf8(source)) continue;
    bytes += source.size();
    std::string ours = dumpOurs(source);
    (f.body == "E\n" ? rejected : accepted)++;
    if (ours == f.body) continue;
    std::string rel = relative(f.path);
    // A listed path is excused whatever its difference looks like; the reason is only printed, not
    // checked.
    if (expected.count(rel)) {
      ++known;
      seenExpected[rel] = true;
      std::cout << "known difference: " << rel << " (" << expected[rel] << ")\n";
      continue;
    }
    ++unexpected;
    // Only the printing stops at 200; the count goes on and decides the exit status.
    if (unexpected <= 200) {
      std::cout << "DIFF " << rel << ": " << firstDifference(ours, f.body) << "\n";
    }
  }
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Stale entries are reported but do not change the exit status.
  for (const auto& [rel, reason] : expected) {
    if (!seenExpected.count(rel)) std::cout << "stale known difference (now agrees): " << rel << "\n";
  }
  std::cout << files.size() << " files (" << accepted << " accepted and " << rejected
            << " rejected by CPython), " << bytes / 1e6 << " MB parsed in " << secs << " s; "
            << unexpected << " unexpected differences, " << known << " known differences\n";
  // An empty or cut-off dump would otherwise pass, since no files means no differences.
  if (files.size() < 1000) {
    std::cerr << "FAIL: too few files compared; is the CPython dump complete?\n";
    return 1;
  }
  return unexpected == 0 ? 0 : 1;
}

}  // namespace

// With --dump, files that cannot be read are passed over and the exit status is 0 even for
// rejected sources.
int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--dump") {
    for (int i = 2; i < argc; ++i) {
      std::string source;
      if (!readFile(argv[i], &source)) continue;
      std::cout << "F " << argv[i] << "\n" << dumpOurs(source);
      // Parsed a second time because dumpOurs reduces a failure to "E" and drops the error that is
      // printed here.
      ParseResult r = parse(source);
      if (!r.ok()) {
        Position p = SourceText(source).position(r.error.offset);
        std::cout << "# " << r.error.message << " at " << p.line << ":" << p.column << "\n";
      }
    }
    return 0;
  }
  return conformance();
}
