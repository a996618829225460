// hello: the liveness probe.
#include "addon/exports.h"

namespace ormsight::addon::exports {

Result<napi_value> hello(napi_env env, const std::string& name) { return makeString(env, "hello, " + name); }

}  // namespace ormsight::addon::exports
