#include "static_index/model_graph.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/task_pool.h"

namespace ormsight {

namespace {

// std::string and std::string_view compare through char_traits<char>, i.e. memcmp: unsigned
// bytes, a prefix before its extensions. That is the graph's ordering rule.
void sortNames(std::vector<std::string>& names) { std::stable_sort(names.begin(), names.end()); }

struct Group {
  std::string_view label;
  std::vector<const FieldEntry*> entries;
};

// The distinct (related model label, direction) pairs among one model's entries.
uint32_t countEdges(const std::vector<const FieldEntry*>& entries) {
  std::vector<std::pair<std::string_view, RelationDirection>> pairs;
  for (const FieldEntry* e : entries) {
    if (e->leadsToModel()) pairs.emplace_back(*e->relatedModelLabel, e->relationDirection.value_or(RelationDirection::Forward));
  }
  std::sort(pairs.begin(), pairs.end());
  return static_cast<uint32_t>(std::unique(pairs.begin(), pairs.end()) - pairs.begin());
}

}  // namespace

ModelGraph buildModelGraph(const StaticIndex& index) {
  ModelGraph graph;
  TaskPool& pool = TaskPool::instance();

  // 1. Group the field entries by model label, in field order.
  std::vector<Group> groups;
  std::unordered_map<std::string_view, size_t> groupOf;
  groupOf.reserve(index.fields.size());
  // Entries come in runs of one model (a model's forward fields, the reverse ones a chunk
  // adds): a run continues without hashing its label again.
  size_t current = 0;
  const std::string* currentLabel = nullptr;
  for (const FieldEntry& f : index.fields) {
    if (currentLabel == nullptr || f.modelLabel != *currentLabel) {
      auto [it, fresh] = groupOf.try_emplace(f.modelLabel, groups.size());
      if (fresh) groups.push_back(Group{f.modelLabel, {}});
      current = it->second;
      currentLabel = &f.modelLabel;
    }
    groups[current].entries.push_back(&f);
  }

  // 2. Nodes, made independently on the task pool, then entered in candidate order so that
  // later candidates win.
  const auto& candidates = index.modelCandidates;
  std::vector<ModelNode> nodes(candidates.size());
  pool.parallelFor(candidates.size(), [&](size_t i) {
    const ModelCandidate& c = candidates[i];
    ModelNode& node = nodes[i];
    node.label = c.label;
    node.appLabel = c.appLabel;
    node.objectName = c.objectName;
    node.module = c.module;
    node.importPath = c.module + "." + c.objectName;
    node.filePath = c.filePath;
    node.line = c.line;
    node.column = c.column;
    auto g = groupOf.find(c.label);
    if (g == groupOf.end()) return;
    for (const FieldEntry* e : groups[g->second].entries) {
      if (e->relationDirection == RelationDirection::Reverse) {
        node.reverseRelationNames.push_back(e->name);
      } else {
        node.fieldNames.push_back(e->name);
        if (e->isRelation) node.relationNames.push_back(e->name);
      }
    }
    sortNames(node.fieldNames);
    sortNames(node.relationNames);
    sortNames(node.reverseRelationNames);
  });

  // 3. Edges counted per group on the task pool.
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.label < b.label; });
  std::vector<uint32_t> edges(groups.size());
  pool.parallelFor(groups.size(), [&](size_t i) { edges[i] = countEdges(groups[i].entries); });

  // 4. The maps are independent of one another, so each is filled by its own task: tens of
  // thousands of ordered inserts per map were the longest serial stretch of the build. The
  // node map moves the nodes, so it reads its keys from the candidates and goes after the
  // import path map, which reads the nodes, in the same task.
  pool.parallelFor(3, [&](size_t task) {
    if (task == 0) {
      for (size_t i = 0; i < candidates.size(); ++i) {
        graph.labelByImportPath.insert_or_assign(nodes[i].importPath, candidates[i].label);
      }
      for (size_t i = 0; i < candidates.size(); ++i) {
        graph.modelsByLabel.insert_or_assign(candidates[i].label, std::move(nodes[i]));
      }
    } else if (task == 1) {
      for (const ModelCandidate& c : candidates) graph.labelsByObjectName[c.objectName].push_back(c.label);
    } else {
      // In ascending key order, so every insert lands at the end; each group's entry list
      // moves into the graph.
      for (size_t i = 0; i < groups.size(); ++i) {
        graph.edgeCount_ += edges[i];
        graph.fieldsByModel.emplace_hint(graph.fieldsByModel.end(), std::string(groups[i].label),
                                         std::move(groups[i].entries));
      }
    }
  });
  return graph;
}

void refreshModelLocations(ModelGraph& graph, const StaticIndex& index) {
  graph.labelByImportPath.clear();
  for (const ModelCandidate& c : index.modelCandidates) {
    auto node = graph.modelsByLabel.find(c.label);
    if (node == graph.modelsByLabel.end()) continue;  // not built from this index
    // Later candidates win, as in the build.
    ModelNode& n = node->second;
    n.module = c.module;
    n.importPath = c.module + "." + c.objectName;
    n.filePath = c.filePath;
    n.line = c.line;
    n.column = c.column;
    graph.labelByImportPath.insert_or_assign(n.importPath, c.label);
  }
}

}  // namespace ormsight
