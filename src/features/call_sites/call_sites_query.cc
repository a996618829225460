/*
 * Answers the two call-site queries in steps split by whether they need the state. planQuery
 * copies out what the later work needs, prepareModule reads and parses from that copy alone, and
 * the finish functions go back to a state that may have been replaced in between. The plan's
 * generation therefore travels with the manager table built from it, up to managerTableOf.
 * ormCallSitesJson and ormContextAtJson run these steps in one go on a single state.
 */
#include "features/call_sites/call_sites_query.h"

#include "discovery/module_name.h"
#include "django/module_finder.h"
#include "engine/django_state.h"
#include "features/call_sites/call_sites_json.h"
#include "features/call_sites/model_index.h"
#include "python/source_text.h"
#include "static_index/file_reader.h"
#include "support/unicode_text.h"

namespace ormsight::call_sites {

namespace {

std::string absolutePath(std::string_view root, std::string_view filePath) {
  return !filePath.empty() && filePath[0] == '/' ? std::string(filePath) : joinRootPath(root, filePath);
}

}  // namespace

ModuleContext moduleContextOf(const engine::NativeState& state, std::string_view filePath) {
  std::string path = absolutePath(state.root, filePath);
  const ModelIndex& index = modelIndexOf(state);
  if (const ModuleFacts* m = index.moduleAt(state, path)) return ModuleContext{*index.moduleNameAt(path), m->isPackageInit};
  std::string root = state.root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || !path.starts_with(root + "/") || !path.ends_with(".py")) return ModuleContext{};
  // A file the analysis has not read (a new one in the editor) is named as the analysis names its modules.
  std::string name = state.isDjango() ? django::moduleNameUnderRoots(state.django->importRoots, path) : "";
  // A state without Django, or a path its import roots give no name, falls back to the name under
  // the workspace root.
  return ModuleContext{name.empty() ? moduleNameFor(root, path) : name, isPackageInitFile(path)};
}

QueryPlan planQuery(const engine::NativeState& state) {
  return QueryPlan{state.root, state.generation, managerSourcesToRead(state)};
}

Result<PreparedModule> prepareModule(const QueryPlan& plan, std::string_view filePath,
                                     const std::optional<std::string>& text) {
  PreparedModule m;
  if (text) {
    // Held on the heap so that the text keeps its address when the PreparedModule is moved. A
    // given text is used even when empty.
    m.text = std::make_unique<std::string>(*text);
  } else {
    std::optional<std::string> read = readSourceFile(absolutePath(plan.root, filePath));
    if (!read) return genericFailure("Failed to read file `" + std::string(filePath) + "`");
    m.text = std::make_unique<std::string>(std::move(*read));
  }
  m.validUtf8 = isValidUtf8(*m.text);
  // Invalid UTF-8 is not parsed, so finishCallSites must test validUtf8 before it looks at the
  // parse result.
  if (m.validUtf8) m.parsed = python::parse(*m.text, {python::ParseDetail::Full});
  if (plan.managerSources) m.managers = buildManagerTable(*plan.managerSources);
  m.generation = plan.generation;
  return m;
}

std::shared_ptr<const ManagerTable> managersFor(const engine::NativeState& state,
                                                std::shared_ptr<ManagerTable> prepared, uint64_t preparedFor) {
  return managerTableOf(state, std::move(prepared), preparedFor);
}

std::string finishCallSites(const engine::NativeState& state, std::string_view filePath, PreparedModule& module) {
  ModuleContext context = moduleContextOf(state, filePath);
  python::SourceText lines(*module.text);
  if (!module.validUtf8) {
    return syntaxErrorJson(context.moduleName, python::SyntaxError{0, "source is not valid UTF-8"}, lines);
  }
  if (!module.parsed.ok()) return syntaxErrorJson(context.moduleName, module.parsed.error, lines);
  // The prepared table is moved out, so a module can hand it over only once. The local shared
  // pointer keeps the chosen table alive while the pass uses the raw one.
  std::shared_ptr<const ManagerTable> managers = managersFor(state, std::move(module.managers), module.generation);
  CallSites found = findCallSites(*module.parsed.module, *module.text, context, state, managers.get());
  return callSitesJson(context.moduleName, found, lines);
}

// The text must be the one the context was prepared from, since the JSON cuts the path out of it
// by byte offset.
std::string finishContext(const engine::NativeState& state, std::string_view filePath, std::string_view text,
                          const PreparedContextPtr& prepared, const ManagerTable* managers) {
  std::optional<OrmContext> found = resolveContext(state, filePath, prepared, managers);
  if (!found) return "null";
  return ormContextJson(*found, text);
}

Result<std::string> ormCallSitesJson(const engine::NativeState& state, std::string_view filePath,
                                     const std::optional<std::string>& text) {
  Result<PreparedModule> module = prepareModule(planQuery(state), filePath, text);
  if (!module) return module.failure();
  return finishCallSites(state, filePath, *module);
}

std::string ormContextAtJson(const engine::NativeState& state, std::string_view filePath, std::string_view text,
                             uint32_t line, uint32_t column) {
  if (!isValidUtf8(text)) return "null";
  // A line past the last gives null, while a column past the line's end stops at that end. In a
  // line holding é.x, column 2 is byte 3 of the line, as é takes two bytes.
  std::optional<uint32_t> cursor = offsetOf(text, line, column);
  if (!cursor) return "null";
  QueryPlan plan = planQuery(state);
  std::shared_ptr<ManagerTable> built = plan.managerSources ? buildManagerTable(*plan.managerSources) : nullptr;
  std::shared_ptr<const ManagerTable> managers = managersFor(state, std::move(built), plan.generation);
  return finishContext(state, filePath, text, prepareContext(text, *cursor), managers.get());
}

}  // namespace ormsight::call_sites
