// Cache envelope files and the workspace cache directory.
#include "addon/napi_glue.h"
#include "cache/cache_envelope.h"
#include "cache/workspace_cache_dir.h"

namespace ormsight::addon {
namespace {

Result<napi_value> makeBufferCopy(napi_env env, std::string_view bytes) {
  napi_value buffer;
  napi_status status = napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer);
  if (status != napi_ok) return napiFailure(status, "Failed to create napi buffer");
  return buffer;
}

napi_value loadCacheBlob(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto path = toString(env, (*args)[0]);
    if (!path) return path.failure();
    auto loaded = ormsight::loadCacheBlob(*path);
    if (!loaded) return makeReturnedError(env, loaded.failure());
    if (!loaded->has_value()) return makeNull(env);
    auto object = ObjectBuilder::create(env);
    if (!object) return object.failure();
    // The payload Buffer is a view into the bytes read from disk, which it then owns; the
    // small metadata part is copied so that it does not depend on the payload's lifetime.
    CacheBlob& blob = **loaded;
    object->set("metadata", makeBufferCopy(env, blob.metadata()));
    const std::string_view payload = blob.payload();
    object->set("payload", makeOwnedBuffer(env, std::move(blob).releaseFile(), payload.data(), payload.size()));
    return object->finish();
  });
}

napi_value saveCacheBlob(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 3);
    if (!args) return args.failure();
    auto path = toString(env, (*args)[0]);
    if (!path) return path.failure();
    auto metadata = BufferArg::read(env, (*args)[1]);
    if (!metadata) return metadata.failure();
    auto payload = BufferArg::read(env, (*args)[2]);
    if (!payload) return payload.failure();
    // The Buffers stay referenced until the call returns, so they are written in place
    // rather than copied first.
    Outcome saved = ormsight::saveCacheBlob(*path, metadata->bytes(), payload->bytes());
    if (!saved) return makeReturnedError(env, saved.failure());
    return makeUndefined(env);
  });
}

napi_value workspaceCacheDir(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto baseDir = toString(env, (*args)[0]);
    if (!baseDir) return baseDir.failure();
    auto root = toString(env, (*args)[1]);
    if (!root) return root.failure();
    return makeString(env, ormsight::workspaceCacheDir(*baseDir, *root));
  });
}

napi_value cacheSchemaVersion(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    return makeUint32(env, ormsight::cacheSchemaVersion());
  });
}

}  // namespace

ORMSIGHT_EXPORT(5, "loadCacheBlob", "load_cache_blob", loadCacheBlob);
ORMSIGHT_EXPORT(6, "saveCacheBlob", "save_cache_blob", saveCacheBlob);
ORMSIGHT_EXPORT(10, "workspaceCacheDir", "workspace_cache_dir", workspaceCacheDir);
ORMSIGHT_EXPORT(11, "cacheSchemaVersion", "cache_schema_version", cacheSchemaVersion);

}  // namespace ormsight::addon
