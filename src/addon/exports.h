// The functions behind the exports, one per export, each taking its converted arguments (see
// export_args.h). They are entered into the export table in export_table.cc; the files that
// define them are named for what they serve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "addon/export_args.h"
#include "addon/napi_glue.h"
#include "engine/analysis_options.h"

namespace ormsight::addon::exports {

// exports_basic.cc
Result<napi_value> hello(napi_env env, const std::string& name);

// exports_state.cc
Result<napi_value> nativeDrop(napi_env env);
// An omitted `force` counts as false. A failed build comes back as an Error object in place of the
// summary; it is not thrown.
Result<napi_value> nativeInit(napi_env env, const std::string& root, std::optional<bool> force,
                              const engine::AnalysisOptions& options);
Result<napi_value> nativeVersion(napi_env env);
// The object's keys vary: `root` appears only when the state has one, `analysis` and `problems`
// only for a django state. `builtAtMs` is a string, not a number.
Result<napi_value> nativeStateInfo(napi_env env);

// exports_cache.cc
Result<napi_value> loadCacheBlob(napi_env env, const std::string& path);
// Both Buffers are written from their own memory during the call. The result is undefined on
// success and an Error object on failure, so a caller has to inspect it.
Result<napi_value> saveCacheBlob(napi_env env, const std::string& path, const BufferArg& metadata,
                                 const BufferArg& payload);
Result<napi_value> workspaceCacheDir(napi_env env, const std::string& baseDir, const std::string& root);
Result<napi_value> cacheSchemaVersion(napi_env env);

// exports_discovery.cc
Result<napi_value> fileFingerprint(napi_env env, const std::string& relativePath, uint32_t size,
                                   const std::string& mtimeNs);
// Leaving out `extraRoots` has the same effect as passing an empty list.
Result<napi_value> snapshotPythonSources(napi_env env, const std::string& root,
                                         const std::optional<std::vector<std::string>>& extraRoots);

// exports_static_index.cc
Result<napi_value> parseModuleJson(napi_env env, const std::string& root, const std::string& filePath);
// Running out of memory while the JSON is written yields a returned Error object; otherwise the
// document is returned.
Result<napi_value> buildStaticIndexJson(napi_env env, const std::string& root, const std::vector<std::string>& files);

// exports_origins.cc
Result<napi_value> nativeResolveModule(napi_env env, const std::string& moduleName);
Result<napi_value> nativeResolveExportOrigin(napi_env env, const std::string& moduleName,
                                             const std::string& symbolName);

// exports_surface.cc
Result<napi_value> buildSurfaceIndexJson(napi_env env, const std::string& root, const engine::AnalysisOptions& options);
// Builds the same summary object as nativeInit, but starts from the bytes of a surface index.
Result<napi_value> nativeInitFromSurface(napi_env env, const std::string& root, const BufferArg& surfaceIndex,
                                         const engine::AnalysisOptions& options);
// Returns a promise at once and loads on a worker thread. The promise resolves to a boolean and
// rejects with an Error when the load fails.
Result<napi_value> nativeEnsureAstModules(napi_env env, const std::string& root);

// exports_members.cc
Result<napi_value> nativeResolveOrmMember(napi_env env, const std::string& modelLabel, const std::string& receiverKind,
                                          const std::string& memberName, const std::optional<std::string>& managerName);
// An omitted `prefix` or `managerName` reaches the query as an empty optional, which differs from
// an empty string.
Result<napi_value> nativeListOrmMemberCompletions(napi_env env, const std::string& modelLabel,
                                                  const std::string& receiverKind,
                                                  const std::optional<std::string>& prefix,
                                                  const std::optional<std::string>& managerName);

// exports_lookup_paths.cc
Result<napi_value> nativeResolveLookupPath(napi_env env, const std::string& modelLabel, const std::string& path,
                                           const std::string& method);
// Unlike in the member and relation target listings, `prefix` is required here; an empty string
// has to be passed explicitly.
Result<napi_value> nativeListLookupPathCompletions(napi_env env, const std::string& modelLabel,
                                                   const std::string& prefix, const std::string& method);

// exports_relation_targets.cc
Result<napi_value> nativeListRelationTargets(napi_env env, const std::optional<std::string>& prefix);
// The lookup is given only the graph of the state, not the whole state as the listing is.
Result<napi_value> nativeResolveRelationTarget(napi_env env, const std::string& value);

// exports_call_sites.cc
Result<napi_value> nativeOrmCallSites(napi_env env, const Named<std::string, "filePath">& filePath,
                                      const Named<std::optional<std::string>, "text">& text);
Result<napi_value> nativeOrmContextAt(napi_env env, const Named<std::string, "filePath">& filePath,
                                      const Named<std::string, "text">& text, Named<WholeNumber, "line"> line,
                                      Named<WholeNumber, "column"> column);

}  // namespace ormsight::addon::exports
