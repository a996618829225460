// Where identifiers and string bodies end, for every length and stop position around the
// lexer's sixteen-byte scans: inside the first block, on its edges, in a later block, and in
// the bytes after the last whole block, with the token at the very end of the input or
// followed by more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/lexer.h"

namespace ormsight::python {
namespace {

std::vector<Token> lex(const std::string& source, SyntaxError& error, bool& ok) {
  std::vector<Token> out;
  ok = tokenize(source, out, error);
  return out;
}

// An identifier of `length` characters using every class of identifier byte.
std::string identifier(size_t length) {
  static const std::string kChars = "aZ_9yB0z";
  std::string out = "n";
  while (out.size() < length) out += kChars[out.size() % kChars.size()];
  return out.substr(0, length);
}

TEST(LexerScan, IdentifiersEndAtTheFirstNonIdentifierByte) {
  // Every ASCII byte that ends a name, and the end of the input.
  std::string stops;
  for (int c = 0x21; c < 0x7F; ++c) {
    if (!std::isalnum(c) && c != '_') stops += static_cast<char>(c);
  }
  for (size_t length = 3; length <= 40; ++length) {
    const std::string name = identifier(length);
    for (const std::string& after : {std::string(), std::string(" x"), std::string("\n")}) {
      SyntaxError error;
      bool ok = false;
      std::vector<Token> toks = lex(name + after, error, ok);
      ASSERT_TRUE(ok) << length;
      EXPECT_EQ(toks[0].kind, Tok::Name);
      EXPECT_EQ(toks[0].end, length) << length;
    }
    for (char stop : stops) {
      SyntaxError error;
      bool ok = false;
      std::vector<Token> toks = lex(name + stop + identifier(20), error, ok);
      ASSERT_FALSE(toks.empty());
      EXPECT_EQ(toks[0].kind, Tok::Name);
      EXPECT_EQ(toks[0].end, length) << length << " " << stop;
    }
    // A non-ASCII identifier character continues the name wherever it falls.
    for (size_t at = 1; at < length; ++at) {
      std::string mixed = name.substr(0, at) + "\xC3\xA9" + name.substr(at);
      SyntaxError error;
      bool ok = false;
      std::vector<Token> toks = lex(mixed + " = 1", error, ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(toks[0].end, length + 2) << length << " " << at;
      EXPECT_NE(toks[0].flags & TokFlag::NonAscii, 0);
    }
  }
}

TEST(LexerScan, StringBodiesEndAtTheirClosingQuote) {
  for (const std::string quote : {"'", "\"", "'''", "\"\"\""}) {
    const char other = quote[0] == '\'' ? '"' : '\'';
    const bool triple = quote.size() == 3;
    for (size_t length = 0; length <= 40; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE(quote + " length " + std::to_string(length) + " at " + std::to_string(at));
        const std::string head(at, 'x'), tail(length - at, 'y');
        struct Body {
          std::string text;
          bool valid;  // for a single-quoted literal; triple-quoted ones hold line breaks
          bool validInBytes;
        };
        const std::vector<Body> bodies = {
            {head + tail, true, true},
            {head + other + tail, true, true},
            {head + "\\" + quote[0] + tail, true, true},
            {head + "\\\\" + tail, true, true},
            {head + "\xC3\xA9" + tail, true, false},
            {head + "\n" + tail, triple, triple},
            {head + "\r\n" + tail, triple, triple},
        };
        for (const Body& body : bodies) {
          for (const std::string prefix : {"", "b"}) {
            const std::string literal = prefix + quote + body.text + quote;
            const bool valid = prefix.empty() ? body.valid : body.validInBytes;
            for (const std::string& after : {std::string(), std::string(" + x\n")}) {
              SyntaxError error;
              bool ok = false;
              std::vector<Token> toks = lex(literal + after, error, ok);
              ASSERT_EQ(ok, valid) << literal << ": " << error.message;
              if (!valid) {
                EXPECT_EQ(error.offset, 0u);
                continue;
              }
              EXPECT_EQ(toks[0].kind, Tok::String);
              EXPECT_EQ(toks[0].end, literal.size());
            }
          }
        }
      }
    }
  }
}

TEST(LexerScan, UnterminatedStringsOfEveryLength) {
  for (size_t length = 0; length <= 40; ++length) {
    SyntaxError error;
    bool ok = true;
    lex("'" + std::string(length, 'x'), error, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.message, "unterminated string literal (detected at line 1)");
    lex("'''" + std::string(length, 'x') + "''", error, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.message, "unterminated triple-quoted string literal (detected at line 1)");
  }
}

// Inside brackets a continued line's leading spaces are skipped sixteen at a time right after
// the line break: the next token must start where the spaces end for every width, followed
// by a tab, a comment or the closing bracket, and no indentation token may appear.
TEST(LexerScan, ContinuationLinesInBracketsOfEveryIndent) {
  for (size_t width = 0; width <= 40; ++width) {
    for (const std::string lineBreak : {"\n", "\r\n", "\r"}) {
      for (const std::string& after : {std::string("b"), std::string("\tb"), "# note" + lineBreak + "b", std::string(")")}) {
        const std::string head = "f(a," + lineBreak;
        const std::string source = head + std::string(width, ' ') + after + (after == ")" ? "" : ")") + "\n";
        SCOPED_TRACE(testing::PrintToString(source));
        SyntaxError error;
        bool ok = false;
        std::vector<Token> toks = lex(source, error, ok);
        ASSERT_TRUE(ok) << error.message;
        // f ( a , then the next token.
        ASSERT_GE(toks.size(), 5u);
        const Token& next = toks[4];
        const size_t spacesEnd = head.size() + width;
        if (after == ")") {
          EXPECT_EQ(next.begin, spacesEnd);
        } else {
          EXPECT_EQ(next.kind, Tok::Name);
          EXPECT_EQ(next.begin, source.find('b', spacesEnd));
        }
        for (const Token& t : toks) EXPECT_NE(t.kind, Tok::Indent);
      }
    }
  }
}

// Keywords are found by one load of the name's bytes where eight are readable, else byte by
// byte: each keyword must be its kind at the end of the input and before more text, and
// every near miss (one byte more or less, another case, a longer name that starts with it)
// must be a plain name.
TEST(LexerScan, KeywordsAndTheirNearMisses) {
  const std::vector<std::pair<std::string, Tok>> keywords = {
      {"if", Tok::If},         {"in", Tok::In},         {"is", Tok::Is},         {"as", Tok::As},
      {"or", Tok::Or},         {"def", Tok::Def},       {"for", Tok::For},       {"and", Tok::And},
      {"not", Tok::Not},       {"try", Tok::Try},       {"del", Tok::Del},       {"None", Tok::None},
      {"True", Tok::True},     {"else", Tok::Else},     {"elif", Tok::Elif},     {"from", Tok::From},
      {"pass", Tok::Pass},     {"with", Tok::With},     {"False", Tok::False},   {"class", Tok::Class},
      {"while", Tok::While},   {"yield", Tok::Yield},   {"break", Tok::Break},   {"raise", Tok::Raise},
      {"async", Tok::Async},   {"await", Tok::Await},   {"import", Tok::Import}, {"return", Tok::Return},
      {"assert", Tok::Assert}, {"except", Tok::Except}, {"global", Tok::Global}, {"lambda", Tok::Lambda},
      {"finally", Tok::Finally}, {"continue", Tok::Continue}, {"nonlocal", Tok::Nonlocal},
  };
  auto kindOf = [](const std::string& source) {
    SyntaxError error;
    bool ok = false;
    std::vector<Token> toks = lex(source, error, ok);
    return ok && !toks.empty() ? toks[0].kind : Tok::EndMarker;
  };
  auto isKeyword = [&](const std::string& word) {
    for (const auto& k : keywords) {
      if (k.first == word) return true;
    }
    return false;
  };
  for (const auto& [word, kind] : keywords) {
    SCOPED_TRACE(word);
    for (const std::string after : {"", " ", " xxxxxxxxxx\n"}) {
      EXPECT_EQ(kindOf(word + after), kind);
      std::string upper = word;
      upper[0] = static_cast<char>(upper[0] ^ 0x20);
      EXPECT_EQ(kindOf(upper + after), Tok::Name);
      EXPECT_EQ(kindOf(word + "x" + after), Tok::Name);
      EXPECT_EQ(kindOf(word + "_ninechars" + after), Tok::Name);
      const std::string shorter = word.substr(0, word.size() - 1);
      if (!isKeyword(shorter)) {
        EXPECT_EQ(kindOf(shorter + after), Tok::Name);
      }
    }
  }
}

// A line's leading spaces are measured sixteen at a time before the byte loop takes over:
// every width around those steps, alone and with a tab, a form feed or a continuation after
// the spaces, must indent to the same column as it always did.
TEST(LexerScan, IndentationOfEveryWidth) {
  for (size_t width = 1; width <= 40; ++width) {
    SCOPED_TRACE(width);
    const std::string spaces(width, ' ');
    SyntaxError error;
    bool ok = false;
    // A block at `width`, then a line one space short of it: never a valid dedent.
    std::vector<Token> toks = lex("if x:\n" + spaces + "y\n" + spaces + "z\n", error, ok);
    ASSERT_TRUE(ok) << error.message;
    ASSERT_EQ(toks[4].kind, Tok::Indent);
    EXPECT_EQ(toks[4].begin, 6 + width);
    if (width > 1) {
      lex("if x:\n" + spaces + "y\n" + std::string(width - 1, ' ') + "z\n", error, ok);
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.message, "unindent does not match any outer indentation level");
    }
    // A tab after the spaces goes to the next multiple of eight, and counts as one column in
    // the second measure; the same column reached by spaces alone agrees with it only when
    // the tab stood for a single space.
    const size_t tabCol = (width / 8 + 1) * 8;
    lex("if x:\n" + spaces + "\ty\n" + std::string(tabCol, ' ') + "z\n", error, ok);
    EXPECT_EQ(ok, width + 1 == tabCol);
    if (!ok) {
      EXPECT_EQ(error.message, "inconsistent use of tabs and spaces in indentation");
    }
    lex("if x:\n" + spaces + "\ty\n" + spaces + "\tz\n", error, ok);
    EXPECT_TRUE(ok) << error.message;
    // A form feed resets the count.
    lex("if x:\n" + spaces + "\f y\n z\n", error, ok);
    EXPECT_TRUE(ok) << error.message;
  }
}

}  // namespace
}  // namespace ormsight::python
