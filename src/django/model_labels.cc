/*
 * Moves model candidates to the label of the installed app whose directory holds their file. The
 * first pass rewrites each module's candidates and records every change; the second carries those
 * changes to pending fields, methods and the index's own lists. Those records must still hold
 * their old labels by then, since the old label is the lookup key.
 */
#include "django/model_labels.h"

#include <algorithm>
#include <map>
#include <utility>

namespace ormsight::django {

namespace {

// The installed app whose directory holds `filePath`, deepest first; nullptr when none does.
const AppConfigInfo* containingApp(const std::vector<const AppConfigInfo*>& byDepth, const std::string& filePath) {
  for (const AppConfigInfo* app : byDepth) {
    const std::string& dir = app->directory;
    // The slash test keeps /p/shop from claiming /p/shopping/models.py; the size test keeps its
    // index in range.
    if (filePath.size() > dir.size() && filePath.compare(0, dir.size(), dir) == 0 && filePath[dir.size()] == '/') {
      return app;
    }
  }
  return nullptr;
}

}  // namespace

LabelOutcome applyAppLabels(StaticIndex& index, const AppRegistry& registry) {
  LabelOutcome outcome;
  std::vector<const AppConfigInfo*> byDepth;
  for (const AppConfigInfo& app : registry.apps) {
    // An empty directory would be a prefix of every path and claim any absolute one.
    if (!app.directory.empty()) byDepth.push_back(&app);
  }
  std::stable_sort(byDepth.begin(), byDepth.end(), [](const AppConfigInfo* a, const AppConfigInfo* b) {
    return a->directory.size() > b->directory.size();
  });

  // (file, old label) -> new label: every record that names a model by label follows it.
  std::map<std::pair<std::string, std::string>, std::string> renamed;
  for (ModuleFacts& m : index.modules) {
    for (ModelCandidate& c : m.modelCandidates) {
      std::string appLabel;
      if (c.hasExplicitAppLabel) {
        // An explicit label equals itself in the test below, so such a model is never relabelled.
        appLabel = c.appLabel;
      } else if (const AppConfigInfo* app = containingApp(byDepth, c.filePath)) {
        appLabel = app->label;
      } else {
        if (!c.isAbstract) outcome.outsideApps.push_back(c.module + "." + c.objectName);
        continue;
      }
      if (appLabel == c.appLabel) continue;
      std::string newLabel = appLabel + "." + c.objectName;
      // Must come before c.label is overwritten, as the key needs the old label.
      renamed[{c.filePath, c.label}] = newLabel;
      c.appLabel = std::move(appLabel);
      c.label = std::move(newLabel);
      ++outcome.relabelled;
    }
  }
  if (renamed.empty()) return outcome;
  auto follow = [&](const std::string& filePath, std::string& label) -> bool {
    auto it = renamed.find({filePath, label});
    if (it == renamed.end()) return false;
    label = it->second;
    return true;
  };
  for (ModuleFacts& m : index.modules) {
    for (PendingField& f : m.pendingFields) {
      // The app label is the part before the first dot: shop.Order gives shop.
      if (follow(f.filePath, f.modelLabel)) f.appLabel = f.modelLabel.substr(0, f.modelLabel.find('.'));
    }
    for (ModelMethod& method : m.methods) follow(method.filePath, method.modelLabel);
  }
  // These entries are updated separately and not counted again in relabelled.
  for (ModelCandidate& c : index.modelCandidates) {
    if (follow(c.filePath, c.label)) c.appLabel = c.label.substr(0, c.label.find('.'));
  }
  for (ModelMethod& method : index.methods) follow(method.filePath, method.modelLabel);
  return outcome;
}

}  // namespace ormsight::django
