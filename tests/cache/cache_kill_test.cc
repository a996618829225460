// Fault injection for saveCacheBlob: a forked child saves envelopes to one path without pause
// and is killed with SIGKILL after a random delay, many times over. After every kill the file
// at the path is, byte for byte, the envelope of the last save the child reported complete
// (or, before its first, the one from the round before) or the envelope of the save in
// flight, and it loads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "cache/cache_envelope.h"

namespace ormsight {
namespace {

namespace fs = std::filesystem;

// Payload sizes around the integer-form boundaries and some large ones, so that kills land in
// the writes, the flush and around the rename.
constexpr size_t kSizes[] = {0, 1, 250, 251, 65535, 65536, 1 << 20, 700000, 3 << 20};

struct Id {
  uint32_t round = 0;
  uint32_t index = 0;
  bool operator==(const Id&) const = default;
};

std::string metadataOf(Id id) { return std::to_string(id.round) + "/" + std::to_string(id.index); }

std::string payloadOf(Id id) {
  std::string p(kSizes[id.index % std::size(kSizes)], '\0');
  for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<char>((k % 8 < 4 ? id.round : id.index) >> (8 * (k % 4)));
  return p;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The child: save after save, each completion reported as one byte-count-free line on `fd`.
[[noreturn]] void saveForever(const std::string& target, uint32_t round, int fd) {
  for (uint32_t i = 0;; ++i) {
    Id id{round, i};
    if (!saveCacheBlob(target, metadataOf(id), payloadOf(id))) _exit(3);
    const std::string line = std::to_string(i) + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
  }
}

TEST(CacheKill, ASaveKilledAnywhereLeavesThePreviousOrTheNewEnvelope) {
  const std::string dir = [] {
    std::string pattern = (fs::temp_directory_path() / "ormsight-kill-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  const std::string target = dir + "/nested/cache.bin";
  const std::string reference = dir + "/reference.bin";
  const int rounds = std::getenv("ORMSIGHT_KILL_ROUNDS") ? std::atoi(std::getenv("ORMSIGHT_KILL_ROUNDS")) : 300;
  const auto budget = std::chrono::seconds(20);

  Id previous{0, 0};
  ASSERT_TRUE(saveCacheBlob(target, metadataOf(previous), payloadOf(previous)));
  std::mt19937 rng(std::random_device{}());
  int done = 0, sawPrevious = 0, sawAcknowledged = 0, sawInFlight = 0;
  uint64_t saves = 0;
  const auto start = std::chrono::steady_clock::now();
  // Bounded by rounds and by time, but a slow machine (or a sanitizer build) still gets some.
  const int minRounds = std::min(rounds, 20);
  for (uint32_t round = 1; static_cast<int>(round) <= rounds &&
                           (static_cast<int>(round) <= minRounds || std::chrono::steady_clock::now() - start < budget);
       ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      saveForever(target, round, fds[1]);
    }
    close(fds[1]);
    // Mostly inside the first save or two, sometimes many saves in.
    const int delayUs = rng() % 4 ? static_cast<int>(rng() % 15000) : 15000 + static_cast<int>(rng() % 120000);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended by itself, status " << status;

    // Every completion the child reported before dying is in the pipe.
    std::string acks;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) acks.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int64_t last = -1;
    for (size_t pos = 0; pos < acks.size();) {
      size_t nl = acks.find('\n', pos);
      ASSERT_NE(nl, std::string::npos);
      ASSERT_EQ(std::stoll(acks.substr(pos, nl - pos)), last + 1);
      last += 1;
      pos = nl + 1;
    }
    saves += static_cast<uint64_t>(last + 1);

    Result<std::optional<CacheBlob>> loaded = loadCacheBlob(target);
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.failure().message;
    ASSERT_TRUE(loaded->has_value()) << "round " << round << ": no envelope at the path";
    const Id before = last >= 0 ? Id{round, static_cast<uint32_t>(last)} : previous;
    const Id inFlight{round, static_cast<uint32_t>(last + 1)};
    Id found;
    if ((*loaded)->metadata() == metadataOf(before)) {
      found = before;
    } else if ((*loaded)->metadata() == metadataOf(inFlight)) {
      found = inFlight;
    } else {
      FAIL() << "round " << round << " (killed after " << delayUs << " us, last completed save " << last
             << "): the file holds " << (*loaded)->metadata();
    }
    ASSERT_EQ((*loaded)->payload(), payloadOf(found)) << "round " << round;
    ASSERT_TRUE(saveCacheBlob(reference, metadataOf(found), payloadOf(found)));
    ASSERT_EQ(readAll(target), readAll(reference)) << "round " << round << ": file bytes differ";
    (found == inFlight ? sawInFlight : last >= 0 ? sawAcknowledged : sawPrevious)++;
    previous = found;
    ++done;
  }
  std::cout << "[ kill     ] " << done << " rounds, " << saves << " completed saves; the file held the envelope from "
            << "before the round " << sawPrevious << "x, the last completed save " << sawAcknowledged
            << "x, the save in flight " << sawInFlight << "x\n";
  EXPECT_GE(done, minRounds);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace ormsight
