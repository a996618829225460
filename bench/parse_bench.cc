// Parse throughput of the Python front end on one thread, over a tree of real code held in
// memory (by default CPython 3.13's standard library), compared in the same run with
// CPython's own ast.parse over the same bytes, and peak memory while parsing the largest
// file.
//
//   parse_bench [ROOT...] [--rounds N] [--peer-script PATH]
//
// The default (facts) parse is the one measured against the peers; the full-detail parse used
// by the call-site pass is printed beside it as a ratio.
//
// Peers are run as child processes on the same file list (bench/parse_peers.py prints
// "<name> <seconds>" lines); a peer that cannot be run is reported as missing.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "python/parser.h"

namespace bench = ormsight::bench;

namespace {

struct File {
  std::string path;
  std::string text;
};

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

long hwmKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Peak resident memory added by parsing `text` once, measured in a child process.
long peakParseKiB(const std::string& text) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // reset the high-water mark
    long before = rssKiB();
    ormsight::python::ParseResult r = ormsight::python::parse(text);
    long peak = hwmKiB() - before;
    if (!r.ok()) peak = -peak;
    if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots;
  int rounds = 5;
  std::string peerScript = bench::benchFile("parse_peers.py");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (a == "--peer-script" && i + 1 < argc) peerScript = argv[++i];
    else roots.push_back(a);
  }
  std::string python = bench::findCPython313();
  if (roots.empty()) {
    if (python.empty()) {
      std::cerr << "no root given and no CPython 3.13 to find its standard library\n";
      return 1;
    }
    roots.push_back(bench::shellOutput("'" + python + "' -c 'import sysconfig; print(sysconfig.get_paths()[\"stdlib\"])'"));
  }
  std::string listCmd = "find";
  for (const auto& r : roots) listCmd += " '" + r + "'";
  listCmd += " -name '*.py' -type f | sort";
  std::vector<File> files;
  size_t bytes = 0;
  {
    std::istringstream list(bench::shellOutput(listCmd));
    std::string path;
    while (std::getline(list, path)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      files.push_back(File{path, ss.str()});
      bytes += files.back().text.size();
    }
  }
  if (files.empty()) {
    std::cerr << "no .py files under the given roots\n";
    return 1;
  }
  // Our parser: best of `rounds` passes over every file. Times are the thread's CPU time,
  // so that other load on the machine does not count (the peers are timed the same way).
  double best = 1e30, bestWall = 1e30;
  size_t failures = 0;
  for (int round = 0; round < rounds; ++round) {
    failures = 0;
    auto w0 = std::chrono::steady_clock::now();
    double t0 = threadCpuSeconds();
    for (const File& f : files) {
      ormsight::python::ParseResult r = ormsight::python::parse(f.text);
      if (!r.ok()) ++failures;
    }
    best = std::min(best, threadCpuSeconds() - t0);
    bestWall = std::min(
        bestWall, std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
  }
  double mb = bytes / 1e6;
  std::printf("corpus: %zu files, %.1f MB (%s)\n", files.size(), mb, roots[0].c_str());
  std::printf("%-28s %8.1f MB/s %9.0f files/s  (%.3f s CPU, %.3f s wall, %zu rejected)\n",
              "ormsight (1 thread)", mb / best, files.size() / best, best, bestWall, failures);

  // The full-detail parse of the call-site pass, timed the same way, as a ratio to the facts
  // parse above (which is what nativeInit pays).
  double bestFull = 1e30;
  for (int round = 0; round < rounds; ++round) {
    double t0 = threadCpuSeconds();
    for (const File& f : files) {
      ormsight::python::ParseResult r =
          ormsight::python::parse(f.text, {ormsight::python::ParseDetail::Full});
      (void)r;
    }
    bestFull = std::min(bestFull, threadCpuSeconds() - t0);
  }
  std::printf("%-28s %8.1f MB/s %9.0f files/s  (%.3f s CPU)  %.2fx the facts parse's time\n",
              "ormsight full detail", mb / bestFull, files.size() / bestFull, bestFull, bestFull / best);

  // Peers over the same file list.
  std::string listPath = "/tmp/ormsight_parse_bench_files.txt";
  {
    std::ofstream out(listPath);
    for (const File& f : files) out << f.path << "\n";
  }
  struct stat st{};
  if (!python.empty() && stat(peerScript.c_str(), &st) == 0) {
    std::fflush(stdout);
    std::string out = bench::shellOutput("'" + python + "' '" + peerScript + "' '" + listPath + "' --rounds " +
                          std::to_string(rounds) + " 2>&1");
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string name;
      double secs = 0;
      if (fields >> name >> secs && secs > 0) {
        std::printf("%-28s %8.1f MB/s %9.0f files/s  (%.3f s)  ormsight is %.1fx faster\n",
                    name.c_str(), mb / secs, files.size() / secs, secs, secs / best);
      } else if (!line.empty()) {
        std::printf("  %s\n", line.c_str());
      }
    }
  } else {
    std::printf("CPython 3.13 peer not available\n");
  }

  // Peak memory while parsing the largest file.
  const File* largest = &files[0];
  for (const File& f : files) {
    if (f.text.size() > largest->text.size()) largest = &f;
  }
  long peak = peakParseKiB(largest->text);
  std::printf("largest file: %s (%.2f MB): peak memory while parsing %.2f MB%s\n",
              largest->path.c_str(), largest->text.size() / 1e6, std::labs(peak) / 1024.0,
              peak < 0 ? " (rejected)" : "");
  return 0;
}
