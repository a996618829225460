#include "addon/analysis_options_arg.h"

#include <string>
#include <vector>

namespace ormsight::addon {

namespace {

// mysite.settings, config.settings.local: identifiers joined by single dots.
bool isDottedName(const std::string& s) {
  bool start = true;
  for (char c : s) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    const bool digit = c >= '0' && c <= '9';
    if (c == '.') {
      if (start) return false;
      start = true;
    } else if (letter || (digit && !start)) {
      start = false;
    } else {
      return false;
    }
  }
  return !s.empty() && !start;
}

Failure invalid(napi_status status, const std::string& what, napi_env env, napi_value value) {
  return napiFailure(status, "Invalid argument `" + what + "`: got " + describe(env, value));
}

}  // namespace

Result<engine::AnalysisOptions> toAnalysisOptions(napi_env env, napi_value value) {
  engine::AnalysisOptions options;
  napi_valuetype t = napi_undefined;
  napi_status st = napi_typeof(env, value, &t);
  if (st != napi_ok) return napiFailure(st, "Failed to read argument `options`");
  if (t == napi_undefined || t == napi_null) return options;
  bool isArray = false;
  napi_is_array(env, value, &isArray);
  if (t != napi_object || isArray) {
    Failure f = invalid(napi_object_expected, "options", env, value);
    f.message += ": expected an object { analysis?: \"declared\" | \"django\", pythonPaths?: string[] }";
    return f;
  }

  // Unknown keys are refused: a misspelt `pythonPath` silently ignored would analyse the
  // workspace without the environment the caller meant.
  napi_value keys = nullptr;
  st = napi_get_property_names(env, value, &keys);
  if (st != napi_ok) return napiFailure(st, "Failed to read the properties of `options`");
  auto names = toStringList(env, keys);
  if (!names) return names.failure();
  for (const std::string& name : *names) {
    if (name != "analysis" && name != "pythonPaths" && name != "settingsModule") {
      return napiFailure(napi_invalid_arg, "Invalid argument `options`: unknown option `" + name +
                                               "` (known: analysis, pythonPaths, settingsModule)");
    }
  }

  napi_value analysis = nullptr;
  st = napi_get_named_property(env, value, "analysis", &analysis);
  if (st != napi_ok) return napiFailure(st, "Failed to read `options.analysis`");
  napi_typeof(env, analysis, &t);
  if (t != napi_undefined) {
    std::string mode;
    if (t == napi_string) {
      auto s = toString(env, analysis);
      if (!s) return s.failure();
      mode = std::move(*s);
    }
    if (mode == "django") {
      options.mode = engine::AnalysisMode::Django;
    } else if (mode != "declared") {
      Failure f = invalid(t == napi_string ? napi_invalid_arg : napi_string_expected, "options.analysis", env, analysis);
      f.message += ": expected \"declared\" or \"django\"";
      return f;
    }
  }

  napi_value paths = nullptr;
  st = napi_get_named_property(env, value, "pythonPaths", &paths);
  if (st != napi_ok) return napiFailure(st, "Failed to read `options.pythonPaths`");
  napi_typeof(env, paths, &t);
  if (t != napi_undefined) {
    bool pathsArray = false;
    napi_is_array(env, paths, &pathsArray);
    auto list = pathsArray ? toStringList(env, paths) : Result<std::vector<std::string>>(Failure{});
    if (!pathsArray || !list) {
      Failure f = invalid(pathsArray ? napi_string_expected : napi_array_expected, "options.pythonPaths", env, paths);
      f.message += ": expected an array of directory paths";
      return f;
    }
    for (const std::string& p : *list) {
      if (p.empty()) return napiFailure(napi_invalid_arg, "Invalid argument `options.pythonPaths`: an entry is empty");
    }
    // Only the django analysis reads libraries; the declared one ignores them, and so must
    // state reuse.
    if (options.mode == engine::AnalysisMode::Django) options.pythonPaths = std::move(*list);
  }

  napi_value settings = nullptr;
  st = napi_get_named_property(env, value, "settingsModule", &settings);
  if (st != napi_ok) return napiFailure(st, "Failed to read `options.settingsModule`");
  napi_typeof(env, settings, &t);
  if (t != napi_undefined && t != napi_null) {
    auto name = t == napi_string ? toString(env, settings) : Result<std::string>(Failure{});
    if (!name || !isDottedName(*name)) {
      Failure f = invalid(t == napi_string ? napi_invalid_arg : napi_string_expected, "options.settingsModule", env, settings);
      f.message += ": expected a dotted module name such as \"mysite.settings\"";
      return f;
    }
    if (options.mode == engine::AnalysisMode::Django) options.settingsModule = std::move(*name);
  }
  return options;
}

}  // namespace ormsight::addon
