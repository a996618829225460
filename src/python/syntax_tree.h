// The syntax tree of one Python module. Nodes live in the parse's arena and die with it;
// texts are views into the source or into the arena (decoded strings, normalised names).
// Offsets are byte offsets into the source text. Only the shapes that later stages read
// are kept in detail; every other statement or expression is kept as its kind and range.
// A full parse (ParseDetail::Full) keeps more: the nodes under "Full detail" at the end.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormsight::python {

// A read-only run of arena-owned elements.
template <typename T>
struct Span {
  const T* data = nullptr;
  uint32_t size = 0;
  const T* begin() const { return data; }
  const T* end() const { return data + size; }
  bool empty() const { return size == 0; }
  const T& operator[](uint32_t i) const { return data[i]; }
};

enum class ExprKind : uint8_t {
  Name,
  Attribute,
  Call,
  Constant,
  List,
  Tuple,
  Subscript,
  Starred,
  Other,  // every other expression (operators, comprehensions, lambda, f-strings, ...)
};

enum class ConstantKind : uint8_t { String, Bytes, True, False, None, Number, Ellipsis };

struct Expr {
  ExprKind kind;
  uint32_t begin;  // byte offset of the first character
  uint32_t end;    // byte offset one past the last character
};

struct NameExpr : Expr {
  std::string_view id;  // NFKC-normalised identifier
};

struct AttributeExpr : Expr {
  const Expr* value;
  std::string_view attr;  // NFKC-normalised identifier
};

struct Keyword {
  std::string_view name;  // empty for **mapping
  const Expr* value;
};

struct CallExpr : Expr {
  const Expr* func;
  Span<const Expr*> args;  // positional arguments, including *iterables, in order
  Span<Keyword> keywords;  // keyword arguments and **mappings, in order
};

struct ConstantExpr : Expr {
  ConstantKind constant;
  // For String: the decoded value (escapes applied, implicit concatenation joined).
  // For Bytes: the decoded bytes. Empty for the other kinds.
  std::string_view value;
};

struct SequenceExpr : Expr {  // List and Tuple displays
  Span<const Expr*> elts;
};

struct SubscriptExpr : Expr {
  const Expr* value;
  const Expr* slice;
};

struct StarredExpr : Expr {
  const Expr* value;
};

// The finer kind of an ExprKind::Other node (every Other node is an OtherExpr).
enum class OtherExprKind : uint8_t {
  BoolOp,
  NamedExpr,
  BinOp,
  UnaryOp,
  Lambda,
  IfExp,
  Dict,
  Set,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  Compare,
  JoinedStr,    // f-string
  TemplateStr,  // t-string
  Slice,
};

struct OtherExpr : Expr {
  OtherExprKind other;
};

// A binary operation (every OtherExprKind::BinOp node is one). Settings are built with `+`
// (INSTALLED_APPS = DJANGO_APPS + LOCAL_APPS), so their static reading needs the operands.
struct BinOpExpr : OtherExpr {
  const Expr* left;
  const Expr* right;
  uint8_t op;  // the operator's token kind (python::Tok)
};

enum class StmtKind : uint8_t {
  FunctionDef,  // def and async def (see FunctionDefStmt::isAsync)
  ClassDef,
  Assign,       // plain assignment with one or more targets: a = b = value
  If,
  Import,
  ImportFrom,
  Other,        // every other statement (an OtherStmt, which keeps its nested blocks)
};

struct Stmt {
  StmtKind kind;
  uint32_t begin;  // for decorated definitions: the `def`, `async` or `class` keyword
  uint32_t end;
};

struct Parameter {
  std::string_view name;     // NFKC-normalised identifier
  const Expr* annotation;    // nullptr without one
  const Expr* defaultValue;  // nullptr without one
  uint32_t begin;            // byte offset of the name
  uint8_t stars;             // 1 for *args, 2 for **kwargs, else 0
};

struct FunctionDefStmt : Stmt {
  bool isAsync;
  std::string_view name;
  Span<const Expr*> decorators;
  const Expr* returns;  // nullptr without a return annotation
  Span<const Stmt*> body;
  Span<Parameter> params;  // in order; kept by a full parse only (empty otherwise)
};

struct ClassDefStmt : Stmt {
  std::string_view name;
  Span<const Expr*> bases;  // positional bases, in order
  Span<Keyword> keywords;   // metaclass=..., **kwargs
  Span<const Expr*> decorators;
  Span<const Stmt*> body;
};

struct AssignStmt : Stmt {
  Span<const Expr*> targets;  // left to right
  const Expr* value;
};

struct IfStmt : Stmt {
  bool isElif;  // this node is an `elif` clause of the enclosing if
  const Expr* test;
  Span<const Stmt*> body;
  // The `elif` clause (a single IfStmt with isElif set) or the `else` body; empty if none.
  Span<const Stmt*> orelse;
};

struct ImportAlias {
  std::string_view name;    // dotted module name for `import`, plain name or "*" for from-import
  std::string_view asname;  // empty without `as`
  uint32_t begin;
};

struct ImportStmt : Stmt {
  Span<ImportAlias> names;
};

struct ImportFromStmt : Stmt {
  uint32_t level;           // number of leading dots
  std::string_view module;  // dotted name as written, empty for `from . import x`
  Span<ImportAlias> names;
};

// The finer kind of a StmtKind::Other node (every Other node is an OtherStmt).
enum class OtherStmtKind : uint8_t {
  Return,
  Delete,
  TypeAlias,
  AugAssign,
  AnnAssign,
  For,
  AsyncFor,
  While,
  With,
  AsyncWith,
  Match,
  Raise,
  Try,
  TryStar,
  Assert,
  Global,
  Nonlocal,
  Expr,
  Pass,
  Break,
  Continue,
};

struct OtherStmt : Stmt {
  OtherStmtKind other;
  // The statements of every nested block (loop body and else, try body, handlers, else and
  // finally, with body, match cases), concatenated in source order.
  Span<const Stmt*> body;
};

// An expression statement (every OtherStmtKind::Expr node is one): calls such as
// INSTALLED_APPS.append("x") or os.environ.setdefault(...) are read from it.
struct ExprStmt : OtherStmt {
  const Expr* value;
};

// An augmented assignment (every OtherStmtKind::AugAssign node is one): target op= value.
struct AugAssignStmt : OtherStmt {
  const Expr* target;
  const Expr* value;
  uint8_t op;  // the operator's token kind (python::Tok), e.g. PlusEqual
};

struct Module {
  Span<const Stmt*> body;
};

// ---- Full detail --------------------------------------------------------------------------
// A full parse builds these instead of the plain OtherExpr / OtherStmt of the same kind; a
// facts parse never does, so only code that asked for ParseDetail::Full may cast to them.

// Every OtherExpr of a full parse except BinOp (a BinOpExpr either way). `parts` are the
// sub-expressions in source order: the operands of BoolOp, Compare and UnaryOp; the value of
// Await, Yield and YieldFrom (empty for a bare yield); NamedExpr's target (a Name) and value;
// IfExp's body, test and orelse; Dict keys and values interleaved (a **mapping contributes its
// value alone); Set elements; a comprehension's element (key and value for a dict), then per
// clause its target, iterable and conditions; Lambda's body; Slice's bounds present. The
// replacement fields of f-strings and t-strings are not kept (empty).
struct NestedExpr : OtherExpr {
  Span<const Expr*> parts;
};

// Return (full parse): value is nullptr for a bare return.
struct ReturnStmt : OtherStmt {
  const Expr* value;
};

// For and AsyncFor (full parse); body holds the loop body then the else block.
struct ForStmt : OtherStmt {
  const Expr* target;
  const Expr* iter;
};

struct WithItem {
  const Expr* context;
  const Expr* target;  // nullptr without `as`
};

// With and AsyncWith (full parse).
struct WithStmt : OtherStmt {
  Span<WithItem> items;
};

// AnnAssign (full parse): target: annotation [= value]; value is nullptr without one.
struct AnnAssignStmt : OtherStmt {
  const Expr* target;
  const Expr* annotation;
  const Expr* value;
};

// While, Raise, Assert, Delete, Try, TryStar, Match and TypeAlias (full parse): the
// expressions the statement holds outside its blocks, in source order (a while test; raise's
// exception and cause; assert's test and message; del targets; except clauses' types; match's
// subject items and case guards; a type alias's value).
struct ExprListStmt : OtherStmt {
  Span<const Expr*> exprs;
};

}  // namespace ormsight::python
