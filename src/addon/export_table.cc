// The export table: every export of the addon, one row each, in the order the module object
// receives them. Adding an export is one row here and one function in exports.h.
#include "addon/export_args.h"
#include "addon/exports.h"

namespace ormsight::addon {

namespace {

struct ExportRow {
  const char* jsName;
  const char* nativeName;  // named in registration failures
  napi_callback callback;
};

constexpr ExportRow kExports[] = {
    {"hello", "hello", exportCallback<&exports::hello>},
    {"nativeDrop", "native_drop", exportCallback<&exports::nativeDrop>},
    {"nativeInit", "native_init", exportCallback<&exports::nativeInit>},
    {"nativeVersion", "native_version", exportCallback<&exports::nativeVersion>},
    {"loadCacheBlob", "load_cache_blob", exportCallback<&exports::loadCacheBlob>},
    {"saveCacheBlob", "save_cache_blob", exportCallback<&exports::saveCacheBlob>},
    {"fileFingerprint", "file_fingerprint", exportCallback<&exports::fileFingerprint>},
    {"nativeStateInfo", "native_state_info", exportCallback<&exports::nativeStateInfo>},
    {"parseModuleJson", "parse_module_json", exportCallback<&exports::parseModuleJson>},
    {"workspaceCacheDir", "workspace_cache_dir", exportCallback<&exports::workspaceCacheDir>},
    {"cacheSchemaVersion", "cache_schema_version", exportCallback<&exports::cacheSchemaVersion>},
    {"nativeResolveModule", "native_resolve_module", exportCallback<&exports::nativeResolveModule>},
    {"snapshotPythonSources", "snapshot_python_sources", exportCallback<&exports::snapshotPythonSources>},
    {"buildStaticIndexJson", "build_static_index_json", exportCallback<&exports::buildStaticIndexJson>},
    {"buildSurfaceIndexJson", "build_surface_index_json", exportCallback<&exports::buildSurfaceIndexJson>},
    {"nativeInitFromSurface", "native_init_from_surface", exportCallback<&exports::nativeInitFromSurface>},
    {"nativeEnsureAstModules", "native_ensure_ast_modules", exportCallback<&exports::nativeEnsureAstModules>},
    {"nativeResolveOrmMember", "native_resolve_orm_member", exportCallback<&exports::nativeResolveOrmMember>},
    {"nativeResolveLookupPath", "native_resolve_lookup_path", exportCallback<&exports::nativeResolveLookupPath>},
    {"nativeListRelationTargets", "native_list_relation_targets", exportCallback<&exports::nativeListRelationTargets>},
    {"nativeResolveExportOrigin", "native_resolve_export_origin", exportCallback<&exports::nativeResolveExportOrigin>},
    {"nativeResolveRelationTarget", "native_resolve_relation_target",
     exportCallback<&exports::nativeResolveRelationTarget>},
    {"nativeListOrmMemberCompletions", "native_list_orm_member_completions",
     exportCallback<&exports::nativeListOrmMemberCompletions>},
    {"nativeListLookupPathCompletions", "native_list_lookup_path_completions",
     exportCallback<&exports::nativeListLookupPathCompletions>},
    {"nativeOrmCallSites", "native_orm_call_sites", exportCallback<&exports::nativeOrmCallSites>},
    {"nativeOrmContextAt", "native_orm_context_at", exportCallback<&exports::nativeOrmContextAt>},
};

}  // namespace

}  // namespace ormsight::addon

// ---- module entry point --------------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                     napi_value exports) {
  using namespace ormsight::addon;
  for (const ExportRow& row : kExports) {
    napi_value fn = nullptr;
    napi_status st = napi_create_function(env, row.jsName, NAPI_AUTO_LENGTH, row.callback, nullptr, &fn);
    if (st != napi_ok) {
      throwFailure(env, napiFailure(st, std::string("Failed to register function `") + row.nativeName + "`"));
      return nullptr;
    }
    st = napi_set_named_property(env, exports, row.jsName, fn);
    if (st != napi_ok) {
      throwFailure(env, napiFailure(st, std::string("Failed to register export `") + row.jsName + "`"));
      return nullptr;
    }
  }
  return exports;
}
