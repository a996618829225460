#include "django/parsed_module.h"

#include "static_index/file_reader.h"
#include "support/unicode_text.h"

namespace ormsight::django {

std::unique_ptr<ParsedModule> loadParsedModule(std::string_view path) {
  std::optional<std::string> bytes = readSourceFile(path);
  if (!bytes || !isValidUtf8(*bytes)) return nullptr;
  auto m = std::make_unique<ParsedModule>();
  m->path = std::string(path);
  m->source = std::move(*bytes);
  // Full detail: settings are read through loops, comprehensions and conditions.
  m->parse = python::parse(m->source, {python::ParseDetail::Full});
  if (!m->parse.ok()) return nullptr;
  return m;
}

}  // namespace ormsight::django
