// Module facts and static index JSON: parseModuleJson and buildStaticIndexJson. Neither
// touches the native state; each reads only the files its arguments name.
#include <new>

#include "addon/exports.h"
#include "static_index/facts_json.h"
#include "static_index/static_index_builder.h"

namespace ormsight::addon::exports {

Result<napi_value> parseModuleJson(napi_env env, const std::string& root, const std::string& filePath) {
  std::optional<ModuleFacts> facts = parseModule(root, filePath);
  if (!facts) return makeNull(env);
  return makeJsonDocument(env, moduleFactsJson(*facts));
}

Result<napi_value> buildStaticIndexJson(napi_env env, const std::string& root, const std::vector<std::string>& files) {
  const StaticIndex index = buildStaticIndex(root, files);
  std::string json;
  try {
    json = staticIndexJson(index);
  } catch (const std::bad_alloc&) {
    // The one way writing can fail: the document does not fit in memory.
    return makeReturnedError(env, genericFailure("static index JSON too large to serialise"));
  }
  return makeJsonDocument(env, std::move(json));
}

}  // namespace ormsight::addon::exports
