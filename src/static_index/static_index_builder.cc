#include "static_index/static_index_builder.h"

#include <exception>

#include "discovery/module_name.h"
#include "static_index/file_reader.h"
#include "static_index/visitor/module_visitor.h"
#include "support/task_pool.h"
#include "support/unicode_text.h"

namespace ormsight {

std::optional<ModuleFacts> parseModule(std::string_view root, std::string_view filePath) {
  // A file that cannot be handled (including running out of memory on a huge one) yields
  // nothing, like an unreadable file; nothing propagates to the task pool or the host.
  try {
    // One buffer per pool thread: the facts own copies of what they keep from the source.
    thread_local SourceBuffer buffer;
    struct Release {
      ~Release() { buffer.release(); }
    } release;
    std::optional<std::string_view> source = readSourceFileInto(filePath, buffer);
    if (!source || !isValidUtf8(*source)) return std::nullopt;
    return factsFromSource(*source, moduleNameFor(root, filePath), toUtf8Lossy(filePath),
                           isPackageInitFile(filePath));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

StaticIndex buildStaticIndex(std::string_view root, const std::vector<std::string>& files,
                             size_t maxThreads) {
  StaticIndex index;
  std::vector<std::optional<ModuleFacts>> parsed;
  try {
    parsed = parallelMap(
        files, [root](const std::string& path) { return parseModule(root, path); }, maxThreads);
  } catch (const std::exception&) {
    return index;  // only a failure of the pool itself (threads, memory) gets here
  }

  size_t modules = 0, candidates = 0, methods = 0;
  for (const auto& facts : parsed) {
    if (!facts) continue;
    ++modules;
    candidates += facts->modelCandidates.size();
    methods += facts->methods.size();
  }
  index.modules.reserve(modules);
  index.modelCandidates.reserve(candidates);
  index.methods.reserve(methods);
  for (auto& facts : parsed) {
    if (!facts) continue;
    index.modelCandidates.insert(index.modelCandidates.end(), facts->modelCandidates.begin(),
                                 facts->modelCandidates.end());
    index.methods.insert(index.methods.end(), facts->methods.begin(), facts->methods.end());
    index.modules.push_back(std::move(*facts));
  }
  return index;
}

}  // namespace ormsight
