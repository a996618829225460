// resolveStaticIndex on small hand-built indexes: model expansion, relation targets and
// reverse accessors.
#include "static_index/resolver/resolver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ormsight {
namespace {

using Names = std::vector<std::string>;

// A little builder for module facts as the visitor would produce them.
struct Mod {
  // The methods below append to these facts and return *this, so calls chain and the call order
  // becomes the record order that the resolver sees.
  ModuleFacts facts;
  // Dots stay in the path: shop.models gives /w/shop.models.py, which the record tests expect
  // literally.
  explicit Mod(const std::string& name) {
    facts.moduleName = name;
    facts.filePath = "/w/" + name + ".py";
  }
  // A direct candidate, as the visitor records it (also listed among the class base refs).
  Mod& model(const std::string& cls, const std::string& appLabel = "", Names bases = {"models.Model"}) {
    ModelCandidate c;
    // The default app label is the text before the first dot, shop for shop.models. Without a dot,
    // find returns npos and substr yields the whole module name. A label passed in plays the part
    // of a Meta app_label.
    c.appLabel = appLabel.empty() ? facts.moduleName.substr(0, facts.moduleName.find('.')) : appLabel;
    c.objectName = cls;
    c.label = c.appLabel + "." + cls;
    c.module = facts.moduleName;
    c.filePath = facts.filePath;
    c.line = 7;
    c.column = 0;
    c.baseClassRefs = bases;
    c.source = RecordSource::Static;
    facts.modelCandidates.push_back(c);
    facts.classBaseRefs.push_back({cls, bases});
    return *this;
  }
  // Records a class by name and bases alone, with no candidate. Whether it is a model is left for
  // the resolver to find out, so expansion cases use this for the classes they expect to be added.
  Mod& cls(const std::string& name, Names bases) {
    facts.classBaseRefs.push_back({name, std::move(bases)});
    return *this;
  }
  // Without an alias the symbol is bound under its own name, as in a plain from-import.
  Mod& from(const std::string& module, const std::string& symbol, const std::string& alias = "") {
    facts.importBindings.push_back({module, symbol, alias.empty() ? symbol : alias, false});
    return *this;
  }
  // An absent symbol marks the import of a whole module, so the alias names the module and not
  // something inside it.
  Mod& import(const std::string& module, const std::string& alias) {
    facts.importBindings.push_back({module, std::nullopt, alias, false});
    return *this;
  }
  Mod& star(const std::string& module) {
    facts.importBindings.push_back({module, std::nullopt, "*", true});
    return *this;
  }
  // The model label is taken as given and is not checked against the candidates of this module;
  // one test relies on that to declare a field on an unknown model.
  Mod& field(const std::string& modelLabel, const std::string& name, const std::string& kind,
             std::optional<std::string> target = std::nullopt, std::optional<std::string> relatedName = std::nullopt,
             std::optional<std::string> relatedQueryName = std::nullopt) {
    PendingField p;
    p.modelLabel = modelLabel;
    p.appLabel = modelLabel.substr(0, modelLabel.find('.'));
    p.name = name;
    p.line = 10 + static_cast<uint32_t>(facts.pendingFields.size());
    p.column = 4;
    p.fieldKind = kind;
    p.fieldCallRef = "models." + kind;
    // A field is a relation if it has a target or if its kind looks like one. The second part
    // keeps a ForeignKey without a reference a relation, which the "no reference" case needs;
    // ParentalKey matches through "Key", OneToOneField through "ToOne".
    p.isRelation = target.has_value() || kind.find("Key") != std::string::npos || kind.find("ToOne") != std::string::npos ||
                   kind.find("ToMany") != std::string::npos;
    // Without a target, the reference kind and value keep their defaults. With one, the kind is
    // String even for a dotted value such as inv.Item, so module aliases are tested through string
    // references.
    if (target) {
      p.relatedModelRefKind = ModelRefKind::String;
      p.relatedModelRefValue = target;
    }
    p.relatedName = std::move(relatedName);
    p.relatedQueryName = std::move(relatedQueryName);
    facts.pendingFields.push_back(p);
    return *this;
  }
};

// Copies the direct candidates into the index before moving the facts away; in the other order the
// loop would read a moved-from list. Each candidate ends up both in the index and in its module,
// and candidates follow module order.
StaticIndex indexOf(std::vector<Mod> mods) {
  StaticIndex index;
  for (Mod& m : mods) {
    for (const ModelCandidate& c : m.facts.modelCandidates) index.modelCandidates.push_back(c);
    index.modules.push_back(std::move(m.facts));
  }
  return index;
}

// Resolution appends the models it finds, so starting at the number of direct candidates leaves
// just the added ones.
Names labels(const std::vector<ModelCandidate>& cs, size_t from = 0) {
  Names out;
  for (size_t i = from; i < cs.size(); ++i) out.push_back(cs[i].label);
  return out;
}

// ---- model expansion -------------------------------------------------------------------------

struct ExpansionCase {
  // Names the case in failure output, as the table is run in a loop within one test.
  const char* what;
  std::vector<Mod> modules;
  Names expanded;  // labels added, in the order found
};

TEST(ModelExpansion, Table) {
  // Rows with an empty result matter as much as the others, since they mark where expansion stops.
  // Compare the two rows about a module's own models: Product(Base) is not added when nothing is
  // imported, but Child(Mixin, Own) is added through the local Own once the module also imports
  // Base.
  std::vector<ExpansionCase> cases = {
      {"from-import of an abstract base",
       {Mod("core.models").model("Base"), Mod("shop.models").from("core.models", "Base").cls("Product", {"Base"})},
       {"shop.Product"}},
      {"module import with alias does not make the class name visible",
       {Mod("core.models").model("Base"), Mod("shop.models").import("core.models", "cm").cls("Product", {"cm.Base"})},
       {}},
      {"base defined in the same module, no imported model",
       {Mod("shop.models").model("Base").cls("Product", {"Base"})},
       {}},
      {"star re-export through a package __init__",
       {Mod("shop.models").model("Base"), Mod("shop").star("shop.models"),
        Mod("blog.models").from("shop", "Base").cls("Post", {"Base"}).cls("Plain", {"object"})},
       {"blog.Post"}},
      {"two levels of star re-exports, then an import by name",
       {Mod("core.models").model("Base"), Mod("core").star("core.models"), Mod("api").star("core"),
        Mod("blog.models").from("api", "Base").cls("Post", {"Base"})},
       {"blog.Post"}},
      {"an explicit re-export is followed one step only",
       {Mod("core.models").model("Base"), Mod("mid").from("core.models", "Base"),
        Mod("leaf.models").from("mid", "Base").cls("Leaf", {"Base"})},
       {}},
      {"import under another name; dotted base matched by its last segment",
       {Mod("core.models").model("Base"),
        Mod("shop.models").from("core.models", "Base", "B").cls("Product", {"B"}).cls("Other", {"x.B"})},
       {"shop.Product", "shop.Other"}},
      {"once a module sees an imported model, its own models count too",
       {Mod("core.models").model("Base"),
        Mod("shop.models").from("core.models", "Base").model("Own").cls("Child", {"Mixin", "Own"})},
       {"shop.Child"}},
      {"direct candidates are never added again",
       {Mod("core.models").model("Base"),
        Mod("shop.models").from("core.models", "Base").model("Product", "", {"Base", "models.Model"})},
       {}},
      {"expanded models spread to their importers",
       {Mod("core.models").model("Base"), Mod("shop.models").from("core.models", "Base").cls("Product", {"Base"}),
        Mod("zoo.models").from("shop.models", "Product").cls("Special", {"Product"})},
       {"shop.Product", "zoo.Special"}},
      // Modules are first queued in ascending name order: a.models is processed before
      // z.models expands Z, so A (deriving from Z) is not revisited.
      {"a module processed before its base appears is not revisited",
       {Mod("core.models").model("Base"), Mod("z.models").from("core.models", "Base").cls("Z", {"Base"}),
        Mod("a.models").from("core.models", "Base").from("z.models", "Z").cls("A", {"Z"})},
       {"z.Z"}},
      {"a chain inside one module expands only what is visible when processed",
       {Mod("core.models").model("Base"),
        Mod("shop.models").from("core.models", "Base").cls("Mid", {"Base"}).cls("Leaf", {"Mid"})},
       {"shop.Mid"}},
      {"star imports in a cycle end the walk",
       {Mod("core.models").model("Base").star("core.api"), Mod("core.api").star("core.models"),
        Mod("blog.models").from("core.api", "Base").cls("Post", {"Base"})},
       {"blog.Post"}},
      {"module name without a dot is its own app label",
       {Mod("core.models").model("Base"), Mod("standalone").from("core.models", "Base").cls("Thing", {"Base"})},
       {"standalone.Thing"}},
  };
  for (ExpansionCase& c : cases) {
    SCOPED_TRACE(c.what);
    StaticIndex index = indexOf(c.modules);
    // Must be taken before resolving, because the call grows this same list.
    size_t direct = index.modelCandidates.size();
    ResolveCounts counts = resolveStaticIndex(index);
    // Compares order as well as content, so a change in the order in which modules are processed
    // shows up here.
    EXPECT_EQ(labels(index.modelCandidates, direct), c.expanded);
    EXPECT_EQ(counts.directModelCount, direct);
    EXPECT_EQ(counts.modelCount, index.modelCandidates.size());
    EXPECT_EQ(counts.expandedModelCount, c.expanded.size());
  }
}

TEST(ModelExpansion, WideStarFanOut) {
  // A module star-imported by many others (and they by each other's successors): every
  // importer by name of any of them sees the model.
  std::vector<Mod> mods = {Mod("core.models").model("Base")};
  // Every hub reaches core.models directly and, from hub1 on, also through its predecessor. From
  // hub99 there are thus 100 routes to Base, and the walk has to cope with meeting the same
  // modules repeatedly.
  for (int i = 0; i < 100; ++i) {
    Mod m("hub" + std::to_string(i));
    m.star("core.models");
    if (i > 0) m.star("hub" + std::to_string(i - 1));
    mods.push_back(m);
  }
  mods.push_back(Mod("leaf.models").from("hub99", "Base").cls("Leaf", {"Base"}));
  mods.push_back(Mod("twig.models").from("hub3", "Base").cls("Twig", {"Base"}));
  StaticIndex index = indexOf(mods);
  ResolveCounts counts = resolveStaticIndex(index);
  // Skips the one direct candidate, core.Base. The hubs define no classes, so they must add
  // nothing, and Leaf is listed once in spite of its many routes.
  EXPECT_EQ(labels(index.modelCandidates, 1), (Names{"leaf.Leaf", "twig.Twig"}));
  EXPECT_EQ(counts.expandedModelCount, 2u);
}

TEST(ModelExpansion, ExpandedModelRecord) {
  StaticIndex index = indexOf({Mod("core.models").model("Base"),
                               Mod("shop.models").from("core.models", "Base").cls("Product", {"Base"})});
  resolveStaticIndex(index);
  ASSERT_EQ(index.modelCandidates.size(), 2u);
  const ModelCandidate& p = index.modelCandidates[1];
  EXPECT_EQ(p.appLabel, "shop");
  EXPECT_EQ(p.objectName, "Product");
  EXPECT_EQ(p.label, "shop.Product");
  EXPECT_EQ(p.module, "shop.models");
  EXPECT_EQ(p.filePath, "/w/shop.models.py");
  EXPECT_EQ(p.line, 0u);
  EXPECT_EQ(p.column, 0u);
  EXPECT_FALSE(p.isAbstract);
  EXPECT_EQ(p.baseClassRefs, Names{"Base"});
  EXPECT_EQ(p.source, RecordSource::Static);
  // The module that holds the class lists it too; the base module is unchanged.
  EXPECT_EQ(labels(index.modules[1].modelCandidates), Names{"shop.Product"});
  EXPECT_EQ(labels(index.modules[0].modelCandidates), Names{"core.Base"});
}

// ---- forward field pass -----------------------------------------------------------------------

struct TargetCase {
  const char* what;
  // Doubles as the expected declaredModelLabel, which keeps the reference exactly as written.
  const char* value;  // nullptr: no reference
  const char* expected;  // nullptr: unresolved
};

TEST(ForwardPass, TargetRules) {
  // Models: shop.Product and shop.Author in shop.models; store.Item (Meta app_label) in
  // inventory.models; two models named Widget in a.models and b.models.
  auto build = [](const char* value) {
    Mod holder("shop.models");
    // Sets up two ways to reach inventory.models: inv is bound to the module itself, while
    // inventory_models is bound to the symbol models of the package inventory, which has to be
    // joined to inventory.models before it can be looked up.
    holder.model("Product").model("Author")
        .import("inventory.models", "inv")
        .from("inventory", "models", "inventory_models")
        .field("shop.Product", "target", "ForeignKey", value ? std::optional<std::string>(value) : std::nullopt);
    // Item has the label store.Item although its module is inventory.models, so a result built
    // from the module path would be wrong. A third Widget sits in shop.extra, next to the
    // declaring module but not in it, and must not count as local.
    return indexOf({holder, Mod("inventory.models").model("Item", "store"), Mod("a.models").model("Widget"),
                    Mod("b.models").model("Widget"), Mod("c.models").model("Gadget"),
                    Mod("shop.extra").model("Widget", "shopx")});
  };
  // Dotted values show the fallbacks. For inv.Item the alias leads to inventory.models, whose Item
  // is labelled store.Item. For a.models.Gadget the module exists but has no Gadget, so the class
  // name alone decides, and c.Gadget is the sole match. nowhere.Widget fails at that last step
  // because several models share the name.
  std::vector<TargetCase> cases = {
      {"self", "self", "shop.Product"},
      {"exact label", "shop.Author", "shop.Author"},
      {"label even without such a module", "store.Item", "store.Item"},
      {"dotted module path gives the label there", "inventory.models.Item", "store.Item"},
      {"module alias", "inv.Item", "store.Item"},
      {"imported submodule alias", "inventory_models.Item", "store.Item"},
      {"unknown module, unique class name", "nowhere.Gadget", "c.Gadget"},
      {"unknown module, ambiguous class name, none local", "nowhere.Widget", nullptr},
      {"dotted module path to an ambiguous name", "b.models.Widget", "b.Widget"},
      {"bare unique name", "Gadget", "c.Gadget"},
      {"bare ambiguous name, none in the declaring module", "Widget", nullptr},
      {"bare unknown name", "Nothing", nullptr},
      {"module known but class not in it, unique elsewhere", "a.models.Gadget", "c.Gadget"},
      {"no reference", nullptr, nullptr},
      {"case matters", "shop.author", nullptr},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    StaticIndex index = build(c.value);
    resolveStaticIndex(index);
    // A resolved target also adds a reverse entry, an unresolved one does not, so the size varies
    // by case. The forward entry comes first either way.
    ASSERT_GE(index.fields.size(), 1u);
    const FieldEntry& f = index.fields[0];
    EXPECT_EQ(f.relationDirection, RelationDirection::Forward);
    // The direction is Forward even when this is absent: an unresolved relation keeps its entry
    // and merely lacks a related model.
    EXPECT_EQ(f.relatedModelLabel, c.expected ? std::optional<std::string>(c.expected) : std::nullopt);
    EXPECT_EQ(f.declaredModelLabel, c.value ? std::optional<std::string>(c.value) : std::nullopt);
  }
}

// Both modules have a Product, so the bare name is ambiguous across the index; the field is
// declared in b.models, which makes b.Product the answer.
TEST(ForwardPass, AmbiguousBareNamePrefersTheDeclaringModule) {
  StaticIndex index = indexOf({Mod("a.models").model("Product"),
                               Mod("b.models").model("Product").model("Order").field("b.Order", "item", "ForeignKey", "Product")});
  resolveStaticIndex(index);
  EXPECT_EQ(index.fields[0].relatedModelLabel, std::optional<std::string>("b.Product"));
}

// shop.Product is no direct candidate, so this holds only if expansion has finished before the
// targets are looked up.
TEST(ForwardPass, TargetsIncludeExpandedModels) {
  StaticIndex index = indexOf({Mod("core.models").model("Base"),
                               Mod("shop.models").from("core.models", "Base").cls("Product", {"Base"}),
                               Mod("blog.models").model("Post").field("blog.Post", "product", "ForeignKey", "shop.models.Product")});
  resolveStaticIndex(index);
  EXPECT_EQ(index.fields[0].relatedModelLabel, std::optional<std::string>("shop.Product"));
}

TEST(ForwardPass, EntryRecordAndOrder) {
  StaticIndex index = indexOf({Mod("shop.models").model("Author").model("Book")
                                   .field("shop.Book", "title", "CharField")
                                   .field("shop.Book", "author", "ForeignKey", "Author", "books", "book")});
  // The placeholder would make four entries if resolving appended to the list instead of
  // rebuilding it.
  index.fields.push_back(FieldEntry{});  // stale entries are replaced
  resolveStaticIndex(index);
  ASSERT_EQ(index.fields.size(), 3u);  // two forward, one reverse
  const FieldEntry& title = index.fields[0];
  EXPECT_EQ(title.name, "title");
  EXPECT_FALSE(title.isRelation);
  // A plain field has no direction at all, which is different from Forward.
  EXPECT_FALSE(title.relationDirection.has_value());
  EXPECT_FALSE(title.relatedModelLabel.has_value());
  EXPECT_EQ(title.source, RecordSource::Static);
  const FieldEntry& author = index.fields[1];
  EXPECT_EQ(author.modelLabel, "shop.Book");
  EXPECT_EQ(author.filePath, "/w/shop.models.py");
  // Second pending field of its module, hence 10 + 1.
  EXPECT_EQ(author.line, 11u);
  EXPECT_EQ(author.column, 4u);
  EXPECT_EQ(author.fieldKind, "ForeignKey");
  EXPECT_EQ(author.relatedModelLabel, std::optional<std::string>("shop.Author"));
  // Keeps the bare name from the source, while relatedModelLabel above holds the full label it
  // resolved to.
  EXPECT_EQ(author.declaredModelLabel, std::optional<std::string>("Author"));
  EXPECT_EQ(author.relatedName, std::optional<std::string>("books"));
  EXPECT_EQ(author.relatedQueryName, std::optional<std::string>("book"));
}

// ---- reverse field pass -----------------------------------------------------------------------

struct ReverseCase {
  const char* what;
  const char* declaringClass;
  const char* kind;
  const char* target;        // reference value
  const char* relatedName;   // nullptr: absent
  // Absent means that the forward entry must stand alone, whether the reverse is hidden or the
  // target is unknown.
  const char* reverseName;   // nullptr: no reverse entry
};

TEST(ReversePass, AccessorNames) {
  // In the row with accents, B becomes b but the bytes of É stay as they are, so ÉtagèreBox gives
  // Étagèrebox_set. A locale-aware or Unicode lowering would break this.
  std::vector<ReverseCase> cases = {
      {"ForeignKey gets _set", "BookShelf", "ForeignKey", "Author", nullptr, "bookshelf_set"},
      {"OneToOneField has no _set", "BookShelf", "OneToOneField", "Author", nullptr, "bookshelf"},
      {"ManyToManyField gets _set", "BookShelf", "ManyToManyField", "Author", nullptr, "bookshelf_set"},
      {"other relation kinds get _set", "BookShelf", "ParentalKey", "Author", nullptr, "bookshelf_set"},
      {"related_name wins", "BookShelf", "ForeignKey", "Author", "books", "books"},
      {"related_name + hides the reverse", "BookShelf", "ForeignKey", "Author", "+", nullptr},
      {"related_name ending in + hides it too", "BookShelf", "ForeignKey", "Author", "shelves+", nullptr},
      {"only ASCII letters are lowered", "ÉtagèreBox", "ForeignKey", "Author", nullptr, "Étagèrebox_set"},
      {"unresolved target gives none", "BookShelf", "ForeignKey", "Missing", nullptr, nullptr},
      {"relation to self", "BookShelf", "ForeignKey", "self", nullptr, "bookshelf_set"},
  };
  for (const ReverseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string label = std::string("lib.") + c.declaringClass;
    Mod mod("lib.models");
    // Author lives in the same module, so the bare target resolves. The query name q is passed in
    // each case to check that it reaches the reverse entry.
    mod.model("Author").model(c.declaringClass)
        .field(label, "rel", c.kind, std::string(c.target),
               c.relatedName ? std::optional<std::string>(c.relatedName) : std::nullopt, "q");
    StaticIndex index = indexOf({mod});
    resolveStaticIndex(index);
    if (!c.reverseName) {
      EXPECT_EQ(index.fields.size(), 1u);
      continue;
    }
    ASSERT_EQ(index.fields.size(), 2u);
    const FieldEntry& r = index.fields[1];
    // In a self relation the declaring model is also the target, so the reverse entry belongs to
    // that same model.
    std::string target = std::string(c.target) == "self" ? label : "lib.Author";
    EXPECT_EQ(r.name, c.reverseName);
    EXPECT_EQ(r.modelLabel, target);
    EXPECT_EQ(r.fieldKind, std::string("reverse_") + c.kind);
    EXPECT_EQ(r.relationDirection, RelationDirection::Reverse);
    EXPECT_EQ(r.relatedModelLabel, std::optional<std::string>(label));
    // On a reverse entry both labels name the declaring model in full; the text written in the
    // source, such as self, is not carried over.
    EXPECT_EQ(r.declaredModelLabel, std::optional<std::string>(label));
    // Stays absent when the accessor name was derived: bookshelf_set appears as the name but not
    // as a related name.
    EXPECT_EQ(r.relatedName, c.relatedName ? std::optional<std::string>(c.relatedName) : std::nullopt);
    EXPECT_EQ(r.relatedQueryName, std::optional<std::string>("q"));
    EXPECT_TRUE(r.isRelation);
    EXPECT_EQ(r.source, RecordSource::Static);
    EXPECT_EQ(r.line, 10u);
  }
}

TEST(ReversePass, DeclaringLabelMustBeAModel) {
  // The pending field claims a label no candidate has (say, an app_label the visitor could
  // not see): forward entry only.
  StaticIndex index = indexOf({Mod("lib.models").model("Author").field("other.Ghost", "a", "ForeignKey", "Author")});
  resolveStaticIndex(index);
  ASSERT_EQ(index.fields.size(), 1u);
  // The target resolves all the same; an unknown declaring model suppresses the reverse entry but
  // not the forward one.
  EXPECT_EQ(index.fields[0].relatedModelLabel, std::optional<std::string>("lib.Author"));
}

TEST(ReversePass, ReverseEntriesFollowForwardOrder) {
  StaticIndex index = indexOf({Mod("lib.models").model("A").model("B")
                                   .field("lib.B", "x", "ForeignKey", "A", "xs")
                                   .field("lib.B", "plain", "IntegerField")
                                   .field("lib.A", "y", "ForeignKey", "B", "ys")
                                   .field("lib.B", "z", "OneToOneField", "A")});
  resolveStaticIndex(index);
  Names names;
  for (const FieldEntry& f : index.fields) names.push_back(f.modelLabel + ":" + f.name);
  // The four forward entries come first in declaration order, then the reverse ones in the order
  // of their declarations: x gives xs on A, plain gives none, y gives ys on B, and z, a
  // OneToOneField without a related name, gives b on A. Entries are not grouped by model.
  EXPECT_EQ(names, (Names{"lib.B:x", "lib.B:plain", "lib.A:y", "lib.B:z", "lib.A:xs", "lib.B:ys", "lib.A:b"}));
}

}  // namespace
}  // namespace ormsight
