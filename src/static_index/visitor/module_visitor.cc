#include "static_index/visitor/module_visitor.h"

#include <algorithm>

#include "python/parser.h"
#include "static_index/visitor/collector.h"
#include "static_index/visitor/dotted_name.h"
#include "static_index/visitor/field_classes.h"
#include "static_index/visitor/import_resolution.h"

namespace ormsight {

using namespace python;

namespace visitor {

namespace {

// Class and if bodies nest only as deep as indentation allows, which the parser already
// bounds; this cap keeps the walk's own recursion safe whatever tree it is handed.
constexpr uint32_t kMaxWalkDepth = 512;

// The dotted name of the condition ends with "TYPE_CHECKING". The suffix holds no ".", so
// it lies within the last segment.
bool isTypeCheckingTest(const Expr* test) {
  const std::string_view last = lastSegmentOf(test);
  constexpr std::string_view kSuffix = "TYPE_CHECKING";
  return last.size() >= kSuffix.size() && last.substr(last.size() - kSuffix.size()) == kSuffix;
}

}  // namespace

void Collector::walkBody(Span<const Stmt*> body, uint32_t depth) {
  if (depth > kMaxWalkDepth) return;
  for (const Stmt* stmt : body) {
    switch (stmt->kind) {
      case StmtKind::FunctionDef:
        recordName(static_cast<const FunctionDefStmt*>(stmt)->name, stmt->begin);
        break;
      case StmtKind::ClassDef:
        handleClass(*static_cast<const ClassDefStmt*>(stmt), depth);
        break;
      case StmtKind::Assign:
        handleAssign(*static_cast<const AssignStmt*>(stmt));
        break;
      case StmtKind::If:
        walkIf(*static_cast<const IfStmt*>(stmt), depth);
        break;
      case StmtKind::Import:
        handleImport(*static_cast<const ImportStmt*>(stmt));
        break;
      case StmtKind::ImportFrom:
        handleImportFrom(*static_cast<const ImportFromStmt*>(stmt));
        break;
      case StmtKind::Other:
        break;
    }
  }
}

void Collector::walkIf(const IfStmt& stmt, uint32_t depth) {
  // Only the `if` clause's own condition is tested; every elif body and the else body are
  // walked unconditionally. The elif chain is followed in a loop, not by recursion, so a
  // long chain cannot exhaust the stack.
  if (!isTypeCheckingTest(stmt.test)) walkBody(stmt.body, depth + 1);
  Span<const Stmt*> rest = stmt.orelse;
  while (rest.size == 1 && rest[0]->kind == StmtKind::If &&
         static_cast<const IfStmt*>(rest[0])->isElif) {
    const auto* elif = static_cast<const IfStmt*>(rest[0]);
    walkBody(elif->body, depth + 1);
    rest = elif->orelse;
  }
  walkBody(rest, depth + 1);
}

void Collector::recordName(std::string_view name, uint32_t offset) {
  symbols_.push_back(name);
  const Position pos = position(offset);
  facts_.symbolDefinitions.push_back(
      SymbolDefinition{std::string(name), SymbolLocation{pos.line, pos.column}});
}

void Collector::handleAssign(const AssignStmt& stmt) {
  if (stmt.targets.empty()) return;
  const Expr* target = stmt.targets[0];
  if (target->kind != ExprKind::Name) return;
  const std::string_view name = static_cast<const NameExpr*>(target)->id;
  symbols_.push_back(name);

  const Expr* value = stmt.value;
  if (name == "__all__") {
    std::optional<std::vector<std::string>> all;
    if (value->kind == ExprKind::List || value->kind == ExprKind::Tuple) {
      const auto* seq = static_cast<const SequenceExpr*>(value);
      all.emplace();
      all->reserve(seq->elts.size);
      for (const Expr* elt : seq->elts) {
        if (elt->kind != ExprKind::Constant ||
            static_cast<const ConstantExpr*>(elt)->constant != ConstantKind::String) {
          all.reset();
          break;
        }
        all->emplace_back(static_cast<const ConstantExpr*>(elt)->value);
      }
    }
    facts_.explicitAll = std::move(all);
  }

  const std::string_view last = lastSegmentOf(value);  // empty unless a name or attribute
  if (!last.empty() && isFieldClassName(last)) {
    facts_.fieldAliases.push_back(FieldAlias{std::string(name), std::string(last)});
  }
}

void Collector::handleImport(const ImportStmt& stmt) {
  for (const ImportAlias& alias : stmt.names) {
    ImportBinding binding;
    binding.module = std::string(alias.name);
    const size_t dot = alias.name.find('.');
    if (dot != std::string_view::npos) binding.symbol = std::string(alias.name.substr(dot + 1));
    const std::string_view bound = alias.asname.empty() ? alias.name.substr(0, dot) : alias.asname;
    binding.alias = std::string(bound);
    symbols_.push_back(bound);
    facts_.importBindings.push_back(std::move(binding));
  }
}

void Collector::handleImportFrom(const ImportFromStmt& stmt) {
  std::optional<std::string> source =
      resolveImportSource(facts_.moduleName, facts_.isPackageInit, stmt.level, stmt.module);
  if (!source) return;
  for (const ImportAlias& alias : stmt.names) {
    ImportBinding binding;
    binding.module = *source;
    if (alias.name == "*") {
      binding.alias.push_back('*');  // (assigning "*" trips a g++ 12 -Wrestrict false positive)
      binding.isStar = true;
    } else {
      binding.symbol = std::string(alias.name);
      const std::string_view bound = alias.asname.empty() ? alias.name : alias.asname;
      binding.alias = std::string(bound);
      symbols_.push_back(bound);
    }
    facts_.importBindings.push_back(std::move(binding));
  }
}

void Collector::finishSymbols() {
  std::sort(symbols_.begin(), symbols_.end());
  symbols_.erase(std::unique(symbols_.begin(), symbols_.end()), symbols_.end());
  facts_.definedSymbols.clear();
  facts_.definedSymbols.reserve(symbols_.size());
  for (std::string_view s : symbols_) facts_.definedSymbols.emplace_back(s);
  symbols_.clear();
}

}  // namespace visitor

void visitModule(const Module& module, std::string_view source, ModuleFacts& facts) {
  LinePositions positions(source);
  visitModule(module, positions, facts);
}

void visitModule(const Module& module, LinePositions& positions, ModuleFacts& facts) {
  visitor::Collector collector(positions, facts);
  collector.walkBody(module.body, 0);
  collector.finishSymbols();
}

namespace {

// A state keeps every module's lists for its whole life, thousands of them, and growth by
// doubling leaves up to half of each list unused: on a large workspace about a fifth of the
// facts' memory, which a cold init pays for in page faults as much as in size. Lists with
// much room to spare are reallocated to fit while their records are still in cache.
template <typename T>
void fitList(std::vector<T>& list) {
  if (list.capacity() - list.size() > list.size() / 8 + 1) list.shrink_to_fit();
}

}  // namespace

std::optional<ModuleFacts> factsFromSource(std::string_view source, std::string moduleName,
                                           std::string filePath, bool isPackageInit) {
  ParseResult parsed = parse(source);
  if (!parsed.ok()) return std::nullopt;
  ModuleFacts facts;
  facts.moduleName = std::move(moduleName);
  facts.filePath = std::move(filePath);
  facts.isPackageInit = isPackageInit;
  visitModule(*parsed.module, source, facts);
  fitList(facts.pendingFields);
  fitList(facts.symbolDefinitions);
  fitList(facts.methods);
  fitList(facts.importBindings);
  fitList(facts.modelCandidates);
  fitList(facts.classBaseRefs);
  return facts;
}

}  // namespace ormsight
