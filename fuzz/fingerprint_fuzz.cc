// libFuzzer target: fileFingerprint's modification-time parser against a plain reference
// (sign, digits, range of a signed 128-bit integer). Accepted values must print back in
// canonical form and give a 64-digit hex fingerprint.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/fingerprint.h"

using namespace ormsight;

namespace {

// The reference: big-number comparison on the digit text instead of overflow checks.
std::optional<__int128> reference(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  // 2^127 - 1 and 2^127.
  const std::string_view maxText = negative ? "170141183460469231731687303715884105728"
                                            : "170141183460469231731687303715884105727";
  if (text.size() > maxText.size() || (text.size() == maxText.size() && text > maxText)) return std::nullopt;
  unsigned __int128 magnitude = 0;
  for (char c : text) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  return negative ? static_cast<__int128>(~magnitude + 1) : static_cast<__int128>(magnitude);
}

std::string canonical(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text == "0") return "0";
  return (negative ? "-" : "") + std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<__int128> parsed = parseMtimeNs(text);
  std::optional<__int128> expected = reference(text);
  if (parsed.ok() != expected.has_value()) __builtin_trap();
  if (!parsed) {
    if (parsed.failure().status != Status::InvalidArg ||
        parsed.failure().message != "mtime_ns must be a decimal integer") {
      __builtin_trap();
    }
    return 0;
  }
  if (*parsed != *expected) __builtin_trap();
  if (formatMtimeNs(*parsed) != canonical(text)) __builtin_trap();
  std::string fp = fileFingerprint("pkg/models.py", size, *parsed);
  if (fp.size() != 64) __builtin_trap();
  return 0;
}
