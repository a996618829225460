// The in-memory form of export tables. Entries share what they copy from each other: a
// re-exported name points at the same origin record as its source, and its list of modules
// passed through is the source's list with one module put in front. Tables built over long
// star-import chains therefore cost one small node per entry instead of a copy of every text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "static_index/export_origins_cache.h"

namespace ormsight {

enum class OriginKind : uint8_t {
  Defined,
  ModuleImport,
  Imported,
  ImportedFallback,
  StarImport,
  DirectDefined,
  DirectModuleImport,
  DirectImported,
  DirectImportedFallback,
  DirectStarImport,
  Unresolved,
};

// The resolutionKind text of a kind.
std::string_view originKindText(OriginKind kind);

// Where a name comes from; shared by every entry that copies it.
struct OriginCore {
  bool resolved = true;
  std::optional<std::string> module;
  std::optional<std::string> symbol;
  std::optional<std::string> filePath;
  std::optional<uint32_t> line;
  std::optional<uint32_t> column;
};

// The modules passed through, as an immutable list whose tails are shared. `bloom` has one
// bit per module of the list (bloomBit of its name), so that asking whether a module is on
// a list is answered without walking it in nearly every case.
struct ViaNode {
  std::shared_ptr<const std::string> module;
  mutable std::shared_ptr<const ViaNode> next;  // mutable only for the destructor
  uint64_t bloom = 0;

  ViaNode(std::shared_ptr<const std::string> m, std::shared_ptr<const ViaNode> n)
      : module(std::move(m)), next(std::move(n)) {
    bloom = bloomBit(*module) | (next ? next->bloom : 0);
  }
  ViaNode(const ViaNode&) = delete;
  ViaNode& operator=(const ViaNode&) = delete;
  // Frees the nodes this one alone owns in a loop: a list as long as an import chain must
  // not be freed by one nested destructor call per node.
  ~ViaNode() {
    std::shared_ptr<const ViaNode> rest = std::move(next);
    while (rest && rest.use_count() == 1) {
      std::shared_ptr<const ViaNode> after = std::move(rest->next);
      rest = std::move(after);
    }
  }

  static uint64_t bloomBit(std::string_view name) {
    return uint64_t{1} << (std::hash<std::string_view>{}(name) & 63);
  }
};

// An answer without its symbol (the symbol is the table key, or is held by the caller). The
// first module of `via` is the module the answer is about.
struct OriginRef {
  std::shared_ptr<const OriginCore> core;
  std::shared_ptr<const ViaNode> via;
  OriginKind kind = OriginKind::Unresolved;
};

struct ExportEntry {
  std::string name;
  OriginRef ref;
};

// A module's exported names, sorted bytewise and without repeats: one allocation per table,
// and merging a star-imported table is one pass over both.
struct ExportTable {
  std::vector<ExportEntry> entries;

  const OriginRef* find(std::string_view name) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const ExportEntry& e, std::string_view n) { return std::string_view(e.name) < n; });
    return it != entries.end() && it->name == name ? &it->ref : nullptr;
  }
};

}  // namespace ormsight
