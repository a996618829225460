// The call-site finder's internals, shared by its files: scopes and the walk (finder.cc),
// receiver typing (receiver_typing.cc), lookups in arguments (lookup_extraction.cc).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "features/call_sites/call_site_finder.h"
#include "features/call_sites/orm_methods.h"
#include "python/syntax_tree.h"
#include "static_index/export_origins_cache.h"

namespace ormsight::call_sites {

// What an imported name is: a model class or a module (exactly one is set), or neither when
// the import leads to something else.
struct ImportTarget {
  std::string model;
  std::string module;
};

// A class body's attributes that type `self.<name>` in its methods.
struct ClassInfo {
  std::string model;                    // the model this class is, when it is one
  std::optional<OrmType> modelAttr;     // model = Post (views, admin classes, forms' Meta)
  std::optional<OrmType> querysetAttr;  // queryset = Post.objects.all() (views, viewsets)
  std::unordered_map<std::string_view, OrmType> annotated;  // author: Author
  std::optional<OrmType> selfType;      // a manager or queryset class serving one model
};

// A function's (or the module's) names. A name is typed only when the scope binds it exactly
// once: any second binding (assignment, loop, import, del, def, walrus) makes it uncertain.
struct Scope {
  Scope* parent = nullptr;
  std::unordered_map<std::string_view, int> bindings;
  // Names bound more than once, each time by `name = value` alone: typed (django analysis)
  // while every assignment walked so far agrees on what it is, annotations joined.
  std::unordered_map<std::string_view, int> plainAssigns;
  struct Agreed {
    std::optional<OrmType> type;
    bool poisoned = false;
  };
  std::unordered_map<std::string_view, Agreed> agreed;
  std::unordered_map<std::string_view, OrmType> types;
  std::unordered_map<std::string_view, ImportTarget> imports;
  std::vector<std::string> starModules;  // modules of `from m import *` (module scope)
  const ClassInfo* selfClass = nullptr;  // a method's class, for self.<attribute>
  std::string_view selfName;             // the method's first parameter
};

struct WalkContext {
  Scope* scope = nullptr;
  const ClassInfo* cls = nullptr;  // the class whose body is being walked (not its methods)
  bool expectsFieldError = false;
  int fSite = -1;      // the site whose arguments are being walked: F(), Q(), Prefetch() go to it
  int outerSite = -1;  // the site around that one: OuterRef() goes to it
};

// Bounds of the walk. The parser caps nesting, not the length of a chain (a.b().c()... is
// built by a loop), and the walk recurses on both: past kMaxWalkDepth nested statements and
// expressions it stops descending, and a receiver more than kMaxTypeDepth links from its root
// types as nothing, so that no input can overflow the stack or make typing quadratic in a
// chain's length. Real code stays far inside both.
constexpr int kMaxWalkDepth = 1000;
constexpr int kMaxTypeDepth = 64;

class Finder {
 public:
  // Counts one level of recursion for as long as it lives; `ok` is false past the bound.
  struct Deeper {
    int& depth;
    bool ok;
    Deeper(int& d, int bound) : depth(d), ok(++d <= bound) {}
    ~Deeper() { --depth; }
  };

  Finder(std::string_view source, const ModuleContext& context, const engine::NativeState& state,
         const ManagerTable* managers, std::vector<Probe>* probes);
  CallSites run(const python::Module& module);

  // ---- scopes and the walk (finder.cc) ----
  void countBindings(python::Span<const python::Stmt*> body, Scope& scope);
  void countTarget(const python::Expr* target, Scope& scope);
  void countWalrus(const python::Expr* e, Scope& scope);
  void recordImport(const python::Stmt* s, Scope& scope);
  void visitBody(python::Span<const python::Stmt*> body, const WalkContext& ctx);
  void visitStmt(const python::Stmt* s, const WalkContext& ctx);
  void visitFunction(const python::FunctionDefStmt* f, const WalkContext& ctx);
  void visitClass(const python::ClassDefStmt* c, const WalkContext& ctx);
  void visitExpr(const python::Expr* e, const WalkContext& ctx);
  void visitCall(const python::CallExpr* c, const WalkContext& ctx);
  void bindOnce(const python::Expr* target, std::optional<OrmType> type, const WalkContext& ctx);

  // ---- receiver typing (receiver_typing.cc) ----
  std::optional<OrmType> typeOf(const python::Expr* e, const WalkContext& ctx);
  std::optional<OrmType> typeOfName(std::string_view id, const WalkContext& ctx);
  std::optional<OrmType> typeOfAnnotation(const python::Expr* e, const WalkContext& ctx);
  std::optional<ImportTarget> resolveRef(const python::Expr* e, const WalkContext& ctx);
  std::optional<ImportTarget> resolveSymbol(std::string_view module, std::string_view name);
  std::string absoluteModule(uint32_t level, std::string_view module) const;
  Scope* bindingScope(std::string_view id, Scope* scope) const;

  // ---- lookups (lookup_extraction.cc) ----
  void addArgumentLookups(CallSite& site, const OrmMethod& method, const python::CallExpr* c);
  void addDefaultAliases(const python::CallExpr* c, std::vector<std::string>& names) const;
  void addHelperLookups(const python::CallExpr* c, const WalkContext& ctx);
  void addDictKeys(CallSite& site, const python::Expr* value, std::string_view lookupMethod);
  void addString(CallSite& site, const python::Expr* e, std::string_view lookupMethod, std::string_view form);
  void addKeyword(CallSite& site, const python::Keyword& k, std::string_view lookupMethod, std::string_view form);

  // ---- source ranges (lookup_extraction.cc) ----
  // The name of an attribute access, as written (before the access's end).
  std::pair<uint32_t, uint32_t> attributeNameRange(const python::AttributeExpr* a) const;
  // A keyword argument's name, found from its value; {0, 0} when it cannot be found.
  std::pair<uint32_t, uint32_t> keywordNameRange(const python::Keyword& k) const;
  // A string constant's contents without prefix and quotes; the whole literal when the
  // contents are not its value as written (escapes, implicit concatenation).
  std::pair<uint32_t, uint32_t> stringContentsRange(const python::ConstantExpr* c) const;

  std::string_view src_;
  const ModuleContext& context_;
  const engine::NativeState& state_;
  // Inner calls of OuterRef(OuterRef(...)), whose paths are not judged.
  std::unordered_set<const python::Expr*> skippedOuterRefs_;
  const ModelIndex& index_;
  ExportTableCache& exportCache_;
  const ManagerTable* managers_;
  std::vector<Probe>* probes_;
  Scope moduleScope_;
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<std::unique_ptr<ClassInfo>> classes_;
  CallSites out_;
  int walkDepth_ = 0;
  int typeDepth_ = 0;
};

// The name a call's function is known by: `F` for F(...) and models.F(...), empty otherwise.
std::string_view calleeName(const python::CallExpr* c);
// The string value of a constant string expression, or null.
const python::ConstantExpr* asString(const python::Expr* e);

}  // namespace ormsight::call_sites
