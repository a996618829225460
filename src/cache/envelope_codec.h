// The byte-level encoding of cache envelopes: the magic, variable-length integers and the
// decoding failures, kept apart from the file handling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/failure.h"

namespace ormsight {

inline constexpr std::string_view kEnvelopeMagic = "TOLQ";

// Shortest form: one byte up to 250, else 0xFB + 2, 0xFC + 4 or 0xFD + 8 bytes little-endian.
void appendVarint(std::string& out, uint64_t value);
size_t varintSize(uint64_t value);

// Reads from a byte range, advancing; failures are "decode error: ..." texts.
class EnvelopeReader {
 public:
  explicit EnvelopeReader(std::string_view bytes) : bytes_(bytes) {}
  // A 32-bit field: 0xFD, 0xFE and 0xFF are invalid first bytes.
  Result<uint32_t> readU32();
  // A count (64-bit field): 0xFE and 0xFF are invalid first bytes.
  Result<uint64_t> readCount();
  // A count followed by that many bytes.
  Result<std::string_view> readCountedBytes();
  size_t offset() const { return pos_; }

 private:
  Result<uint64_t> readVarint(bool wide);
  std::string_view bytes_;
  size_t pos_ = 0;
};

Failure decodeFailure(std::string_view description);
Failure unexpectedEnd(size_t bytesNeeded);

}  // namespace ormsight
