// Large arrays that an init fills at once (hundreds of thousands of field entries) are first
// touched one 4 KiB page at a time, each touch a fault into the kernel; on virtual machines the
// faults cost more than filling the entries. Transparent huge pages take one fault per 2 MiB
// where the system grants them on request (the usual "madvise" setting); where it does not,
// asking changes nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace ormsight {

// A hint for the pages fully inside [data, data + bytes); regions under a few MiB are left as
// they are (no huge page would fit).
void adviseHugePages(const void* data, size_t bytes);

// v.reserve(n), with the new storage advised before anything touches it.
template <typename T>
void reserveOnHugePages(std::vector<T>& v, size_t n) {
  if (n <= v.capacity()) return;
  if (v.empty()) v = std::vector<T>();  // no elements to carry over: let go of the old storage first
  v.reserve(n);
  adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace ormsight
