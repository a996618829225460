// Module facts for one Python file, and the static index: the facts of a list of files
// gathered in one parallel pass over the process-wide task pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "static_index/module_facts.h"

namespace ormsight {

// Reads `filePath` (as given; not joined onto `root`), parses it and walks it into module
// facts. `root` only feeds the module name rule. Nothing is returned when the file cannot be
// read, is not a regular file, is larger than kMaxSourceBytes (see file_reader.h), is not
// valid UTF-8 or does not parse. Never throws.
std::optional<ModuleFacts> parseModule(std::string_view root, std::string_view filePath);

// Runs parseModule for every path on the task pool (at most `maxThreads` threads, 0: all),
// drops the files that yield nothing and keeps the others in list order. The index's
// candidate and method lists are copies of the modules' lists in module order; `fields` is
// left empty for the resolver. Never throws.
StaticIndex buildStaticIndex(std::string_view root, const std::vector<std::string>& files,
                             size_t maxThreads = 0);

}  // namespace ormsight
