#include "support/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace ormsight {

void adviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  constexpr size_t kWorthIt = size_t{4} << 20;
  if (data == nullptr || bytes < kWorthIt) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end <= begin) return;
#ifdef MADV_HUGEPAGE
  // Only a hint: a kernel without transparent huge pages refuses it, and the memory works as before.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace ormsight
