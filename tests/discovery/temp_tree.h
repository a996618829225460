// A temporary directory tree for walk tests, removed again when the test ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ormsight::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ormsight-walk-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Creates a file (and its directories) holding `content`.
  void file(const std::string& rel, const std::string& content = "x = 1\n") const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void symlink(const std::string& target, const std::string& rel) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    ::symlink(target.c_str(), path(rel).c_str());
  }
  // Sets the modification time of a file to `sec` seconds and `nsec` nanoseconds.
  void setMtime(const std::string& rel, long sec, long nsec) const {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
  }

 private:
  std::string root_;
};

}  // namespace ormsight::testing
