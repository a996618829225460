// An owned file descriptor, closed on every path out of the scope that opened it.
#pragma once

#include <unistd.h>

namespace ormsight {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

  // Closes now and returns close's result: some file systems report write errors only here,
  // so a writer that must know its data reached the disk closes explicitly.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace ormsight
