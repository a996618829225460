/*
 * Copies the engine's init summary, field by field, into a plain JavaScript object for the exports
 * that install a state.
 */
#include "addon/init_summary.h"

namespace ormsight::addon {

Result<napi_value> makeInitSummary(napi_env env, const engine::InitSummary& s) {
  auto object = ObjectBuilder::create(env);
  if (!object) return object.failure();
  object->set("root", makeString(env, s.root))
      .set("modelCount", makeUint32(env, s.modelCount))
      .set("fieldCount", makeUint32(env, s.fieldCount))
      .set("edgeCount", makeUint32(env, s.edgeCount))
      .set("elapsedMs", makeUint32(env, s.elapsedMs))
      .set("rebuilt", makeBool(env, s.rebuilt))
      .set("source", makeString(env, s.source))
      .set("parsedFileCount", makeUint32(env, s.parsedFileCount))
      .set("parseFailureCount", makeUint32(env, s.parseFailureCount))
      .set("directModelCount", makeUint32(env, s.directModelCount))
      .set("expandedModelCount", makeUint32(env, s.expandedModelCount));
  // One check covers the whole chain: after the first failure later properties are skipped, and
  // that failure is returned instead of a partial object.
  return object->finish();
}

}  // namespace ormsight::addon
