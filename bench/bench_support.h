// What several benchmarks need around their figures: a shell command's output, CPython 3.13
// (the parse peer), and the files kept beside the benchmark sources (workspace generator,
// peer scripts).
#pragma once

#include <filesystem>
#include <string>

#include "../tests/shared/cpython.h"

namespace ormsight::bench {

// Shell output and CPython 3.13 come from the header the conformance test uses too.
using dev::findCPython313;
using dev::shellOutput;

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
