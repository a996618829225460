// buildModelGraph on small hand-built resolved indexes.
#include "static_index/model_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ormsight {
namespace {

using Names = std::vector<std::string>;

ModelCandidate candidate(const std::string& label, const std::string& module) {
  ModelCandidate c;
  c.label = label;
  c.appLabel = label.substr(0, label.find('.'));
  c.objectName = label.substr(label.find('.') + 1);
  c.module = module;
  c.filePath = "/w/" + module + ".py";
  c.line = 3;
  c.column = 0;
  c.source = RecordSource::Static;
  return c;
}

FieldEntry plain(const std::string& model, const std::string& name, const std::string& kind = "CharField") {
  FieldEntry f;
  f.modelLabel = model;
  f.name = name;
  f.fieldKind = kind;
  f.source = RecordSource::Static;
  return f;
}

FieldEntry relation(const std::string& model, const std::string& name, const std::string& kind,
                    std::optional<std::string> target,
                    std::optional<RelationDirection> direction = RelationDirection::Forward) {
  FieldEntry f = plain(model, name, kind);
  f.isRelation = true;
  f.relationDirection = direction;
  f.relatedModelLabel = std::move(target);
  return f;
}

TEST(ModelGraph, EmptyIndexGivesEmptyMaps) {
  ModelGraph g = buildModelGraph(StaticIndex{});
  EXPECT_TRUE(g.fieldsByModel.empty());
  EXPECT_TRUE(g.modelsByLabel.empty());
  EXPECT_TRUE(g.labelsByObjectName.empty());
  EXPECT_TRUE(g.labelByImportPath.empty());
  EXPECT_EQ(g.edgeCount(), 0u);
}

TEST(ModelGraph, NodesFieldListsAndEdges) {
  StaticIndex index;
  index.modelCandidates = {candidate("shop.Product", "shop.models"), candidate("shop.Author", "shop.models"),
                           candidate("shop.Empty", "shop.models")};
  index.fields = {
      plain("shop.Product", "b"),
      relation("shop.Product", "author", "ForeignKey", "shop.Author"),
      plain("shop.Product", "a"),
      relation("shop.Product", "editor", "ForeignKey", "shop.Author"),
      relation("shop.Product", "parent", "ForeignKey", "shop.Product"),
      relation("shop.Product", "a", "ManyToManyField", std::nullopt),  // unresolved: no edge
      plain("shop.Product", "B"),
      relation("shop.Author", "product_set", "reverse_ForeignKey", "shop.Product", RelationDirection::Reverse),
      relation("shop.Author", "edited", "reverse_ForeignKey", "shop.Product", RelationDirection::Reverse),
      relation("shop.Product", "legacy", "ForeignKey", "shop.Author", std::nullopt),  // direction absent
  };
  ModelGraph g = buildModelGraph(index);

  const ModelNode& product = g.modelsByLabel.at("shop.Product");
  EXPECT_EQ(product.importPath, "shop.models.Product");
  EXPECT_EQ(product.appLabel, "shop");
  EXPECT_EQ(product.line, std::optional<uint32_t>(3));
  EXPECT_EQ(product.column, std::optional<uint32_t>(0));
  // Bytewise order: upper case first, duplicates kept.
  EXPECT_EQ(product.fieldNames, (Names{"B", "a", "a", "author", "b", "editor", "legacy", "parent"}));
  EXPECT_EQ(product.relationNames, (Names{"a", "author", "editor", "legacy", "parent"}));
  EXPECT_TRUE(product.reverseRelationNames.empty());
  EXPECT_TRUE(product.managerNames.empty());

  const ModelNode& author = g.modelsByLabel.at("shop.Author");
  EXPECT_TRUE(author.fieldNames.empty());
  EXPECT_TRUE(author.relationNames.empty());
  EXPECT_EQ(author.reverseRelationNames, (Names{"edited", "product_set"}));

  // A model without entries has a node but no field key.
  EXPECT_TRUE(g.modelsByLabel.at("shop.Empty").fieldNames.empty());
  EXPECT_EQ(g.fieldsByModel.count("shop.Empty"), 0u);

  // Field lists keep field order.
  const auto& pf = g.fieldsByModel.at("shop.Product");
  ASSERT_EQ(pf.size(), 8u);
  EXPECT_EQ(pf[0]->name, "b");
  EXPECT_EQ(pf[7]->name, "legacy");

  // Edges: author, editor and the direction-less legacy share (shop.Author, forward); the
  // self relation is its own edge; the two reverse entries of shop.Author share one; the
  // unresolved relation has none.
  EXPECT_EQ(g.edgeCount(), 3u);
}

// An edge is one (target label, direction) pair per model: labels compare bytewise, so
// targets differing in case are two edges, and one target in both directions is two.
TEST(ModelGraph, EdgesCountDistinctTargetsAndDirections) {
  struct Case {
    std::vector<FieldEntry> fields;
    uint32_t edges;
  };
  const std::vector<Case> cases = {
      {{relation("a.M", "r1", "reverse_ForeignKey", "b.Z", RelationDirection::Reverse),
        relation("a.M", "f1", "ForeignKey", "b.Z"), relation("a.M", "f2", "ForeignKey", "B.Z"),
        relation("a.M", "f3", "ForeignKey", "b.Y"), relation("a.M", "f4", "ForeignKey", "b.Y")},
       4},
      // The same target from two models: an edge each.
      {{relation("a.M", "f", "ForeignKey", "b.Z"), relation("a.N", "f", "ForeignKey", "b.Z"),
        relation("a.M", "g", "OneToOneField", "b.Z")},
       2},
      // Entries that lead to no model add none.
      {{plain("a.M", "x"), relation("a.M", "u", "ForeignKey", std::nullopt)}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    StaticIndex index;
    index.fields = cases[i].fields;
    EXPECT_EQ(buildModelGraph(index).edgeCount(), cases[i].edges) << "case " << i;
  }
}

TEST(ModelGraph, EntriesOfUnknownLabelsAndKeySets) {
  StaticIndex index;
  index.modelCandidates = {candidate("shop.Product", "shop.models")};
  index.fields = {plain("ghost.Model", "x"), plain("shop.Product", "name"), plain("Ghost.Model", "y")};
  ModelGraph g = buildModelGraph(index);
  EXPECT_EQ(g.modelsByLabel.count("ghost.Model"), 0u);
  Names fieldKeys;
  for (const auto& [k, v] : g.fieldsByModel) fieldKeys.push_back(k);
  EXPECT_EQ(fieldKeys, (Names{"Ghost.Model", "ghost.Model", "shop.Product"}));
  EXPECT_EQ(g.edgeCount(), 0u);
}

TEST(ModelGraph, RepeatedLabelsLaterCandidateWins) {
  StaticIndex index;
  ModelCandidate first = candidate("shop.Product", "shop.models");
  ModelCandidate second = candidate("shop.Product", "shop.other");
  second.filePath = "/w/second.py";
  ModelCandidate third = candidate("blog.Product", "blog.models");
  ModelCandidate same = candidate("blog.Thing", "blog.models");
  ModelCandidate sameAgain = candidate("blog.Renamed", "blog.models");
  sameAgain.objectName = "Thing";  // same import path as `same`, other label
  index.modelCandidates = {first, second, third, same, sameAgain};
  ModelGraph g = buildModelGraph(index);

  EXPECT_EQ(g.modelsByLabel.size(), 4u);
  EXPECT_EQ(g.modelsByLabel.at("shop.Product").filePath, "/w/second.py");
  EXPECT_EQ(g.modelsByLabel.at("shop.Product").module, "shop.other");
  EXPECT_EQ(g.labelsByObjectName.at("Product"), (Names{"shop.Product", "shop.Product", "blog.Product"}));
  EXPECT_EQ(g.labelByImportPath.at("shop.models.Product"), "shop.Product");
  EXPECT_EQ(g.labelByImportPath.at("shop.other.Product"), "shop.Product");
  EXPECT_EQ(g.labelByImportPath.at("blog.models.Thing"), "blog.Renamed");
}

// Nodes own their texts; field lists point at the entries of the index, which see
// changes made to them in place.
TEST(ModelGraph, OwnsItsTextsAndPointsAtTheIndexEntries) {
  ModelGraph g;
  {
    StaticIndex index;
    index.modelCandidates = {candidate("shop.Product", "shop.models")};
    index.fields = {relation("shop.Product", "owner", "ForeignKey", std::string(40, 'x') + ".User")};
    g = buildModelGraph(index);
    ASSERT_EQ(g.fieldsByModel.at("shop.Product").size(), 1u);
    EXPECT_EQ(g.fieldsByModel.at("shop.Product")[0], &index.fields[0]);
    index.fields[0].line = 42;
    EXPECT_EQ(g.fieldsByModel.at("shop.Product")[0]->line, 42u);
  }
  EXPECT_EQ(g.edgeCount(), 1u);
  EXPECT_EQ(g.modelsByLabel.at("shop.Product").relationNames, Names{"owner"});
}

// A merge changes candidates' locations and modules in place and refreshes the graph instead of
// rebuilding it; the refreshed graph must be the rebuilt one, duplicate labels included.
TEST(ModelGraph, RefreshedLocationsEqualARebuild) {
  StaticIndex index;
  index.modelCandidates = {candidate("shop.Product", "shop.models"), candidate("shop.Order", "shop.models"),
                           candidate("shop.Product", "shop.legacy"), candidate("blog.Post", "blog.models")};
  index.modelCandidates[3].filePath.clear();
  index.modelCandidates[3].line = 0;
  index.fields = {relation("shop.Order", "product", "ForeignKey", "shop.Product"), plain("shop.Product", "name"),
                  relation("shop.Product", "order_set", "reverse_ForeignKey", "shop.Order", RelationDirection::Reverse)};
  ModelGraph refreshed = buildModelGraph(index);

  index.modelCandidates[0].module = "shop.catalogue";  // the earlier of two candidates of one label
  index.modelCandidates[2].filePath = "/w/shop/legacy2.py";
  index.modelCandidates[2].line = 40;
  index.modelCandidates[3].filePath = "/w/blog/models.py";  // gains a location
  index.modelCandidates[3].line = 7;
  index.modelCandidates[3].column = 6;
  index.fields[1].filePath = "/w/shop/models.py";  // entries change in place; the graph points at them
  index.fields[1].line = 12;
  refreshModelLocations(refreshed, index);
  const ModelGraph rebuilt = buildModelGraph(index);

  ASSERT_EQ(refreshed.modelsByLabel.size(), rebuilt.modelsByLabel.size());
  for (const auto& [label, node] : rebuilt.modelsByLabel) {
    const ModelNode& r = refreshed.modelsByLabel.at(label);
    EXPECT_EQ(std::tie(r.label, r.appLabel, r.objectName, r.module, r.importPath, r.filePath, r.line, r.column,
                       r.fieldNames, r.relationNames, r.reverseRelationNames),
              std::tie(node.label, node.appLabel, node.objectName, node.module, node.importPath, node.filePath,
                       node.line, node.column, node.fieldNames, node.relationNames, node.reverseRelationNames))
        << label;
  }
  EXPECT_EQ(refreshed.labelByImportPath, rebuilt.labelByImportPath);
  EXPECT_EQ(refreshed.labelByImportPath.count("shop.models.Product"), 0u) << "the old import path is gone";
  EXPECT_EQ(refreshed.labelsByObjectName, rebuilt.labelsByObjectName);
  EXPECT_EQ(refreshed.fieldsByModel, rebuilt.fieldsByModel);
  EXPECT_EQ(refreshed.fieldsByModel.at("shop.Product")[0]->line, 12u);
  EXPECT_EQ(refreshed.edgeCount(), rebuilt.edgeCount());
}

}  // namespace
}  // namespace ormsight
