// Module visitor and buildStaticIndex over the Python standard library and Django's source,
// against CPython 3.13's own ast.parse over the same files in the same run.
//
// Figures: files/s and MB/s for (a) parsing alone, (b) parsing plus the visitor (module
// facts), both single-threaded from memory; (c) buildStaticIndex from disk with one thread
// and with the whole pool; (d) CPython ast.parse, single-threaded from memory. The visitor's
// share is (b - a) / a; the pool speed-up is (c, 1 thread) / (c, pool).
// The single-threaded figures (a, b, d) are thread CPU time (a and b alternate file by file), so that other processes on a
// shared machine do not inflate them; (c) is wall-clock time, the only measure of the pool's
// speed-up, and is only meaningful on an otherwise idle machine (the load average is printed).
//
// Usage: static_index_bench [STDLIB_DIR] [DJANGO_DIR] [PYTHON]
//   defaults: $(pyenv prefix 3.13.0)/lib/python3.13, /usr/lib/python3/dist-packages/django,
//   $(pyenv prefix 3.13.0)/bin/python3.13 (falling back to python3).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "discovery/module_name.h"
#include "python/parser.h"
#include "static_index/file_reader.h"
#include "static_index/static_index_builder.h"
#include "static_index/visitor/module_visitor.h"
#include "support/task_pool.h"
#include "support/unicode_text.h"

using namespace ormsight;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRepeats = 8;         // our runs: best of (even, for the order swap below)
constexpr int kCpythonRepeats = 3;  // CPython is far slower; fewer runs keep the bench short

std::string pyenvPrefix() {
  FILE* p = popen("pyenv prefix 3.13.0 2>/dev/null", "r");
  if (!p) return {};
  char buf[512] = {};
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::string> pythonFiles(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory() && (it->path().filename() == "site-packages" ||
                               it->path().filename() == "__pycache__")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink() && it->path().extension() == ".py") {
      out.push_back(it->path().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Wall-clock seconds of one run.
double bestOf1(const std::function<void()>& run) {
  const auto t = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds the calling thread spent in one run.
double cpuOf1(const std::function<void()>& run) {
  const double t = threadCpuSeconds();
  run();
  return threadCpuSeconds() - t;
}

// Best of kRepeats wall-clock runs, in seconds.
double bestOf(const std::function<void()>& run) {
  double best = 1e100;
  for (int i = 0; i < kRepeats; ++i) best = std::min(best, bestOf1(run));
  return best;
}

void line(const char* what, double seconds, size_t files, size_t bytes, const char* note = "") {
  std::printf("  %-34s %8.1f ms %9.0f files/s %7.1f MB/s  %s\n", what, seconds * 1e3,
              static_cast<double>(files) / seconds,
              static_cast<double>(bytes) / seconds / 1e6, note);
}

// Runs CPython's ast.parse over the files (read into memory first); returns the best time.
double cpythonSeconds(const std::string& python, const std::vector<std::string>& files,
                      size_t* parsedOut) {
  const std::string listPath = "/tmp/ormsight_static_index_bench_files.txt";
  {
    std::ofstream list(listPath);
    for (const auto& f : files) list << f << '\n';
  }
  const std::string script =
      "import ast, sys, time, warnings\n"
      "warnings.simplefilter('ignore')\n"
      "files = [l for l in open(sys.argv[1]).read().split('\\n') if l]\n"
      "datas = [open(f, 'rb').read() for f in files]\n"
      "best = float('inf'); ok = 0\n"
      "for _ in range(" + std::to_string(kCpythonRepeats) + "):\n"
      "    ok = 0; t = time.thread_time()\n"
      "    for d in datas:\n"
      "        try:\n"
      "            ast.parse(d); ok += 1\n"
      "        except (SyntaxError, ValueError, MemoryError, RecursionError):\n"
      "            pass\n"
      "    best = min(best, time.thread_time() - t)\n"
      "print(best, ok)\n";
  const std::string scriptPath = "/tmp/ormsight_static_index_bench.py";
  std::ofstream(scriptPath) << script;
  const std::string cmd = "'" + python + "' " + scriptPath + " " + listPath;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double seconds = -1;
  size_t parsed = 0;
  if (std::fscanf(p, "%lf %zu", &seconds, &parsed) != 2) seconds = -1;
  pclose(p);
  *parsedOut = parsed;
  return seconds;
}

void benchCorpus(const char* name, const std::string& root, const std::string& python) {
  const std::vector<std::string> files = pythonFiles(root);
  std::printf("\n== %s: %s (%zu .py files)\n", name, root.c_str(), files.size());
  if (files.empty()) return;

  // The in-memory runs use the UTF-8 files (what the index parses); CPython gets every file.
  std::vector<std::string> sources, utf8Files;
  size_t bytes = 0;
  for (const auto& f : files) {
    auto text = readSourceFile(f);
    if (!text || !isValidUtf8(*text)) continue;
    bytes += text->size();
    sources.push_back(std::move(*text));
    utf8Files.push_back(f);
  }

  // Parse-only and parse+visit alternate file by file, so that changes in machine load hit
  // both alike; each figure is the best of kRepeats sums.
  size_t parsedOk = 0, facts = 0;
  double parseOnly = 1e100, parseVisit = 1e100;
  for (int r = 0; r < kRepeats; ++r) {
    double onlySum = 0, visitSum = 0;
    parsedOk = facts = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
      auto only = [&] {
        python::ParseResult result = python::parse(sources[i]);
        parsedOk += result.ok();
      };
      auto visit = [&] {
        auto f = factsFromSource(sources[i], moduleNameFor(root, utf8Files[i]), utf8Files[i],
                                 isPackageInitFile(utf8Files[i]));
        facts += f.has_value();
      };
      // The second of the pair finds the file in cache: swap the order every repeat.
      if (r % 2 == 0) {
        onlySum += cpuOf1(only);
        visitSum += cpuOf1(visit);
      } else {
        visitSum += cpuOf1(visit);
        onlySum += cpuOf1(only);
      }
    }
    parseOnly = std::min(parseOnly, onlySum);
    parseVisit = std::min(parseVisit, visitSum);
  }
  size_t modules1 = 0, modulesN = 0;
  const double one = bestOf([&] { modules1 = buildStaticIndex(root, files, 1).modules.size(); });
  const double pool = bestOf([&] { modulesN = buildStaticIndex(root, files).modules.size(); });
  size_t cpythonOk = 0;
  const double cpython = cpythonSeconds(python, files, &cpythonOk);

  std::printf("  %zu UTF-8 files, %zu bytes; parsed by us %zu, facts %zu, index modules %zu/%zu;"
              " CPython parsed %zu of all %zu\n",
              sources.size(), bytes, parsedOk, facts, modules1, modulesN, cpythonOk, files.size());
  const size_t n = sources.size();
  line("parse only (memory, 1 thread, cpu)", parseOnly, n, bytes);
  char note[96];
  std::snprintf(note, sizeof note, "visitor adds %.1f%% to parsing",
                (parseVisit - parseOnly) / parseOnly * 100.0);
  line("parse + visit (memory, 1 thread, cpu)", parseVisit, n, bytes, note);
  line("buildStaticIndex (disk, 1 thread)", one, n, bytes);
  std::snprintf(note, sizeof note, "%.2fx one thread on %zu threads", one / pool,
                TaskPool::instance().concurrency());
  line("buildStaticIndex (disk, pool)", pool, n, bytes, note);
  if (cpython > 0) {
    std::snprintf(note, sizeof note, "ours (parse only) %.2fx faster, (parse+visit) %.2fx",
                  cpython / parseOnly, cpython / parseVisit);
    line("CPython ast.parse (memory, 1 thread, cpu)", cpython, files.size(), bytes, note);
  } else {
    std::printf("  CPython ast.parse: could not run %s\n", python.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string prefix = pyenvPrefix();
  const std::string stdlib =
      argc > 1 ? argv[1] : (prefix.empty() ? "/usr/lib/python3.11" : prefix + "/lib/python3.13");
  const std::string django = argc > 2 ? argv[2] : "/usr/lib/python3/dist-packages/django";
  const std::string python =
      argc > 3 ? argv[3] : (prefix.empty() ? "python3" : prefix + "/bin/python3.13");
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("static index benchmark: best of %d runs each (CPython %d); pool of %zu threads;"
              " load average %.1f\n",
              kRepeats, kCpythonRepeats, TaskPool::instance().concurrency(), load[0]);
  benchCorpus("standard library", stdlib, python);
  benchCorpus("Django", django, python);
  return 0;
}
