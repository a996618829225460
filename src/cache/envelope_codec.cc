/*
 * Encodes and decodes the integers and length-prefixed byte strings that cache envelopes are made
 * of. Small values take one byte; larger ones take a marker byte and a little-endian integer of 2,
 * 4 or 8 bytes. The reader moves a single position forward through its bytes, so fields must be
 * read in the order they were written.
 */
#include "cache/envelope_codec.h"

namespace ormsight {

// Must keep the same thresholds as appendVarint, since saveCacheBlob computes the metadata
// section's length from it before writing.
size_t varintSize(uint64_t value) {
  if (value <= 250) return 1;
  if (value <= 0xFFFF) return 3;
  if (value <= 0xFFFFFFFFu) return 5;
  return 9;
}

void appendVarint(std::string& out, uint64_t value) {
  size_t width;
  if (value <= 250) {
    out += static_cast<char>(value);
    return;
  } else if (value <= 0xFFFF) {
    out += '\xFB';
    width = 2;
  } else if (value <= 0xFFFFFFFFu) {
    out += '\xFC';
    width = 4;
  } else {
    out += '\xFD';
    width = 8;
  }
  // Low byte first: 300 (0x012C) becomes FB 2C 01.
  for (size_t i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

Failure decodeFailure(std::string_view description) {
  return genericFailure("decode error: " + std::string(description));
}

Failure unexpectedEnd(size_t bytesNeeded) {
  return decodeFailure("unexpected end of data, " + std::to_string(bytesNeeded) +
                       (bytesNeeded == 1 ? " more byte needed" : " more bytes needed"));
}

Result<uint64_t> EnvelopeReader::readVarint(bool wide) {
  if (pos_ >= bytes_.size()) return unexpectedEnd(1);
  const unsigned char first = static_cast<unsigned char>(bytes_[pos_]);
  const char* expected = wide ? "a machine-word count" : "a 32-bit integer";
  size_t width;
  switch (first) {
    case 0xFB:
      width = 2;
      break;
    case 0xFC:
      width = 4;
      break;
    case 0xFD:
      if (!wide) {
        return decodeFailure("invalid integer type: expected a 32-bit integer, found a 64-bit marker (0xfd)");
      }
      width = 8;
      break;
    case 0xFE:
      return decodeFailure(std::string("invalid integer type: expected ") + expected +
                           ", found a 128-bit marker (0xfe)");
    case 0xFF:
      return decodeFailure(std::string("invalid integer type: expected ") + expected +
                           ", found a reserved marker (0xff)");
    // 0 to 250 stand for themselves, which is why the markers start at 0xFB.
    default:
      ++pos_;
      return uint64_t{first};
  }
  const size_t available = bytes_.size() - pos_;
  // The marker counts too: FC with three bytes left needs five, so two are reported missing.
  if (available < width + 1) return unexpectedEnd(width + 1 - available);
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= uint64_t{static_cast<unsigned char>(bytes_[pos_ + 1 + i])} << (8 * i);
  }
  pos_ += width + 1;
  return value;
}

Result<uint32_t> EnvelopeReader::readU32() {
  Result<uint64_t> v = readVarint(false);
  if (!v) return v.failure();
  // Loses no bits, because the narrow read refuses the 8-byte marker.
  return static_cast<uint32_t>(*v);
}

Result<uint64_t> EnvelopeReader::readCount() { return readVarint(true); }

Result<std::string_view> EnvelopeReader::readCountedBytes() {
  Result<uint64_t> n = readCount();
  if (!n) return n.failure();
  // Comparing with the remainder avoids the overflow that adding a huge count to pos_ could cause.
  if (*n > bytes_.size() - pos_) return unexpectedEnd(1);
  std::string_view out = bytes_.substr(pos_, static_cast<size_t>(*n));
  pos_ += static_cast<size_t>(*n);
  return out;
}

}  // namespace ormsight
