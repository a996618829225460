// The managers of each model. A django state's registry has them (inherited ones included).
// Otherwise they are the ones a model declares in its class body (`published =
// PublishedManager()`, `objects = PostQuerySet.as_manager()`, `Manager.from_queryset(QS)()`),
// read from the model modules' sources: the declared analysis's records do not carry them,
// and a state's sources must not be parsed while its lock is held, so that table is built in
// two steps: the sources to read are listed under the lock, read and parsed without it, and
// the table is then kept as the state's derived data.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/native_state.h"
#include "support/text_hash.h"

namespace ormsight::call_sites {

class ManagerTable {
 public:
  // True when `model` (a label) declares a manager called `name`.
  bool declares(std::string_view model, std::string_view name) const;
  void add(std::string_view model, std::string_view name);

 private:
  std::unordered_set<std::string, TextHash, std::equal_to<>> entries_;  // label + '\n' + name
};

// The model modules of a state: each file with the (class name, label) pairs it defines.
struct ManagerSources {
  struct File {
    std::string path;
    std::vector<std::pair<std::string, std::string>> models;  // objectName, label
  };
  std::vector<File> files;
};

// Under the lock: the sources to read, or nothing when the state already holds its table.
std::optional<ManagerSources> managerSourcesToRead(const engine::NativeState& state);

// Without the lock: reads and parses the files (unreadable or unparsable ones add nothing).
std::shared_ptr<ManagerTable> buildManagerTable(const ManagerSources& sources);

// Under the lock: the state's table, kept from `built` (made from the sources of the state of
// generation `builtFor`) when the state has none yet; null when the state has none and
// nothing was built for it, or the table was built for another state.
std::shared_ptr<const ManagerTable> managerTableOf(const engine::NativeState& state,
                                                   std::shared_ptr<ManagerTable> built, uint64_t builtFor);

}  // namespace ormsight::call_sites
