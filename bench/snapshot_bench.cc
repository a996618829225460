// Source snapshot of a large tree against `find ROOT -name '*.py' -printf '%s %T@\n' | sort`
// over the same tree, in the same run and with a warm page cache. The snapshot does more
// (pruning rules, component sort, SHA-256 fingerprints of files and directories), the goal
// is to stay within 1.5x of the pipeline's wall time.
//
// Usage: snapshot_bench [ROOT...]
//   Without roots: the Python 3.13 standard library of pyenv (when found) and a generated
//   tree of 50,000 files in nested packages under /tmp/ormsight-snapshot-bench (created when
//   missing).
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "discovery/source_snapshot.h"
#include "support/task_pool.h"

using namespace ormsight;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 7;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool isDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 20 top-level packages x 10 subpackages x 10 leaf packages x 25 modules = 50,000 files,
// one __init__.py among the 25 of each leaf.
void generateTree(const std::string& root) {
  std::string tmp = root + ".partial";
  std::system(("rm -rf " + shellQuote(tmp)).c_str());
  size_t files = 0;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 10; ++b) {
      for (int c = 0; c < 10; ++c) {
        std::string dir = tmp + "/pkg" + std::to_string(a) + "/sub" + std::to_string(b) + "/leaf" + std::to_string(c);
        std::system(("mkdir -p " + shellQuote(dir)).c_str());
        for (int m = 0; m < 25; ++m) {
          std::string name = m == 0 ? "__init__.py" : "module_" + std::to_string(m) + ".py";
          std::ofstream(dir + "/" + name) << "VALUE = " << m << "\n";
          ++files;
        }
      }
    }
  }
  std::rename(tmp.c_str(), root.c_str());
  std::printf("generated %zu files under %s\n", files, root.c_str());
}

double timeFindPipeline(const std::string& root, size_t& lines) {
  std::string cmd = "find " + shellQuote(root) + " -name '*.py' -printf '%s %T@\\n' | sort";
  auto t0 = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[1 << 16];
  lines = 0;
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) lines += static_cast<size_t>(std::count(buf, buf + n, '\n'));
  pclose(p);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void benchRoot(const std::string& root) {
  std::vector<double> snap, find;
  size_t entries = 0, dirs = 0, lines = 0;
  // One untimed round of each warms the page cache for both.
  takeSourceSnapshot(root, {});
  timeFindPipeline(root, lines);
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = Clock::now();
    SourceSnapshot s = takeSourceSnapshot(root, {});
    snap.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    entries = s.entries.size();
    dirs = s.directoryFingerprints.size();
    find.push_back(timeFindPipeline(root, lines));
  }
  const double ms = median(snap), fms = median(find);
  std::printf("%s\n  files %zu (find lists %zu), directories %zu\n", root.c_str(), entries, lines, dirs);
  std::printf("  takeSourceSnapshot  median %8.2f ms  (min %.2f)\n", ms, *std::min_element(snap.begin(), snap.end()));
  std::printf("  find | sort         median %8.2f ms  (min %.2f)\n", fms, *std::min_element(find.begin(), find.end()));
  std::printf("  ratio snapshot / find pipeline: %.2f  (goal <= 1.50)\n", ms / fms);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots(argv + 1, argv + argc);
  if (roots.empty()) {
    if (FILE* p = popen("pyenv prefix 3.13.0 2>/dev/null", "r")) {
      char line[4096] = {0};
      if (fgets(line, sizeof line, p)) {
        std::string prefix(line);
        while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) prefix.pop_back();
        if (isDirectory(prefix + "/lib/python3.13")) roots.push_back(prefix + "/lib/python3.13");
      }
      pclose(p);
    }
    const std::string generated = "/tmp/ormsight-snapshot-bench";
    if (!isDirectory(generated)) generateTree(generated);
    roots.push_back(generated);
  }
  std::printf("task pool concurrency %zu, %d timed rounds per tool, medians\n",
              TaskPool::instance().concurrency(), kRounds);
  for (const std::string& root : roots) benchRoot(root);
  return 0;
}
