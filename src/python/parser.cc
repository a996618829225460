/*
 * Runs one parse from source text to a ParseResult. parse() creates the arena and lends the
 * thread's token buffer to a Parser; parseModule() measures the stack, tokenizes the whole source,
 * then lets the statement rules build the tree in the arena. Failures travel as null or false,
 * while the message and offset wait in the parser's error field until parse() moves them out.
 */
#include "python/parser.h"

#include <pthread.h>

#include <algorithm>

#include "python/lexer.h"
#include "python/parser_internal.h"
#include "python/unicode.h"

namespace ormsight::python {

ParseResult::ParseResult() = default;
ParseResult::ParseResult(ParseResult&&) noexcept = default;
ParseResult& ParseResult::operator=(ParseResult&&) noexcept = default;
ParseResult::~ParseResult() = default;

Failed Parser::fail(uint32_t offset, const char* message) {
  // The first failure wins, so rules unwinding after it cannot replace its message; reset() clears
  // the flag and lets a later failure be recorded.
  if (!failed_) {
    failed_ = true;
    error.offset = offset;
    error.message = message;
  }
  return Failed{};
}

bool Parser::unexpected(Tok expected) {
  if (kind() == Tok::Indent) return fail(cur().begin, "unexpected indent");
  if (expected == Tok::Indent) return fail(cur().begin, "expected an indented block");
  return fail(cur().begin, "invalid syntax");
}

std::string_view Parser::normalizedIdentifier(const Token& t) { return arena_.copyString(nfkc(text(t))); }

size_t stackBudget() {
  thread_local uintptr_t low = 0;
  thread_local bool known = false;
  if (!known) {
    // Set before the lookup, so a failed query is not repeated and low stays 0.
    known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = reinterpret_cast<uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
  }
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == 0 || here <= low) return 256 * 1024;  // unknown: assume a small stack
  size_t available = here - low;
  // A zero budget makes the first Nest fail, because its comparison is strictly less-than.
  if (available <= kStackReserve) return 0;
  return std::min(available - kStackReserve, kMaxStackUse);
}

const Module* Parser::parseModule() {
  stackTop_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  stackBudget_ = stackBudget();
  // Guesses one token per four bytes: 4000 bytes reserve 1016 entries.
  toks_.reserve(std::min<size_t>(src_.size() / 4 + 16, size_t(1) << 24));
  if (!tokenize(src_, toks_, error)) {
    // tokenize() fills error directly, bypassing fail(), so the flag is set here.
    failed_ = true;
    return nullptr;
  }
  size_t base = stmtScratch_.size();
  if (!statements(true)) return nullptr;
  if (kind() != Tok::EndMarker) {
    if (kind() == Tok::Indent) return fail(cur().begin, "unexpected indent");
    return failHere();
  }
  Module* m = arena_.make<Module>();
  m->body = takeStmts(base);
  return m;
}

ParseResult parse(std::string_view source, ParseOptions options) {
  ParseResult result;
  result.arena = std::make_unique<Arena>();
  // Allocation failure is the only exception anything below can raise; it must not escape.
  try {
    // The token array is the largest temporary of a parse; each thread keeps one (up to a
    // modest size) for its next file instead of allocating it again.
    thread_local std::vector<Token> spare;
    constexpr size_t kKeptTokens = 256 * 1024;
    Parser parser(source, *result.arena, options.detail);
    parser.toks_.swap(spare);
    // Drops the previous file's tokens but keeps their capacity.
    parser.toks_.clear();
    const Module* m = parser.parseModule();
    if (parser.toks_.capacity() <= kKeptTokens) {
      parser.toks_.swap(spare);
    } else {
      // An oversized buffer stays with the parser and is freed with it.
      std::vector<Token>().swap(spare);
    }
    if (m && !parser.failed()) {
      result.module = m;
    } else {
      result.error = std::move(parser.error);
      if (result.error.message.empty()) result.error.message = "invalid syntax";
    }
  } catch (...) {
    result.module = nullptr;
    result.error.offset = 0;
    result.error.message = "out of memory while parsing";
  }
  return result;
}

}  // namespace ormsight::python
