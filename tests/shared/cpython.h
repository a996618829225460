// What the conformance test and the benchmarks both need to reach CPython 3.13, their oracle
// and their peer: a shell command's output, and where that CPython is.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ormsight::dev {

// Standard output of `command`, trailing line ends removed; empty when it cannot run. With
// `status`, pclose's status of the command.
inline std::string shellOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline bool isExecutable(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// ORMSIGHT_CPYTHON, else pyenv's 3.13.0, else a python3.13 in the usual places or on PATH;
// empty when none is executable.
inline std::string findCPython313() {
  if (const char* env = std::getenv("ORMSIGHT_CPYTHON"); env && isExecutable(env)) return env;
  const std::string prefix = shellOutput("pyenv prefix 3.13.0 2>/dev/null");
  if (!prefix.empty() && isExecutable(prefix + "/bin/python3")) return prefix + "/bin/python3";
  for (const char* dir : {"/root/.pyenv/versions/3.13.0/bin", "/usr/local/bin", "/usr/bin"}) {
    const std::string p = std::string(dir) + "/python3.13";
    if (isExecutable(p)) return p;
  }
  const std::string which = shellOutput("command -v python3.13 2>/dev/null");
  return isExecutable(which) ? which : std::string();
}

}  // namespace ormsight::dev
