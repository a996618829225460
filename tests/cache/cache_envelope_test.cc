#include "cache/cache_envelope.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "cache/envelope_codec.h"

namespace ormsight {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

class CacheEnvelope : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ormsight-cache-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // Loads and expects a failure with exactly `message`; the file must still be there.
  void expectLoadFailure(const std::string& bytes, const std::string& message) {
    const std::string p = path("bad.bin");
    write(p, bytes);
    auto r = loadCacheBlob(p);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.failure().status, Status::GenericFailure);
    EXPECT_EQ(r.failure().message, message);
    EXPECT_EQ(read(p), bytes) << "a failed load must leave the file as it was";
  }

  std::string dir_;
};

TEST(EnvelopeCodec, VarintShortestForms) {
  struct Case {
    uint64_t value;
    std::string bytes;
  } cases[] = {
      {0, "\x00"s},
      {250, "\xFA"s},
      {251, "\xFB\xFB\x00"s},
      {65535, "\xFB\xFF\xFF"s},
      {65536, "\xFC\x00\x00\x01\x00"s},
      {4294967295u, "\xFC\xFF\xFF\xFF\xFF"s},
      {4294967296ull, "\xFD\x00\x00\x00\x00\x01\x00\x00\x00"s},
  };
  for (const Case& c : cases) {
    std::string out;
    appendVarint(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(varintSize(c.value), c.bytes.size());
    EnvelopeReader r(c.bytes);
    auto back = r.readCount();
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.value);
  }
  // Longer forms than needed are still read.
  const std::string longBytes = "\xFC\x05\x00\x00\x00"s;
  EnvelopeReader longForm(longBytes);
  EXPECT_EQ(*longForm.readU32(), 5u);
}

TEST_F(CacheEnvelope, SmallestEnvelopeAndLengthBoundaries) {
  const std::string p = path("c.bin");
  ASSERT_TRUE(saveCacheBlob(p, "", "").ok());
  EXPECT_EQ(read(p), "TOLQ\x0E\x01\x00\x00"s);

  // 250 bytes of metadata: one-byte prefix, a 251-byte section written in the 0xFB form.
  ASSERT_TRUE(saveCacheBlob(p, std::string(250, 'm'), "p").ok());
  std::string bytes = read(p);
  EXPECT_EQ(bytes.substr(0, 9), "TOLQ\x0E\xFB\xFB\x00\xFA"s);
  EXPECT_EQ(bytes.size(), 8u + 251 + 2);

  // 251 bytes: the prefix itself takes the 0xFB form and the section is 254 bytes.
  ASSERT_TRUE(saveCacheBlob(p, std::string(251, 'm'), "").ok());
  bytes = read(p);
  EXPECT_EQ(bytes.substr(0, 11), "TOLQ\x0E\xFB\xFE\x00\xFB\xFB\x00"s);
  EXPECT_EQ(bytes.size(), 8u + 254 + 1);
  EXPECT_FALSE(fs::exists(p + ".tmp"));
}

TEST_F(CacheEnvelope, RoundTrips) {
  std::mt19937 rng(7);
  std::string big(3 << 20, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  struct Case {
    std::string metadata, payload;
  } cases[] = {{"", ""}, {"meta", ""}, {"", "payload"}, {std::string(250, '\0'), "x"},
               {std::string(251, '\xFF'), big}, {big.substr(0, 70000), big.substr(5)}};
  const std::string p = path("nested/deeper/still/cache.bin");  // missing directories are created
  for (const Case& c : cases) {
    ASSERT_TRUE(saveCacheBlob(p, c.metadata, c.payload).ok());
    auto r = loadCacheBlob(p);
    ASSERT_TRUE(r.ok()) << r.failure().message;
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->metadata(), c.metadata);
    EXPECT_EQ((*r)->payload(), c.payload);
  }
}

TEST_F(CacheEnvelope, MissingFileAndOtherSchemaGiveNothing) {
  auto missing = loadCacheBlob(path("absent.bin"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  const std::string old = path("old.bin");
  write(old, "TOLQ\x0D\x01\x00\x00"s);
  auto r = loadCacheBlob(old);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  EXPECT_FALSE(fs::exists(old)) << "an envelope of another schema is deleted";
}

TEST_F(CacheEnvelope, CorruptFilesFailAndStay) {
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "decode error: unexpected end of data, 4 more bytes needed"},
      {"TOL", "decode error: unexpected end of data, 1 more byte needed"},
      {"TOLQ", "decode error: unexpected end of data, 1 more byte needed"},
      {"TOLQ\x0E"s, "decode error: unexpected end of data, 1 more byte needed"},
      {"TOLQ\xFB\x0E"s, "decode error: unexpected end of data, 1 more byte needed"},
      {"TOLQ\xFC"s, "decode error: unexpected end of data, 4 more bytes needed"},
      {"TOLQ\xFD\x0E\x00\x00\x00\x00\x00\x00\x00\x01"s,
       "decode error: invalid integer type: expected a 32-bit integer, found a 64-bit marker (0xfd)"},
      {"TOLQ\x0E\xFE"s, "decode error: invalid integer type: expected a 32-bit integer, found a 128-bit marker (0xfe)"},
      {"TOLQ\x0E\xFF"s, "decode error: invalid integer type: expected a 32-bit integer, found a reserved marker (0xff)"},
      {"TOLQ\x0E\x05\x00"s, "decode error: truncated metadata"},
      {"TOLQ\x0E\x02\x05\x00\x00"s, "decode error: unexpected end of data, 1 more byte needed"},  // n beyond section
      {"TOLQ\x0E\x01\x00\x03xy"s, "decode error: unexpected end of data, 1 more byte needed"},    // p beyond file
      {"TOLQ\x0E\x01\x00\xFE"s,
       "decode error: invalid integer type: expected a machine-word count, found a 128-bit marker (0xfe)"},
      {"TOLQ\x0E\x01\x00"s, "decode error: unexpected end of data, 1 more byte needed"},  // no payload count
      {"hello world, not an envelope", "bad magic: file does not look like a cache envelope"},
      {"XXXX\x0E\x01\x00\x00"s, "bad magic: file does not look like a cache envelope"},
      // The magic is compared only after the header integers decoded.
      {"XXXX\xFF"s, "decode error: invalid integer type: expected a 32-bit integer, found a reserved marker (0xff)"},
  };
  for (const Case& c : cases) expectLoadFailure(c.bytes, c.message);

  // Trailing bytes after each part are ignored; a 64-bit count form is accepted for a part.
  const std::string p = path("trailing.bin");
  write(p, "TOLQ\x0E\x04\x02mmZ\xFD\x01\x00\x00\x00\x00\x00\x00\x00pQQ"s);
  auto r = loadCacheBlob(p);
  ASSERT_TRUE(r.ok()) << r.failure().message;
  EXPECT_EQ((*r)->metadata(), "mm");
  EXPECT_EQ((*r)->payload(), "p");
}

TEST_F(CacheEnvelope, FailedSavesNeverDamageTheExistingEnvelope) {
  const std::string p = path("keep.bin");
  ASSERT_TRUE(saveCacheBlob(p, "old-meta", "old-payload").ok());
  const std::string before = read(p);

  // The temporary file cannot be created: a directory is in its way.
  fs::create_directory(p + ".tmp");
  Outcome blocked = saveCacheBlob(p, "new", "new");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.failure().message, "io error: Is a directory (os error 21)");
  EXPECT_EQ(read(p), before);
  fs::remove(p + ".tmp");

  // A link planted at the temporary name is not written through.
  const std::string victim = path("victim.txt");
  write(victim, "precious");
  fs::create_symlink(victim, p + ".tmp");
  ASSERT_FALSE(saveCacheBlob(p, "new", "new").ok());
  EXPECT_EQ(read(victim), "precious");
  EXPECT_EQ(read(p), before);
  fs::remove(p + ".tmp");

  // The rename fails (the target is a non-empty directory): the complete temporary file stays.
  const std::string d = path("target_dir");
  fs::create_directories(d + "/inside");
  Outcome renamed = saveCacheBlob(d, "m", "p");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.failure().message.rfind("io error: ", 0), 0u);
  EXPECT_NE(renamed.failure().message.find(" (os error "), std::string::npos);
  EXPECT_EQ(read(d + ".tmp"), "TOLQ\x0E\x02\x01m\x01p"s);
  EXPECT_TRUE(fs::is_directory(d + "/inside"));

  // A later save to the same path overwrites a leftover temporary file.
  write(p + ".tmp", "garbage left by a crash");
  ASSERT_TRUE(saveCacheBlob(p, "m2", "p2").ok());
  EXPECT_FALSE(fs::exists(p + ".tmp"));
  EXPECT_EQ((*loadCacheBlob(p))->payload(), "p2");
}

// Sets or clears the immutable flag of a file; false where the file system or the process
// cannot (the flag makes even root's rename over the file fail).
bool setImmutable(const std::string& p, bool on) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

TEST_F(CacheEnvelope, FailedRenameKeepsTheOldFileAndTheTemporaryOne) {
  const std::string p = path("pinned.bin");
  ASSERT_TRUE(saveCacheBlob(p, "old", "old").ok());
  const std::string before = read(p);
  if (!setImmutable(p, true)) GTEST_SKIP() << "cannot make a file immutable here";
  Outcome saved = saveCacheBlob(p, "new", "payload");
  setImmutable(p, false);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().message, "io error: Operation not permitted (os error 1)");
  EXPECT_EQ(read(p), before);
  EXPECT_EQ(read(p + ".tmp"), "TOLQ\x0E\x04\x03new\x07payload"s);
  auto loaded = loadCacheBlob(p);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ((*loaded)->payload(), "old");
}

TEST_F(CacheEnvelope, IoFailuresCarryTheSystemText) {
  write(path("file"), "x");
  Outcome underFile = saveCacheBlob(path("file/sub/cache.bin"), "m", "p");
  ASSERT_FALSE(underFile.ok());
  // mkdir -p stops at the file that stands where a directory should be.
  EXPECT_EQ(underFile.failure().message, "io error: File exists (os error 17)");

  fs::create_directory(path("adir"));
  auto dirLoad = loadCacheBlob(path("adir"));
  ASSERT_FALSE(dirLoad.ok());
  EXPECT_EQ(dirLoad.failure().message, "io error: Is a directory (os error 21)");

  auto notDir = loadCacheBlob(path("file/cache.bin"));
  ASSERT_FALSE(notDir.ok());
  EXPECT_EQ(notDir.failure().message, "io error: Not a directory (os error 20)");

  // A FIFO at the path neither blocks the load nor is read as an envelope.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  auto fifo = loadCacheBlob(path("fifo"));
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.failure().message.rfind("io error: ", 0), 0u);
}

}  // namespace
}  // namespace ormsight
