// A small SHA-256 (FIPS 180-4) for fingerprints and cache directory names. Incremental
// (update/finish) so a message can be hashed from pieces without concatenating them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ormsight {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Pads, returns the digest and leaves the object ready for a new message.
  Sha256Digest finish();

 private:
  void compress(const uint8_t* block);
  void reset();

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t totalBytes_ = 0;
};

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal text, two digits per byte, most significant digit first.
std::string hexLower(const uint8_t* bytes, size_t size);
inline std::string hexLower(const Sha256Digest& d) { return hexLower(d.data(), d.size()); }

// hexLower(sha256(bytes)).
std::string sha256Hex(std::string_view bytes);

}  // namespace ormsight
