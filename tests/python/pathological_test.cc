// Pathological inputs: every one ends with a verdict, never a crash, a hang or a stack
// overflow, also on threads with small stacks (pool threads and libuv workers).
#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "python/parser.h"

namespace ormsight::python {
namespace {

// Feeds the parser extreme nesting, length and junk, and checks that it returns the expected
// verdict. Inputs are built in memory from repeated fragments; deepInputs pairs the nested ones
// with the verdict expected of CPython, and onStack runs a callback over them on a thread whose
// stack size the test picks. A stack overflow would kill the process rather than fail an
// expectation, so reaching the end of a test is part of the check.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs `fn` on a new thread with the given stack size and waits for it.
void onStack(size_t stackSize, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The callback travels as a bare pointer, its const cast away because pthread_create takes
  // void*; the trampoline puts const back. Joining before returning keeps `fn` alive while the
  // thread uses it.
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct Deep {
  const char* name;
  std::string source;
  // Expected r.ok() on the 8 MB stack; the small-stack test does not compare it.
  bool cpythonAccepts;
};

std::vector<Deep> deepInputs() {
  // Level i is indented by i spaces: the headers take columns 0 to 98 and `pass` sits at column
  // 99, which makes 99 open indents.
  std::string indent99;
  for (int i = 0; i < 99; ++i) indent99 += std::string(i, ' ') + "if x:\n";
  indent99 += std::string(99, ' ') + "pass\n";
  // Some shapes appear on both sides of a limit: 200 parentheses pass and 201 fail, 1000 unary
  // minuses pass and 100000 fail. A parser that refused or accepted everything deep would fail
  // here.
  return {
      {"200 nested parentheses", repeat("(", 200) + "x" + repeat(")", 200), true},
      {"201 nested parentheses", repeat("(", 201) + "x" + repeat(")", 201), false},
      {"199 nested lists", repeat("[", 199) + repeat("]", 199), true},
      {"199 nested subscripts", repeat("a[", 199) + "1" + repeat("]", 199), true},
      {"199 nested calls", repeat("f(", 199) + repeat(")", 199), true},
      {"199 nested dicts", repeat("{1:", 199) + "1" + repeat("}", 199), true},
      {"100 nested f-strings", repeat("f\"{", 100) + "x" + repeat("}\"", 100), true},
      {"150 nested walruses", repeat("(a := ", 150) + "1" + repeat(")", 150), true},
      {"1000 unary minus", repeat("-", 1000) + "1", true},
      {"1000 not", repeat("not ", 1000) + "x", true},
      {"1000 lambdas", repeat("lambda: ", 1000) + "x", true},
      {"1000 conditional expressions", repeat("x if y else ", 1000) + "x", true},
      {"1000 powers", repeat("2**", 1000) + "2", true},
      {"150 nested patterns", "match x:\n case " + repeat("[", 150) + repeat("]", 150) + ": pass\n", true},
      {"99 indentation levels", indent99, true},
      {"5000 elif clauses", "if a: pass\n" + repeat("elif b: pass\n", 5000) + "else: pass\n", true},
      {"100000 elif clauses", "if a: pass\n" + repeat("elif b: pass\n", 100000), false},
      {"100000 unary minus", repeat("-", 100000) + "1", false},
      {"100000 powers", repeat("2**", 100000) + "2", false},
      {"100000 lambdas", repeat("lambda: ", 100000) + "x", false},
  };
}

TEST(Pathological, DeepNestingGetsCPythonsVerdictOnAnOrdinaryStack) {
  // 8 MB: what glibc gives a std::thread and what libuv gives its workers.
  onStack(8 << 20, [] {
    for (const Deep& d : deepInputs()) {
      ParseResult r = parse(d.source);
      EXPECT_EQ(r.ok(), d.cpythonAccepts) << d.name << ": " << r.error.message;
    }
  });
}

TEST(Pathological, DeepNestingNeverOverflowsASmallStack) {
  for (size_t stack : {size_t(128) << 10, size_t(256) << 10, size_t(512) << 10}) {
    onStack(stack, [&] {
      for (const Deep& d : deepInputs()) {
        ParseResult r = parse(d.source);
        if (!r.ok()) {
          EXPECT_FALSE(r.error.message.empty()) << d.name;
        }
      }
    });
  }
}

TEST(Pathological, HundredThousandNestedBrackets) {
  for (std::string_view open : {"(", "[", "{", "f'{"}) {
    std::string source = repeat(open, 100000);
    ParseResult r = parse(source);
    EXPECT_FALSE(r.ok()) << open;
    std::string closed = repeat("(", 100000) + "x" + repeat(")", 100000);
    EXPECT_FALSE(parse(closed).ok());
  }
}

TEST(Pathological, TenThousandIndentationLevels) {
  std::string source;
  // Line i carries i spaces, 49,995,000 in total, so these 10,000 headers alone take about 50 MB.
  for (int i = 0; i < 10000; ++i) source += std::string(i, ' ') + "if x:\n";
  source += std::string(10000, ' ') + "pass\n";
  ParseResult r = parse(source);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, "too many levels of indentation");
  // Tabs: the same depth reached with one tab per level.
  std::string tabs;
  for (int i = 0; i < 10000; ++i) tabs += std::string(i, '\t') + "if x:\n";
  EXPECT_FALSE(parse(tabs).ok());
}

TEST(Pathological, FiftyMegabyteSingleLines) {
  const size_t size = 50u << 20;
  {
    std::string source = "x = '" + std::string(size, 'a') + "'";
    ParseResult r = parse(source);
    ASSERT_TRUE(r.ok());
    auto* assign = static_cast<const AssignStmt*>(r.module->body[0]);
    EXPECT_EQ(static_cast<const ConstantExpr*>(assign->value)->value.size(), size);
  }
  {
    std::string source = "# " + std::string(size, 'c');
    EXPECT_TRUE(parse(source).ok());
  }
  {
    // A data literal: 50 MB of short strings in one list.
    std::string source = "x = [" + repeat("'abcdefgh', ", size / 12) + "]";
    // An item is 12 bytes, so size / 12 gives 4,369,066 of them; the trailing comma is legal in a
    // list.
    EXPECT_TRUE(parse(source).ok());
  }
  {
    // The same line with one error at its very end.
    std::string source = "x = [" + repeat("'abcdefgh', ", size / 12) + "))";
    EXPECT_FALSE(parse(source).ok());
  }
}

TEST(Pathological, OnlyBackslashes) {
  for (size_t n : {size_t(1), size_t(2), size_t(1) << 20}) {
    ParseResult r = parse(std::string(n, '\\'));
    EXPECT_FALSE(r.ok()) << n;
  }
  // Each backslash joins the next line, and here the input ends with nothing left to join. In the
  // accepted case below, 1001 joins lead to a value.
  EXPECT_FALSE(parse(repeat("\\\n", 1 << 20)).ok());
  EXPECT_TRUE(parse("x = \\\n" + repeat("\\\n", 1000) + "1\n").ok());
}

TEST(Pathological, NullBytesAndLoneSurrogateFreeJunk) {
  // The explicit length keeps the null byte, where a plain C string constructor would stop.
  EXPECT_FALSE(parse(std::string("x = 1\0", 6)).ok());
  EXPECT_FALSE(parse(std::string("'\0'", 3)).ok());
  std::string junk;
  // The literal holds 16 characters plus its terminator, so i % 17 also picks index 16 and every
  // 17th byte is null.
  for (int i = 0; i < 100000; ++i) junk += static_cast<char>("([{)]}'\"\\\n\t #:=f"[i % 17]);
  ParseResult r = parse(junk);
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace ormsight::python
