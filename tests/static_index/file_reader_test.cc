// Whole-file reads of Python sources.
#include "static_index/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace ormsight {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ormsight_reader_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(TempDir, ReadsWholeRegularFiles) {
  const std::string path = dir_ + "/a.py";
  std::string content(200000, 'x');
  content += std::string("\n\0tail", 6);
  std::ofstream(path, std::ios::binary) << content;
  auto read = readSourceFile(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, content);

  const std::string empty = dir_ + "/empty.py";
  std::ofstream(empty, std::ios::binary).flush();
  auto readEmpty = readSourceFile(empty);
  ASSERT_TRUE(readEmpty.has_value());
  EXPECT_EQ(*readEmpty, "");
}

TEST_F(TempDir, RefusesWhatIsNotAReadableRegularFile) {
  EXPECT_FALSE(readSourceFile(dir_ + "/missing.py").has_value());
  EXPECT_FALSE(readSourceFile(dir_).has_value());
  EXPECT_FALSE(readSourceFile(std::string("a\0b", 3)).has_value());

  // A FIFO without a writer would block a plain open forever.
  const std::string fifo = dir_ + "/pipe.py";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readSourceFile(fifo).has_value());

  // Over the size limit (sparse, so the test stays cheap).
  const std::string big = dir_ + "/big.py";
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxSourceBytes) + 1), 0);
  ::close(fd);
  EXPECT_FALSE(readSourceFile(big).has_value());
}

}  // namespace
}  // namespace ormsight
