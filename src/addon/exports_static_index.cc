// Module facts and static index JSON: parseModuleJson and buildStaticIndexJson. Neither
// touches the native state; each reads only the files its arguments name.
#include <new>

#include "addon/napi_glue.h"
#include "static_index/facts_json.h"
#include "static_index/static_index_builder.h"

namespace ormsight::addon {
namespace {

napi_value parseModuleJson(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto root = toString(env, (*args)[0]);
    if (!root) return root.failure();
    auto filePath = toString(env, (*args)[1]);
    if (!filePath) return filePath.failure();
    std::optional<ModuleFacts> facts = parseModule(*root, *filePath);
    if (!facts) return makeNull(env);
    return makeJsonDocument(env, moduleFactsJson(*facts));
  });
}

napi_value buildStaticIndexJson(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto root = toString(env, (*args)[0]);
    if (!root) return root.failure();
    auto files = toStringList(env, (*args)[1]);
    if (!files) return files.failure();
    const StaticIndex index = buildStaticIndex(*root, *files);
    std::string json;
    try {
      json = staticIndexJson(index);
    } catch (const std::bad_alloc&) {
      // The one way writing can fail: the document does not fit in memory.
      return makeReturnedError(env, genericFailure("static index JSON too large to serialise"));
    }
    return makeJsonDocument(env, std::move(json));
  });
}

}  // namespace

ORMSIGHT_EXPORT(9, "parseModuleJson", "parse_module_json", parseModuleJson);
ORMSIGHT_EXPORT(14, "buildStaticIndexJson", "build_static_index_json", buildStaticIndexJson);

}  // namespace ormsight::addon
