/*
 * Stores each distinct text once and returns views into heap blocks that never move. intern()
 * hashes the text, probes the slot table linearly and calls copy() only when no slot matches.
 * Growing the table moves slots, not characters, so earlier views stay valid.
 */
#include "support/text_pool.h"

#include <cstring>

namespace ormsight {

namespace {

constexpr size_t kBlockSize = 64 * 1024;

uint64_t mix(uint64_t h) noexcept {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

}  // namespace

// Eight bytes at a time: names and labels are short, and this is on the path of every field.
uint64_t TextPool::hashOf(std::string_view text) noexcept {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ text.size();
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w) * 0x9e3779b97f4a7c15ull;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    // Mixes in the tail length, 1 to 7, above the leftover bytes.
    h = mix(h ^ w ^ (static_cast<uint64_t>(n) << 56));
  }
  return mix(h);
}

const char* TextPool::copy(std::string_view text) {
  // Above 16384 bytes; next_ and left_ stay put, so the current block keeps filling afterwards.
  if (text.size() > kBlockSize / 4) {
    // A long text gets a block of its own rather than wasting the rest of the current one.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return blocks_.back().get();
  }
  if (left_ < text.size()) {
    // Abandons less than 16 KiB of the old block.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    next_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  char* out = next_;
  std::memcpy(out, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return out;
}

void TextPool::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.data) continue;
    // The stored hash is enough to place a slot again, so no text is read.
    size_t i = s.hash & mask;
    while (slots_[i].data) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::string_view TextPool::intern(std::string_view text) {
  if (text.empty()) return {};
  // Keeps the table at most three quarters full, so probing always meets a free slot. With 1024
  // slots, 768 texts fit and the next call doubles it. The empty table also grows here, before the
  // mask is computed.
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const uint64_t h = hashOf(text);
  const uint32_t tag = static_cast<uint32_t>(h);
  const size_t mask = slots_.size() - 1;
  size_t i = tag & mask;
  while (slots_[i].data) {
    const Slot& s = slots_[i];
    // Hash and length are compared first, so memcmp runs only on likely matches.
    if (s.hash == tag && s.length == text.size() && std::memcmp(s.data, text.data(), text.size()) == 0) {
      return {s.data, s.length};
    }
    i = (i + 1) & mask;
  }
  const char* data = copy(text);
  slots_[i] = Slot{data, static_cast<uint32_t>(text.size()), tag};
  ++count_;
  return {data, text.size()};
}

}  // namespace ormsight
