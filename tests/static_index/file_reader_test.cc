// Whole-file reads of Python sources.
#include "static_index/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// One buffer read file after file, as a pool thread does: each read sees exactly its own
// file, whether it is larger than any before (growth), smaller (stale bytes beyond it must
// not show), empty, or refused in between.
TEST_F(TempDir, ReusedBufferHoldsExactlyTheLastFileRead) {
  const std::string big(SourceBuffer::kRetainedBytes + 5000, 'b');
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"small.py", std::string("x = 1\n")},
      {"big.py", big},
      {"after_big.py", std::string("y = 2\n")},
      {"missing.py", std::nullopt},
      {"empty.py", std::string()},
      {"mid.py", std::string(70000, 'm') + "\n"},
  };
  for (const auto& [name, content] : cases) {
    if (content) std::ofstream(dir_ + "/" + name, std::ios::binary) << *content;
  }
  SourceBuffer buffer;
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    std::optional<std::string_view> read = readSourceFileInto(dir_ + "/" + name, buffer);
    ASSERT_EQ(read.has_value(), content.has_value());
    if (content) {
      EXPECT_EQ(*read, *content);
    }
    EXPECT_EQ(readSourceFile(dir_ + "/" + name), content);
    buffer.release();
  }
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
