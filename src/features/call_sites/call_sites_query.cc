#include "features/call_sites/call_sites_query.h"

#include "discovery/module_name.h"
#include "features/call_sites/call_sites_json.h"
#include "python/parser.h"
#include "python/source_text.h"
#include "static_index/file_reader.h"
#include "support/unicode_text.h"

namespace ormsight::call_sites {

ModuleContext moduleContextOf(const engine::NativeState& state, std::string_view filePath) {
  std::string path = !filePath.empty() && filePath[0] == '/' ? std::string(filePath) : joinRootPath(state.root, filePath);
  for (const ModuleFacts& m : state.index.modules) {
    if (m.filePath == path) return ModuleContext{m.moduleName, m.isPackageInit};
  }
  std::string root = state.root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || !path.starts_with(root + "/") || !path.ends_with(".py")) return ModuleContext{};
  return ModuleContext{moduleNameFor(root, path), isPackageInitFile(path)};
}

Result<std::string> ormCallSitesJson(const engine::NativeState& state, std::string_view filePath,
                                     const std::optional<std::string>& text) {
  ModuleContext context = moduleContextOf(state, filePath);
  std::string fromDisk;
  if (!text) {
    std::string path = !filePath.empty() && filePath[0] == '/' ? std::string(filePath) : joinRootPath(state.root, filePath);
    std::optional<std::string> read = readSourceFile(path);
    if (!read) return genericFailure("Failed to read file `" + std::string(filePath) + "`");
    fromDisk = std::move(*read);
  }
  std::string_view source = text ? std::string_view(*text) : std::string_view(fromDisk);
  python::SourceText lines(source);
  if (!isValidUtf8(source)) {
    return syntaxErrorJson(context.moduleName, python::SyntaxError{0, "source is not valid UTF-8"}, lines);
  }
  python::ParseResult parsed = python::parse(source, {python::ParseDetail::Full});
  if (!parsed.ok()) return syntaxErrorJson(context.moduleName, parsed.error, lines);
  CallSites found = findCallSites(*parsed.module, source, context, state);
  return callSitesJson(context.moduleName, found, lines);
}

}  // namespace ormsight::call_sites
