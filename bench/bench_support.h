// What several benchmarks need around their figures: a shell command's output, CPython 3.13
// (the parse peer), and the files kept beside the benchmark sources (workspace generator,
// peer scripts).
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ormsight::bench {

// Standard output of `command`, trailing line ends removed; empty when it cannot run.
inline std::string shellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// ORMSIGHT_CPYTHON, else pyenv's 3.13.0, else a python3.13 on PATH; empty when none.
inline std::string findCPython313() {
  if (const char* env = std::getenv("ORMSIGHT_CPYTHON")) return env;
  std::string prefix = shellOutput("pyenv prefix 3.13.0 2>/dev/null");
  if (!prefix.empty()) return prefix + "/bin/python3";
  return shellOutput("command -v python3.13 2>/dev/null");
}

// `name` in the benchmark source directory. __FILE__ may be relative to the build directory,
// where the benchmark executables live.
inline std::string benchFile(const std::string& name) {
  std::filesystem::path here = __FILE__;
  if (here.is_relative()) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    here = (ec ? std::filesystem::current_path() : self.parent_path()) / here;
  }
  return (here.parent_path() / name).lexically_normal().string();
}

}  // namespace ormsight::bench
