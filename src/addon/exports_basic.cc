// hello: the liveness probe.
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value hello(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto name = toString(env, (*args)[0]);
    if (!name) return name.failure();
    return makeString(env, "hello, " + *name);
  });
}

}  // namespace

ORMSIGHT_EXPORT(1, "hello", "hello", hello);

}  // namespace ormsight::addon
