#include "static_index/export_origins.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "static_index/export_origins_table.h"
#include "static_index/module_lookup.h"
#include "support/json_writer.h"
#include "support/text_hash.h"

// Both walks below (export tables and direct resolution) follow import chains of any depth,
// so they keep their own stacks instead of recursing: a workspace with a chain of thousands
// of re-exports must not overflow the editor's thread stack.

namespace ormsight {

std::string_view originKindText(OriginKind kind) {
  switch (kind) {
    case OriginKind::Defined: return "defined";
    case OriginKind::ModuleImport: return "module_import";
    case OriginKind::Imported: return "imported";
    case OriginKind::ImportedFallback: return "imported_fallback";
    case OriginKind::StarImport: return "star_import";
    case OriginKind::DirectDefined: return "direct_defined";
    case OriginKind::DirectModuleImport: return "direct_module_import";
    case OriginKind::DirectImported: return "direct_imported";
    case OriginKind::DirectImportedFallback: return "direct_imported_fallback";
    case OriginKind::DirectStarImport: return "direct_star_import";
    case OriginKind::Unresolved: return "unresolved";
  }
  return "unresolved";
}

namespace {

using Text = std::shared_ptr<const std::string>;
using TablePtr = std::shared_ptr<const ExportTable>;

const TablePtr& emptyTable() {
  static const TablePtr* empty = new TablePtr(std::make_shared<const ExportTable>());
  return *empty;
}

struct Context {
  ModuleListRef list;
  ExportTableCache& cache;
  std::shared_ptr<const ModuleLookup> lookup;

  const ModuleFacts* facts(std::string_view module) const { return lookup->find(list.modules, module); }
};

const SymbolDefinition* firstDefinition(const ModuleFacts& facts, std::string_view name) {
  for (const SymbolDefinition& def : facts.symbolDefinitions) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

bool definesName(const ModuleFacts& facts, std::string_view name) {
  return std::find(facts.definedSymbols.begin(), facts.definedSymbols.end(), name) != facts.definedSymbols.end();
}

// A name the module defines itself: at its first definition, or at the module file when the
// name has none (assignments and import aliases record no position).
std::shared_ptr<const OriginCore> definedCore(const ModuleFacts& facts, std::string_view name,
                                              const SymbolDefinition* def) {
  auto core = std::make_shared<OriginCore>();
  core->module = facts.moduleName;
  core->symbol = std::string(name);
  core->filePath = facts.filePath;
  if (def) {
    core->line = def->location.line;
    core->column = def->location.column;
  } else {
    core->line = 1;
    core->column = 1;
  }
  return core;
}

// A whole module: positioned at its file when the workspace has it.
std::shared_ptr<const OriginCore> moduleCore(const std::string& module, const ModuleFacts* facts) {
  auto core = std::make_shared<OriginCore>();
  core->module = module;
  if (facts) {
    core->filePath = facts->filePath;
    core->line = 1;
    core->column = 1;
  }
  return core;
}

// (module, symbol) taken on trust: positioned only where the module's facts (`holder`) define it.
std::shared_ptr<const OriginCore> symbolCore(const std::string& module, const std::string& symbol,
                                             const ModuleFacts* holder, const SymbolDefinition* def) {
  auto core = std::make_shared<OriginCore>();
  core->module = module;
  core->symbol = symbol;
  if (holder && def) {
    core->filePath = holder->filePath;
    core->line = def->location.line;
    core->column = def->location.column;
  }
  return core;
}

std::shared_ptr<const ViaNode> cons(Text head, std::shared_ptr<const ViaNode> tail) {
  return std::make_shared<const ViaNode>(std::move(head), std::move(tail));
}

std::shared_ptr<const ViaNode> viaPair(const Text& first, const std::string& second) {
  return cons(first, cons(std::make_shared<const std::string>(second), nullptr));
}

// `module` followed by `via` with every occurrence of `module` removed. The tail is shared
// unless it actually contains `module`.
std::shared_ptr<const ViaNode> deriveVia(const Text& module, const std::shared_ptr<const ViaNode>& via) {
  bool contains = false;
  if (via && (via->bloom & ViaNode::bloomBit(*module))) {
    for (const ViaNode* n = via.get(); n; n = n->next.get()) {
      if (n->module == module || *n->module == *module) {
        contains = true;
        break;
      }
    }
  }
  if (!contains) return cons(module, via);
  std::vector<Text> kept;
  for (const ViaNode* n = via.get(); n; n = n->next.get()) {
    if (*n->module != *module) kept.push_back(n->module);
  }
  std::shared_ptr<const ViaNode> list;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) list = cons(*it, std::move(list));
  return cons(module, std::move(list));
}

OriginRef derive(const OriginRef& from, const Text& module, OriginKind kind) {
  return OriginRef{from.core, deriveVia(module, from.via), kind};
}

// Derives many entries for one module: entries that share a path share the derived path.
class Deriver {
 public:
  explicit Deriver(const Text& module) : module_(module) {}
  OriginRef operator()(const OriginRef& from, OriginKind kind) {
    auto [it, inserted] = memo_.try_emplace(from.via.get());
    if (inserted) it->second = deriveVia(module_, from.via);
    return OriginRef{from.core, it->second, kind};
  }

 private:
  const Text& module_;
  std::unordered_map<const ViaNode*, std::shared_ptr<const ViaNode>> memo_;
};

// ---- export tables ---------------------------------------------------------------------------

bool isPrivate(std::string_view name) { return !name.empty() && name[0] == '_'; }

bool byName(const ExportEntry& a, const ExportEntry& b) { return a.name < b.name; }

class TableBuilder {
 public:
  explicit TableBuilder(const Context& ctx) : ctx_(ctx) {}

  TablePtr build(std::string_view module) {
    if (TablePtr ready = enter(module)) return ready;
    TablePtr returned;  // a finished table for the binding the top frame is waiting on
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const std::vector<ImportBinding>& bindings = f.facts->importBindings;
      if (returned) {
        apply(f, bindings[f.next], std::move(returned));
        returned.reset();
        ++f.next;
        continue;
      }
      if (f.next == bindings.size()) {
        TablePtr done = finish(f);
        stack_.pop_back();
        if (stack_.empty()) return done;
        returned = std::move(done);
        continue;
      }
      const ImportBinding& b = bindings[f.next];
      if (b.isStar || b.symbol) {
        TablePtr source = enter(b.module);
        if (!source) continue;  // a frame for b.module was pushed; `f` may have moved
        apply(f, b, std::move(source));
      } else {
        apply(f, b, nullptr);
      }
      ++f.next;
    }
    return emptyTable();
  }

 private:
  // The table of a module being built, kept in two parts until it is finished: the names
  // bound explicitly (definitions, from-imports and plain imports; a later binding replaces
  // an earlier one, and every import replaces a definition, since definitions come first)
  // and the star-imported tables in statement order. A star import only adds names that
  // are not yet present and an explicit binding always replaces, so the finished table is
  // the explicit names, then each star table's new public names, the first star table
  // that has a name winning.
  struct Frame {
    const ModuleFacts* facts = nullptr;
    Text name;
    std::vector<ExportEntry> defined;   // sorted
    std::vector<ExportEntry> imported;  // in statement order
    std::vector<TablePtr> stars;        // in statement order
    size_t next = 0;                    // next import binding to apply
  };

  // The table of `module` when it is known at once (cached, part of a cycle, no facts);
  // otherwise pushes a frame holding the module's own definitions and returns null.
  TablePtr enter(std::string_view module) {
    // The cycle check comes first: alone, a query never finds a module it is building in the
    // cache, but another query may store that module's table meanwhile, and the answer must
    // not depend on that timing.
    if (building_.find(module) != building_.end()) return emptyTable();
    if (TablePtr cached = ctx_.cache.findTable(ctx_.list, module)) return cached;
    const ModuleFacts* facts = ctx_.facts(module);
    if (!facts) return emptyTable();
    building_.emplace(module);

    Frame f;
    f.facts = facts;
    f.name = std::make_shared<const std::string>(facts->moduleName);
    std::unordered_map<std::string_view, const SymbolDefinition*> firstDef;
    firstDef.reserve(facts->symbolDefinitions.size());
    for (const SymbolDefinition& def : facts->symbolDefinitions) firstDef.try_emplace(def.name, &def);
    auto self = cons(f.name, nullptr);
    f.defined.reserve(facts->definedSymbols.size());
    for (const std::string& name : facts->definedSymbols) {
      auto it = firstDef.find(name);
      const SymbolDefinition* def = it == firstDef.end() ? nullptr : it->second;
      f.defined.push_back(ExportEntry{name, OriginRef{definedCore(*facts, name, def), self, OriginKind::Defined}});
    }
    // The defined names arrive sorted and unique from the visitor; facts from elsewhere may not.
    if (!std::is_sorted(f.defined.begin(), f.defined.end(), byName)) {
      std::stable_sort(f.defined.begin(), f.defined.end(), byName);
    }
    f.defined.erase(std::unique(f.defined.begin(), f.defined.end(),
                                [](const ExportEntry& a, const ExportEntry& b) { return a.name == b.name; }),
                    f.defined.end());
    stack_.push_back(std::move(f));
    return nullptr;
  }

  // Records one import binding; `source` is the table of the binding's module for star and
  // from-imports.
  void apply(Frame& f, const ImportBinding& b, TablePtr source) {
    if (b.isStar) {
      if (!source->entries.empty()) f.stars.push_back(std::move(source));
      return;
    }
    if (b.symbol) {
      if (const OriginRef* found = source->find(*b.symbol)) {
        f.imported.push_back(ExportEntry{b.alias, derive(*found, f.name, OriginKind::Imported)});
        return;
      }
      const ModuleFacts* sourceFacts = ctx_.facts(b.module);
      const SymbolDefinition* def = sourceFacts ? firstDefinitionIn(*sourceFacts, *b.symbol) : nullptr;
      f.imported.push_back(ExportEntry{b.alias, OriginRef{symbolCore(b.module, *b.symbol, sourceFacts, def),
                                                          viaPair(f.name, b.module), OriginKind::ImportedFallback}});
      return;
    }
    f.imported.push_back(ExportEntry{b.alias, OriginRef{moduleCore(b.module, ctx_.facts(b.module)),
                                                        viaPair(f.name, b.module), OriginKind::ModuleImport}});
  }

  // Explicit names: the definitions, replaced by the imports (the last import of a name wins).
  static std::vector<ExportEntry> explicitNames(Frame& f) {
    if (f.imported.empty()) return std::move(f.defined);
    std::stable_sort(f.imported.begin(), f.imported.end(), byName);
    std::vector<ExportEntry> out;
    out.reserve(f.defined.size() + f.imported.size());
    size_t d = 0;
    for (size_t i = 0; i < f.imported.size(); ++i) {
      if (i + 1 < f.imported.size() && f.imported[i + 1].name == f.imported[i].name) continue;  // a later one wins
      const std::string& name = f.imported[i].name;
      while (d < f.defined.size() && f.defined[d].name < name) out.push_back(std::move(f.defined[d++]));
      if (d < f.defined.size() && f.defined[d].name == name) ++d;  // the import replaces it
      out.push_back(std::move(f.imported[i]));
    }
    while (d < f.defined.size()) out.push_back(std::move(f.defined[d++]));
    return out;
  }

  // Adds the public names of `star` that `table` does not have yet.
  static std::vector<ExportEntry> mergeStar(std::vector<ExportEntry> table, const ExportTable& star,
                                            const Text& module) {
    Deriver derived(module);
    std::vector<ExportEntry> out;
    out.reserve(table.size() + star.entries.size());
    size_t t = 0;
    for (const ExportEntry& e : star.entries) {
      while (t < table.size() && table[t].name < e.name) out.push_back(std::move(table[t++]));
      if (t < table.size() && table[t].name == e.name) continue;  // present: a star never overrides
      if (isPrivate(e.name)) continue;
      out.push_back(ExportEntry{e.name, derived(e.ref, OriginKind::StarImport)});
    }
    while (t < table.size()) out.push_back(std::move(table[t++]));
    return out;
  }

  TablePtr finish(Frame& f) {
    if (auto it = building_.find(std::string_view(*f.name)); it != building_.end()) building_.erase(it);
    std::vector<ExportEntry> entries = explicitNames(f);
    for (const TablePtr& star : f.stars) entries = mergeStar(std::move(entries), *star, f.name);
    if (f.facts->explicitAll) {
      std::unordered_set<std::string_view> keep(f.facts->explicitAll->begin(), f.facts->explicitAll->end());
      std::erase_if(entries, [&](const ExportEntry& e) { return keep.find(e.name) == keep.end(); });
    } else {
      std::erase_if(entries, [](const ExportEntry& e) { return isPrivate(e.name); });
    }
    // Tables live as long as the state; give back room that filtering left unused, but do not
    // copy a table to save a few slots.
    if (entries.capacity() - entries.size() > entries.size() / 4 + 8) entries.shrink_to_fit();
    auto done = std::make_shared<ExportTable>();
    done->entries = std::move(entries);
    ctx_.cache.storeTable(ctx_.list, *f.name, done);
    return done;
  }

  // The first definition of each name in a module, by a map built at the first question about
  // that module: a module may import thousands of names that its source's table lacks, and
  // scanning the source's definitions for each of them was quadratic.
  const SymbolDefinition* firstDefinitionIn(const ModuleFacts& facts, std::string_view name) {
    auto [it, fresh] = firstDefinitions_.try_emplace(&facts);
    if (fresh) {
      it->second.reserve(facts.symbolDefinitions.size());
      for (const SymbolDefinition& def : facts.symbolDefinitions) it->second.try_emplace(def.name, &def);
    }
    auto found = it->second.find(name);
    return found == it->second.end() ? nullptr : found->second;
  }

  const Context& ctx_;
  std::vector<Frame> stack_;
  std::unordered_set<std::string, TextHash, std::equal_to<>> building_;
  std::unordered_map<const ModuleFacts*, std::unordered_map<std::string_view, const SymbolDefinition*>>
      firstDefinitions_;
};

// ---- direct resolution -----------------------------------------------------------------------

class DirectResolver {
 public:
  explicit DirectResolver(const Context& ctx) : ctx_(ctx) {}

  std::optional<OriginRef> resolve(std::string_view module, std::string_view symbol) {
    bool pushed = false;
    std::optional<OriginRef> answer = enter(module, symbol, pushed);
    if (!pushed) return answer;
    // `pending` is true while the top frame waits on the answer for its current binding.
    bool pending = false;
    std::optional<OriginRef> child;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const std::vector<ImportBinding>& bindings = f.facts->importBindings;
      if (pending) {
        pending = false;
        const ImportBinding& b = bindings[f.next];
        if (child) {
          answer = derive(*child, f.name, OriginKind::DirectImported);
        } else {
          const ModuleFacts* sourceFacts = ctx_.facts(b.module);
          const SymbolDefinition* def = sourceFacts ? firstDefinition(*sourceFacts, *b.symbol) : nullptr;
          if (!def) {
            ++f.next;
            continue;
          }
          answer = OriginRef{symbolCore(b.module, *b.symbol, sourceFacts, def), viaPair(f.name, b.module),
                             OriginKind::DirectImportedFallback};
        }
        if (leave(answer, pending, child)) return answer;
        continue;
      }
      if (f.next == bindings.size()) {
        answer.reset();
        if (leave(answer, pending, child)) return answer;
        continue;
      }
      const ImportBinding& b = bindings[f.next];
      if (b.isStar) {
        TablePtr table = TableBuilder(ctx_).build(b.module);
        if (const OriginRef* found = table->find(f.symbol)) {
          answer = derive(*found, f.name, OriginKind::DirectStarImport);
          if (leave(answer, pending, child)) return answer;
          continue;
        }
      } else if (b.alias == f.symbol) {
        if (!b.symbol) {
          answer = OriginRef{moduleCore(b.module, ctx_.facts(b.module)), viaPair(f.name, b.module),
                             OriginKind::DirectModuleImport};
          if (leave(answer, pending, child)) return answer;
          continue;
        }
        bool childPushed = false;
        std::optional<OriginRef> immediate = enter(b.module, *b.symbol, childPushed);
        if (!childPushed) {
          pending = true;
          child = std::move(immediate);
        }
        continue;  // a pushed frame answers into `child` when it is done
      }
      ++f.next;
    }
    return std::nullopt;
  }

 private:
  struct Frame {
    const ModuleFacts* facts = nullptr;
    Text name;
    std::string symbol;
    std::string key;
    size_t next = 0;
  };

  // Answers (module, symbol) at once when it can (on the path already, no facts, defined
  // there); otherwise puts its key on the path, pushes a frame and sets `pushed`.
  std::optional<OriginRef> enter(std::string_view module, std::string_view symbol, bool& pushed) {
    pushed = false;
    std::string key;
    key.reserve(module.size() + 2 + symbol.size());
    key.append(module).append("::").append(symbol);
    if (path_.find(key) != path_.end()) return std::nullopt;
    const ModuleFacts* facts = ctx_.facts(module);
    if (!facts) return std::nullopt;
    if (definesName(*facts, symbol)) {
      return OriginRef{definedCore(*facts, symbol, firstDefinition(*facts, symbol)),
                       cons(std::make_shared<const std::string>(facts->moduleName), nullptr),
                       OriginKind::DirectDefined};
    }
    path_.insert(key);
    stack_.push_back(Frame{facts, std::make_shared<const std::string>(facts->moduleName), std::string(symbol),
                           std::move(key), 0});
    pushed = true;
    return std::nullopt;
  }

  // Pops the top frame with `answer`; true when it was the outermost one. Otherwise the
  // answer goes to the frame below, which was waiting on it.
  bool leave(std::optional<OriginRef>& answer, bool& pending, std::optional<OriginRef>& child) {
    path_.erase(stack_.back().key);
    stack_.pop_back();
    if (stack_.empty()) return true;
    pending = true;
    child = std::move(answer);
    answer.reset();
    return false;
  }

  const Context& ctx_;
  std::vector<Frame> stack_;
  std::unordered_set<std::string> path_;
};

ExportOrigin materialize(std::string_view symbol, const OriginRef& ref) {
  ExportOrigin out;
  out.requestedModule = ref.via ? *ref.via->module : std::string();
  out.symbol = std::string(symbol);
  out.resolved = ref.core->resolved;
  out.originModule = ref.core->module;
  out.originSymbol = ref.core->symbol;
  out.originFilePath = ref.core->filePath;
  out.originLine = ref.core->line;
  out.originColumn = ref.core->column;
  for (const ViaNode* n = ref.via.get(); n; n = n->next.get()) out.viaModules.push_back(*n->module);
  out.resolutionKind = std::string(originKindText(ref.kind));
  return out;
}

Context contextFor(ModuleListRef list, ExportTableCache& cache) {
  return Context{list, cache, moduleLookupFor(list, cache)};
}

}  // namespace

ExportOrigin resolveExportOrigin(ModuleListRef list, std::string_view moduleName, std::string_view symbolName,
                                 ExportTableCache& cache) {
  const Context ctx = contextFor(list, cache);
  TablePtr table = TableBuilder(ctx).build(moduleName);
  if (const OriginRef* entry = table->find(symbolName)) return materialize(symbolName, *entry);
  if (std::optional<OriginRef> direct = DirectResolver(ctx).resolve(moduleName, symbolName)) {
    return materialize(symbolName, *direct);
  }
  ExportOrigin unresolved;
  unresolved.requestedModule = std::string(moduleName);
  unresolved.symbol = std::string(symbolName);
  unresolved.resolved = false;
  unresolved.viaModules.push_back(std::string(moduleName));
  unresolved.resolutionKind = std::string(originKindText(OriginKind::Unresolved));
  return unresolved;
}

std::vector<ExportOrigin> exportTableOf(ModuleListRef list, std::string_view moduleName, ExportTableCache& cache) {
  const Context ctx = contextFor(list, cache);
  TablePtr table = TableBuilder(ctx).build(moduleName);
  std::vector<ExportOrigin> out;
  out.reserve(table->entries.size());
  for (const ExportEntry& entry : table->entries) out.push_back(materialize(entry.name, entry.ref));
  return out;
}

std::string exportOriginJson(const ExportOrigin& o) {
  JsonWriter w;
  w.beginObject();
  w.key("requestedModule");
  w.string(o.requestedModule);
  w.key("symbol");
  w.string(o.symbol);
  w.key("resolved");
  w.boolean(o.resolved);
  w.key("originModule");
  w.optionalString(o.originModule ? &*o.originModule : nullptr);
  w.key("originSymbol");
  w.optionalString(o.originSymbol ? &*o.originSymbol : nullptr);
  w.key("originFilePath");
  w.optionalString(o.originFilePath ? &*o.originFilePath : nullptr);
  w.key("originLine");
  o.originLine ? w.number(*o.originLine) : w.null();
  w.key("originColumn");
  o.originColumn ? w.number(*o.originColumn) : w.null();
  w.key("viaModules");
  w.beginArray();
  for (const std::string& m : o.viaModules) w.string(m);
  w.endArray();
  w.key("resolutionKind");
  w.string(o.resolutionKind);
  w.endObject();
  return w.take();
}

std::string resolveExportOriginJson(ModuleListRef list, std::string_view moduleName, std::string_view symbolName,
                                    ExportTableCache& cache) {
  if (list.modules.empty()) return "null";
  return exportOriginJson(resolveExportOrigin(list, moduleName, symbolName, cache));
}

}  // namespace ormsight
