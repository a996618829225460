// Workspace snapshot and file fingerprints. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value fileFingerprint(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 3);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toUint32(env, (*args)[1]);
    if (!a1) return a1.failure();
    auto a2 = toString(env, (*args)[2]);
    if (!a2) return a2.failure();
    return notBuiltYet(env, "file_fingerprint");
  });
}

napi_value snapshotPythonSources(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toOptionalStringList(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "snapshot_python_sources");
  });
}

}  // namespace

ORMSIGHT_EXPORT(7, "fileFingerprint", "file_fingerprint", fileFingerprint);
ORMSIGHT_EXPORT(13, "snapshotPythonSources", "snapshot_python_sources", snapshotPythonSources);

}  // namespace ormsight::addon
