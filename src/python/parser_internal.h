// The recursive-descent parser behind parse(): shared state and the grammar areas, each
// implemented in its own file (statements, expressions, arguments and parameters, strings,
// match patterns). Internal to the front end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "python/arena.h"
#include "python/parser.h"
#include "python/syntax_tree.h"
#include "python/token.h"

namespace ormsight::python {

// Bounds of the recursive descent. Every recursive path passes through a guarded rule
// (Nest), which fails the parse ("too complex") when the nesting count or the native stack
// used since parse() began exceeds its bound. The stack bound is taken from the calling
// thread's real stack (so small pool or worker stacks are safe) and capped at kMaxStackUse.
constexpr int kMaxNesting = 6000;  // CPython's own parser limit
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented frames are several times larger; the same nesting must still parse. Keeping
// the operands of binary operations grew AddressSanitizer's frames on an operator chain past
// a 4 MB bound (1000 powers needed between 6 and 8 MB at -O1), so instrumented builds take
// what the thread's stack allows; the bound from the thread's real stack still holds.
constexpr size_t kMaxStackUse = 8 * 1024 * 1024;
#else
constexpr size_t kMaxStackUse = 1024 * 1024;
#endif
constexpr size_t kStackReserve = 64 * 1024;  // left for the caller and for leaf calls

// Bytes of stack that may be used below the current frame on this thread.
size_t stackBudget();

// The value of a failed rule: converts to a null node pointer or to false.
struct Failed {
  template <typename T>
  operator T*() const { return nullptr; }  // NOLINT(google-explicit-constructor)
  operator bool() const { return false; }  // NOLINT(google-explicit-constructor)
};

class Parser {
 public:
  Parser(std::string_view source, Arena& arena, ParseDetail detail = ParseDetail::Facts)
      : src_(source), arena_(arena), full_(detail == ParseDetail::Full) {}

  const Module* parseModule();
  SyntaxError error;

  // --- tokens --------------------------------------------------------------------------
  const Token& cur() const { return toks_[p_]; }
  Tok kind() const { return toks_[p_].kind; }
  Tok peek(uint32_t n = 1) const {
    uint32_t i = p_ + n;
    return i < toks_.size() ? toks_[i].kind : Tok::EndMarker;
  }
  std::string_view text(const Token& t) const { return std::string_view(src_.data() + t.begin, t.end - t.begin); }
  bool isSoft(std::string_view word) const {
    return kind() == Tok::Name && text(cur()) == word;
  }
  void advance() {
    Tok k = toks_[p_].kind;
    if (k != Tok::Newline && k != Tok::Indent && k != Tok::Dedent) lastEnd_ = toks_[p_].end;
    if (k != Tok::EndMarker) ++p_;
  }
  bool accept(Tok k) {
    if (kind() != k) return false;
    advance();
    return true;
  }
  // The expected token is taken inline; only a mismatch, which ends the parse, calls out.
  bool expect(Tok k) {
    if (kind() != k) return unexpected(k);
    advance();
    return true;
  }
  bool unexpected(Tok expected);
  uint32_t begin() const { return cur().begin; }

  // --- failures ------------------------------------------------------------------------
  Failed fail(uint32_t offset, const char* message);
  Failed failHere(const char* message = "invalid syntax") {
    return fail(cur().begin, message);
  }
  bool failed() const { return failed_; }

  struct Mark {
    uint32_t p;
    uint32_t lastEnd;
    size_t exprs, stmts, keywords, aliases;
  };
  Mark mark() const {
    return Mark{p_, lastEnd_, exprScratch_.size(), stmtScratch_.size(), keywordScratch_.size(),
                aliasScratch_.size()};
  }
  void reset(const Mark& m) {
    p_ = m.p;
    lastEnd_ = m.lastEnd;
    exprScratch_.resize(m.exprs);
    stmtScratch_.resize(m.stmts);
    keywordScratch_.resize(m.keywords);
    aliasScratch_.resize(m.aliases);
    failed_ = false;
  }

  struct Nest {
    Parser& parser;
    bool ok;
    explicit Nest(Parser& p) : parser(p) {
      auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
      ok = ++p.depth_ <= kMaxNesting && p.stackTop_ - here < p.stackBudget_;
      if (!ok) p.failHere("too complex: nested too deeply");
    }
    ~Nest() { --parser.depth_; }
  };

  // --- node construction ---------------------------------------------------------------
  template <typename T>
  T* expr(ExprKind k, uint32_t b, uint32_t e) {
    T* n = arena_.make<T>();
    n->kind = k;
    n->begin = b;
    n->end = e;
    return n;
  }
  // A node of a kind kept as its range only; a full parse makes it a NestedExpr without parts.
  OtherExpr* other(OtherExprKind k, uint32_t b, uint32_t e) {
    OtherExpr* n = full_ ? expr<NestedExpr>(ExprKind::Other, b, e) : expr<OtherExpr>(ExprKind::Other, b, e);
    n->other = k;
    return n;
  }
  // A node whose sub-expressions a full parse keeps: those kept (see keep) since `base`.
  OtherExpr* nested(OtherExprKind k, uint32_t b, size_t base) {
    if (!full_) return other(k, b, lastEnd_);
    auto* n = expr<NestedExpr>(ExprKind::Other, b, lastEnd_);
    n->other = k;
    n->parts = takeExprs(base);
    return n;
  }
  // The null check of a parsed sub-expression; a full parse also keeps it on the expression
  // scratch stack for the node being built. A facts parse does no more than the check.
  bool keep(const Expr* e) {
    if (!e) return false;
    if (full_) exprScratch_.push_back(e);
    return true;
  }
  BinOpExpr* binOp(Tok op, const Expr* left, const Expr* right, uint32_t b) {
    BinOpExpr* n = expr<BinOpExpr>(ExprKind::Other, b, lastEnd_);
    n->other = OtherExprKind::BinOp;
    n->left = left;
    n->right = right;
    n->op = static_cast<uint8_t>(op);
    return n;
  }
  template <typename T>
  T* stmt(StmtKind k, uint32_t b) {
    T* n = arena_.make<T>();
    n->kind = k;
    n->begin = b;
    n->end = lastEnd_;
    return n;
  }
  OtherStmt* otherStmt(OtherStmtKind k, uint32_t b) {
    OtherStmt* n = stmt<OtherStmt>(StmtKind::Other, b);
    n->other = k;
    return n;
  }
  Span<const Expr*> takeExprs(size_t base) {
    auto s = arena_.copy(exprScratch_.data() + base, exprScratch_.size() - base);
    exprScratch_.resize(base);
    return s;
  }
  Span<const Stmt*> takeStmts(size_t base) {
    auto s = arena_.copy(stmtScratch_.data() + base, stmtScratch_.size() - base);
    stmtScratch_.resize(base);
    return s;
  }
  // A name as written, or its NFKC form when it has non-ASCII characters. Inline: a third
  // of all tokens are names and nearly all are ASCII.
  std::string_view identifier(const Token& t) {
    if (!(t.flags & TokFlag::NonAscii)) return std::string_view(src_.data() + t.begin, t.end - t.begin);
    return normalizedIdentifier(t);
  }
  std::string_view normalizedIdentifier(const Token& t);

  // --- statements (parse_stmt.cc) ------------------------------------------------------
  bool statements(bool topLevel);  // pushes onto stmtScratch_
  bool statement();
  bool simpleStatements();
  const Stmt* simpleStatement();
  const Stmt* assignmentOrExpression();
  template <typename Rhs>
  const Stmt* annAssign(uint32_t begin, const Expr* target, Rhs& rhs);
  // A statement kept as its kind (facts parse) or with the expressions kept since `base`.
  OtherStmt* exprListStmt(OtherStmtKind k, uint32_t begin, size_t base);
  const Stmt* importName();
  const Stmt* importFrom();
  const Stmt* compoundStatement(uint32_t begin);
  bool block(Span<const Stmt*>* out);
  const Stmt* ifStatement(bool isElif);
  const Stmt* whileStatement();
  const Stmt* forStatement(uint32_t begin, bool isAsync);
  const Stmt* withStatement(uint32_t begin, bool isAsync);
  const Stmt* tryStatement();
  const Stmt* functionDef(uint32_t begin, bool isAsync, Span<const Expr*> decorators);
  const Stmt* classDef(Span<const Expr*> decorators);
  const Stmt* decorated();
  const Stmt* matchStatement();
  const Stmt* typeAlias();
  bool typeParams();
  bool withItem();

  // --- expressions (parse_expr.cc) -----------------------------------------------------
  const Expr* starExpressions();
  const Expr* starExpression();
  const Expr* starNamedExpression();
  const Expr* namedExpression();
  const Expr* expression();
  const Expr* disjunction();
  const Expr* conjunction();
  const Expr* inversion();
  const Expr* comparison();
  const Expr* binary(int minPrec);
  const Expr* factor();
  const Expr* power();
  const Expr* primary();
  const Expr* atom();
  const Expr* parenthesized();
  const Expr* bracketed();
  const Expr* braced();
  const Expr* yieldExpression();
  const Expr* lambda();
  const Expr* slices();
  bool comprehensionClauses();
  const Expr* starTargets();
  const Expr* starTarget();
  bool delTargets();
  bool validTarget(const Expr* e, bool allowStar);
  bool validDelTarget(const Expr* e);

  // --- arguments and parameters (parse_args.cc) ----------------------------------------
  const Expr* call(const Expr* func);
  bool callArguments(bool classBases);
  bool parameters(bool isLambda);

  // --- strings (parse_string.cc) -------------------------------------------------------
  const Expr* strings();
  bool fstring(bool* isTemplate);
  bool replacementField();
  bool checkLiteral(const Token& t, size_t bodyBegin, size_t bodyEnd, bool raw, bool bytes,
                    std::string* out);

  // --- match patterns (parse_pattern.cc) -----------------------------------------------
  bool patterns();
  bool pattern();
  bool orPattern();
  bool closedPattern();
  bool maybeStarPattern();
  bool signedNumber(bool* isComplex);
  bool captureTarget();

  std::string_view src_;
  Arena& arena_;
  // ParseDetail::Full: keep the sub-expressions and statement parts that the call-site pass
  // reads. Off for the facts parse of nativeInit, which must not pay for them.
  bool full_ = false;
  std::vector<Parameter> paramScratch_;
  std::vector<Token> toks_;
  uint32_t p_ = 0;
  uint32_t lastEnd_ = 0;
  bool failed_ = false;
  int depth_ = 0;
  uintptr_t stackTop_ = 0;
  size_t stackBudget_ = 0;
  std::vector<const Expr*> exprScratch_;
  std::vector<const Stmt*> stmtScratch_;
  std::vector<Keyword> keywordScratch_;
  std::vector<ImportAlias> aliasScratch_;
  struct IfClause {
    uint32_t begin;
    bool isElif;
    const Expr* test;
    Span<const Stmt*> body;
  };
  std::vector<IfClause> ifScratch_;
  std::string stringScratch_;
};

}  // namespace ormsight::python
