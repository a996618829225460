// Cache envelope files and the workspace cache directory.
#include "addon/exports.h"
#include "cache/cache_envelope.h"
#include "cache/workspace_cache_dir.h"

namespace ormsight::addon::exports {
namespace {

Result<napi_value> makeBufferCopy(napi_env env, std::string_view bytes) {
  napi_value buffer;
  napi_status status = napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer);
  if (status != napi_ok) return napiFailure(status, "Failed to create napi buffer");
  return buffer;
}

}  // namespace

Result<napi_value> loadCacheBlob(napi_env env, const std::string& path) {
  auto loaded = ormsight::loadCacheBlob(path);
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
}

Result<napi_value> saveCacheBlob(napi_env env, const std::string& path, const BufferArg& metadata,
                                 const BufferArg& payload) {
  // The Buffers stay referenced until the call returns, so they are written in place
  // rather than copied first.
  Outcome saved = ormsight::saveCacheBlob(path, metadata.bytes(), payload.bytes());
  if (!saved) return makeReturnedError(env, saved.failure());
  return makeUndefined(env);
}

Result<napi_value> workspaceCacheDir(napi_env env, const std::string& baseDir, const std::string& root) {
  return makeString(env, ormsight::workspaceCacheDir(baseDir, root));
}

Result<napi_value> cacheSchemaVersion(napi_env env) { return makeUint32(env, ormsight::cacheSchemaVersion()); }

}  // namespace ormsight::addon::exports
