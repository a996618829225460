// The visitor's per-module state: one collector serves the module body and every class body
// nested in it, so names from class bodies land in the module's lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "python/syntax_tree.h"
#include "static_index/module_facts.h"
#include "static_index/visitor/line_positions.h"

namespace ormsight::visitor {

class Collector {
 public:
  Collector(LinePositions& positions, ModuleFacts& facts) : positions_(positions), facts_(facts) {}

  void walkBody(python::Span<const python::Stmt*> body, uint32_t depth);

  // Moves the defined symbols, sorted bytewise without repeats, into the facts.
  void finishSymbols();

 private:
  void walkIf(const python::IfStmt& stmt, uint32_t depth);
  void handleClass(const python::ClassDefStmt& cls, uint32_t depth);
  void handleAssign(const python::AssignStmt& stmt);
  void handleImport(const python::ImportStmt& stmt);
  void handleImportFrom(const python::ImportFromStmt& stmt);
  void recordName(std::string_view name, uint32_t offset);

  // Model candidate parts (class_handling.cc).
  struct MetaOptions {
    bool isAbstract = false;
    std::optional<std::string> appLabel;
  };
  static MetaOptions readMeta(const python::ClassDefStmt& cls);
  void collectFields(const python::ClassDefStmt& cls, const ModelCandidate& model);
  void collectMethods(const python::ClassDefStmt& cls, const ModelCandidate& model);

  python::Position position(uint32_t offset) { return positions_.position(offset); }

  LinePositions& positions_;
  ModuleFacts& facts_;
  // Views into the syntax tree's arena, which outlives the walk; copied once at the end, after
  // sorting and dropping repeats.
  std::vector<std::string_view> symbols_;
};

}  // namespace ormsight::visitor
