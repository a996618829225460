// UTF-8 helpers for texts that arrive as raw bytes: file names and file contents.
#pragma once

#include <string>
#include <string_view>

namespace ormsight {

// Decodes the scalar value starting at s[i] and advances i past it. An ill-formed sequence
// yields U+FFFD and advances past its maximal valid prefix (at least one byte), the
// replacement practice of the Unicode standard.
char32_t nextScalar(std::string_view s, size_t& i);

// True when `s` is well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF
// or truncated sequences. Fast on long runs of ASCII, as it checks every source file.
bool isValidUtf8(std::string_view s);

// `s` itself when it is valid UTF-8, otherwise each ill-formed sequence replaced by U+FFFD.
std::string toUtf8Lossy(std::string_view s);

void appendUtf8(std::string& out, char32_t scalar);

}  // namespace ormsight
