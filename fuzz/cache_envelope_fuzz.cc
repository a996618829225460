// libFuzzer target: arbitrary bytes as a cache envelope file. The reader must fail cleanly or
// return two parts; parts it returns are saved again and must load back identical, from a
// canonical file that is never longer than the one they came from (the writer uses the
// shortest integer forms and drops ignored trailing bytes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cache/cache_envelope.h"

using namespace ormsight;

namespace {

std::string scratchDir() {
  static const std::string dir = [] {
    const char* shm = "/dev/shm";
    struct stat st;
    std::string base = (stat(shm, &st) == 0 && S_ISDIR(st.st_mode)) ? shm : "/tmp";
    std::string templ = base + "/ormsight-envelope-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) __builtin_trap();
    return templ;
  }();
  return dir;
}

void writeFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) __builtin_trap();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

off_t fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) __builtin_trap();
  return st.st_size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = scratchDir() + "/input.bin";
  const std::string copy = scratchDir() + "/copy.bin";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeFile(input, bytes);

  Result<std::optional<CacheBlob>> loaded = loadCacheBlob(input);
  if (!loaded) {
    const std::string& m = loaded.failure().message;
    if (m.rfind("decode error: ", 0) != 0 && m.rfind("bad magic: ", 0) != 0) __builtin_trap();
    return 0;
  }
  if (!loaded->has_value()) return 0;  // another schema version: deleted, nothing to compare
  const CacheBlob& blob = **loaded;
  if (blob.metadata().size() + blob.payload().size() > size) __builtin_trap();

  if (!saveCacheBlob(copy, blob.metadata(), blob.payload())) __builtin_trap();
  if (fileSize(copy) > static_cast<off_t>(size)) __builtin_trap();
  Result<std::optional<CacheBlob>> again = loadCacheBlob(copy);
  if (!again || !again->has_value()) __builtin_trap();
  if ((*again)->metadata() != blob.metadata() || (*again)->payload() != blob.payload()) __builtin_trap();
  return 0;
}
