#include "static_index/export_origins.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "static_index/module_lookup.h"
#include "static_index/static_index_builder.h"

namespace ormsight {
namespace {

namespace fs = std::filesystem;

const std::string kRoot = std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/export_origins";

// The fixture workspace through the real pipeline: walk, parse, gather.
const std::vector<ModuleFacts>& fixtureModules() {
  static const std::vector<ModuleFacts> modules = [] {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot)) {
      if (entry.is_regular_file() && entry.path().extension() == ".py") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return buildStaticIndex(kRoot, files).modules;
  }();
  return modules;
}

ModuleListRef fixture() { return ModuleListRef{fixtureModules(), 1}; }

std::optional<std::string> file(const char* rel) {
  if (!rel) return std::nullopt;
  return kRoot + "/" + rel;
}

struct Expected {
  const char* module;
  const char* symbol;
  const char* kind;
  const char* originModule;  // null: absent
  const char* originSymbol;  // null: absent
  const char* originFile;    // relative to the fixture root; null: no position
  uint32_t line;
  uint32_t column;
  std::vector<std::string> via;
};

void expectOrigin(const ExportOrigin& o, const Expected& e) {
  SCOPED_TRACE(std::string(e.module) + " :: " + e.symbol);
  EXPECT_EQ(o.requestedModule, e.module);
  EXPECT_EQ(o.symbol, e.symbol);
  EXPECT_EQ(o.resolutionKind, e.kind);
  EXPECT_EQ(o.resolved, std::string(e.kind) != "unresolved");
  EXPECT_EQ(o.originModule, e.originModule ? std::optional<std::string>(e.originModule) : std::nullopt);
  EXPECT_EQ(o.originSymbol, e.originSymbol ? std::optional<std::string>(e.originSymbol) : std::nullopt);
  EXPECT_EQ(o.originFilePath, file(e.originFile));
  EXPECT_EQ(o.originLine, e.originFile ? std::optional<uint32_t>(e.line) : std::nullopt);
  EXPECT_EQ(o.originColumn, e.originFile ? std::optional<uint32_t>(e.column) : std::nullopt);
  EXPECT_EQ(o.viaModules, e.via);
}

TEST(ExportOrigins, FixtureWorkspaceParses) {
  // Every fixture file must reach the index, or the cases below test less than they claim.
  EXPECT_EQ(fixtureModules().size(), 11u);
  EXPECT_NE(findModuleFacts(fixtureModules(), "chain"), nullptr);
}

TEST(ExportOrigins, AnswersOverTheFixtureWorkspace) {
  const std::vector<Expected> cases = {
      // star import of a from-import: the origin is the class, via every module passed
      {"chain.c", "X", "star_import", "chain.a", "X", "chain/a.py", 4, 0, {"chain.c", "chain.b", "chain.a"}},
      {"chain.b", "X", "imported", "chain.a", "X", "chain/a.py", 4, 0, {"chain.b", "chain.a"}},
      {"chain.a", "X", "defined", "chain.a", "X", "chain/a.py", 4, 0, {"chain.a"}},
      // an assignment has no definition position: the module file stands for it
      {"chain.a", "CONST", "defined", "chain.a", "CONST", "chain/a.py", 1, 1, {"chain.a"}},
      // a private name is not exported and is answered directly
      {"chain.a", "_cache_key", "direct_defined", "chain.a", "_cache_key", "chain/a.py", 12, 0, {"chain.a"}},
      // relative imports inside a package init go through the absolute module name
      {"chain", "AliasX", "imported", "chain.a", "X", "chain/a.py", 4, 0, {"chain", "chain.a"}},
      {"chain", "c", "imported_fallback", "chain", "c", nullptr, 0, 0, {"chain", "chain"}},
      // modules outside the workspace
      {"ext", "models", "imported_fallback", "django.db", "models", nullptr, 0, 0, {"ext", "django.db"}},
      {"ext", "os", "module_import", "os", nullptr, nullptr, 0, 0, {"ext", "os"}},
      {"ospath", "os", "imported_fallback", "os.path", "path", nullptr, 0, 0, {"ospath", "os.path"}},
      // __all__ decides what the table holds; the rest is resolved directly
      {"restricted", "A", "defined", "restricted", "A", "restricted.py", 7, 0, {"restricted"}},
      {"restricted", "B", "direct_defined", "restricted", "B", "restricted.py", 11, 0, {"restricted"}},
      {"restricted", "_cache_key", "direct_defined", "restricted", "_cache_key", "restricted.py", 1, 1, {"restricted"}},
      // import aliases are names the module defines: left out of the table, they are
      // answered as definitions at the module file, not followed
      {"restricted", "X", "direct_defined", "restricted", "X", "restricted.py", 1, 1, {"restricted"}},
      {"restricted", "os", "direct_defined", "restricted", "os", "restricted.py", 1, 1, {"restricted"}},
      // imports override definitions whatever their order, later bindings override earlier
      // ones, and a star import never overrides
      {"overrides", "X", "imported", "chain.a", "X", "chain/a.py", 4, 0, {"overrides", "chain.a"}},
      {"overrides", "helper", "defined", "overrides", "helper", "overrides.py", 9, 0, {"overrides"}},
      {"overrides", "helper2", "imported", "chain.a", "helper", "chain/a.py", 8, 0, {"overrides", "chain.a"}},
      {"overrides", "CONST", "star_import", "chain.a", "CONST", "chain/a.py", 1, 1, {"overrides", "chain.a"}},
      // star imports in a cycle terminate
      {"cyc.a", "Missing", "unresolved", nullptr, nullptr, nullptr, 0, 0, {"cyc.a"}},
      {"nowhere", "X", "unresolved", nullptr, nullptr, nullptr, 0, 0, {"nowhere"}},
  };
  // Once against a cold cache per question, once against a cache warmed by all of them.
  ExportTableCache warm;
  for (const Expected& e : cases) {
    ExportTableCache cold;
    expectOrigin(resolveExportOrigin(fixture(), e.module, e.symbol, cold), e);
    expectOrigin(resolveExportOrigin(fixture(), e.module, e.symbol, warm), e);
  }
  for (const Expected& e : cases) expectOrigin(resolveExportOrigin(fixture(), e.module, e.symbol, warm), e);
}

TEST(ExportOrigins, KindDependsOnWhichCycleMemberWasAskedFirst) {
  // Asked first, a module's table sees the other one whole; the other one's table, built
  // inside it, saw the first as a cycle, so a name reaching it only through that cycle is
  // answered directly afterwards.
  {
    ExportTableCache cache;
    EXPECT_EQ(resolveExportOrigin(fixture(), "cyc.a", "OnlyB", cache).resolutionKind, "star_import");
    ExportOrigin later = resolveExportOrigin(fixture(), "cyc.b", "OnlyA", cache);
    EXPECT_EQ(later.resolutionKind, "direct_star_import");
    EXPECT_EQ(later.viaModules, (std::vector<std::string>{"cyc.b", "cyc.a"}));
    EXPECT_EQ(later.originFilePath, file("cyc/a.py"));
  }
  {
    ExportTableCache cache;
    EXPECT_EQ(resolveExportOrigin(fixture(), "cyc.b", "OnlyA", cache).resolutionKind, "star_import");
    ExportOrigin later = resolveExportOrigin(fixture(), "cyc.a", "OnlyB", cache);
    EXPECT_EQ(later.resolutionKind, "direct_star_import");
    EXPECT_EQ(later.viaModules, (std::vector<std::string>{"cyc.a", "cyc.b"}));
  }
}

TEST(ExportOrigins, JsonForm) {
  ExportTableCache cache;
  EXPECT_EQ(resolveExportOriginJson(fixture(), "chain.c", "X", cache),
            "{\"requestedModule\":\"chain.c\",\"symbol\":\"X\",\"resolved\":true,\"originModule\":\"chain.a\","
            "\"originSymbol\":\"X\",\"originFilePath\":\"" + *file("chain/a.py") +
                "\",\"originLine\":4,\"originColumn\":0,\"viaModules\":[\"chain.c\",\"chain.b\",\"chain.a\"],"
                "\"resolutionKind\":\"star_import\"}");
  EXPECT_EQ(resolveExportOriginJson(fixture(), "cyc.a", "Missing", cache),
            "{\"requestedModule\":\"cyc.a\",\"symbol\":\"Missing\",\"resolved\":false,\"originModule\":null,"
            "\"originSymbol\":null,\"originFilePath\":null,\"originLine\":null,\"originColumn\":null,"
            "\"viaModules\":[\"cyc.a\"],\"resolutionKind\":\"unresolved\"}");
  const std::vector<ModuleFacts> none;
  EXPECT_EQ(resolveExportOriginJson(ModuleListRef{none, 2}, "chain.c", "X", cache), "null");
}

TEST(ModuleLookupQuery, FindsModulesAndPackages) {
  ExportTableCache cache;
  EXPECT_EQ(resolveModuleJson(fixture(), "chain", cache),
            "{\"requestedModule\":\"chain\",\"resolved\":true,\"filePath\":\"" + *file("chain/__init__.py") +
                "\",\"line\":1,\"column\":1}");
  EXPECT_EQ(resolveModuleJson(fixture(), "chain.a", cache),
            "{\"requestedModule\":\"chain.a\",\"resolved\":true,\"filePath\":\"" + *file("chain/a.py") +
                "\",\"line\":1,\"column\":1}");
  // Names match exactly: no prefix, no case folding.
  for (const char* missing : {"chain.", "Chain", "chain.a.X", ""}) {
    EXPECT_EQ(resolveModuleJson(fixture(), missing, cache),
              "{\"requestedModule\":\"" + std::string(missing) +
                  "\",\"resolved\":false,\"filePath\":null,\"line\":null,\"column\":null}");
  }
  const std::vector<ModuleFacts> none;
  EXPECT_EQ(resolveModuleJson(ModuleListRef{none, 3}, "chain", cache), "null");
}

// ---- hand-made facts for what the visitor cannot produce or what the fixture cannot show ----

ModuleFacts module(std::string name, std::vector<std::string> defined = {},
                   std::vector<ImportBinding> imports = {},
                   std::optional<std::vector<std::string>> all = std::nullopt) {
  ModuleFacts m;
  m.moduleName = name;
  m.filePath = "/w/" + name + ".py";
  std::sort(defined.begin(), defined.end());
  for (const std::string& d : defined) {
    m.symbolDefinitions.push_back(SymbolDefinition{d, SymbolLocation{10, 4}});
  }
  m.definedSymbols = std::move(defined);
  m.importBindings = std::move(imports);
  m.explicitAll = std::move(all);
  return m;
}

ImportBinding from(std::string module, std::string symbol, std::string alias = "") {
  if (alias.empty()) alias = symbol;
  return ImportBinding{std::move(module), std::move(symbol), std::move(alias), false};
}
ImportBinding star(std::string module) { return ImportBinding{std::move(module), std::nullopt, "*", true}; }

TEST(ExportOrigins, DirectImportedFallbackWhenTheSourceOnlyHasADefinition) {
  // Facts from elsewhere may carry a definition that is not among the defined names; the
  // direct walk then falls back to that definition.
  std::vector<ModuleFacts> mods = {module("m", {}, {from("src", "f")}, std::vector<std::string>{}),
                                   module("src")};
  mods[1].symbolDefinitions.push_back(SymbolDefinition{"f", SymbolLocation{3, 2}});
  mods[1].symbolDefinitions.push_back(SymbolDefinition{"f", SymbolLocation{9, 4}});  // the first one counts
  ExportTableCache cache;
  ExportOrigin o = resolveExportOrigin(ModuleListRef{mods, 1}, "m", "f", cache);
  EXPECT_EQ(o.resolutionKind, "direct_imported_fallback");
  EXPECT_EQ(o.originModule, "src");
  EXPECT_EQ(o.originSymbol, "f");
  EXPECT_EQ(o.originLine, 3u);
  EXPECT_EQ(o.viaModules, (std::vector<std::string>{"m", "src"}));
  // In the table, the same from-import (without __all__) is a fallback with that position.
  mods[0].explicitAll.reset();
  ExportTableCache fresh;
  o = resolveExportOrigin(ModuleListRef{mods, 2}, "m", "f", fresh);
  EXPECT_EQ(o.resolutionKind, "imported_fallback");
  EXPECT_EQ(o.originLine, 3u);
  EXPECT_EQ(o.originColumn, 2u);
}

TEST(ExportOrigins, DirectResolutionFollowsBindingsNotAmongTheDefinedNames) {
  // Facts from elsewhere need not list import aliases among the defined names; direct
  // resolution then follows the bindings themselves. `m` exports nothing (empty __all__).
  ImportBinding plain{"pkg.sub", std::nullopt, "sub", false};
  std::vector<ModuleFacts> mods = {
      module("m", {}, {plain, from("src", "f", "g"), from("src", "missing"), star("stars"), from("loop", "h")},
             std::vector<std::string>{}),
      module("src", {"f"}),
      module("pkg.sub"),
      module("stars", {"Starred"}),
      module("loop", {}, {from("m", "h")}),
  };
  struct Case {
    const char* symbol;
    const char* kind;
    const char* originModule;
    std::vector<std::string> via;
  };
  const std::vector<Case> cases = {
      {"sub", "direct_module_import", "pkg.sub", {"m", "pkg.sub"}},
      {"g", "direct_imported", "src", {"m", "src"}},
      {"Starred", "direct_star_import", "stars", {"m", "stars"}},
      // src neither defines nor binds `missing`; the loop m -> loop -> m is cut by the path
      {"missing", "unresolved", nullptr, {"m"}},
      {"h", "unresolved", nullptr, {"m"}},
  };
  ExportTableCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    ExportOrigin o = resolveExportOrigin(ModuleListRef{mods, 1}, "m", c.symbol, cache);
    EXPECT_EQ(o.resolutionKind, c.kind);
    EXPECT_EQ(o.originModule, c.originModule ? std::optional<std::string>(c.originModule) : std::nullopt);
    EXPECT_EQ(o.viaModules, c.via);
  }
  ExportOrigin sub = resolveExportOrigin(ModuleListRef{mods, 1}, "m", "sub", cache);
  EXPECT_EQ(sub.originFilePath, "/w/pkg.sub.py");
  EXPECT_EQ(sub.originSymbol, std::nullopt);
  ExportOrigin g = resolveExportOrigin(ModuleListRef{mods, 1}, "m", "g", cache);
  EXPECT_EQ(g.symbol, "g");
  EXPECT_EQ(g.originSymbol, "f");
  EXPECT_EQ(g.originLine, 10u);
}

TEST(ExportOrigins, TableOverrideRules) {
  // The first star import that has a name wins; explicit imports replace star entries and
  // definitions whichever comes first; private names never arrive through a star.
  std::vector<ModuleFacts> mods = {
      module("m", {"D", "Q"},
             {from("src", "Q"), star("s1"), star("s2"), from("src", "P"), star("s3"), from("src", "D")}),
      module("s1", {"N"}),
      module("s2", {"N", "P", "Only2"}),
      module("s3", {"Q", "_hidden", "D"}),
      module("src", {"D", "P", "Q"}),
  };
  ExportTableCache cache;
  std::vector<std::pair<std::string, std::string>> got;
  for (const ExportOrigin& o : exportTableOf(ModuleListRef{mods, 1}, "m", cache)) {
    got.emplace_back(o.symbol, o.resolutionKind + " " + *o.originModule);
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"D", "imported src"}, {"N", "star_import s1"}, {"Only2", "star_import s2"},
      {"P", "imported src"}, {"Q", "imported src"},
  };
  EXPECT_EQ(got, want);
  // The fixture module that mixes all of them, through the parser.
  got.clear();
  for (const ExportOrigin& o : exportTableOf(fixture(), "overrides", cache)) {
    got.emplace_back(o.symbol, o.resolutionKind + " " + *o.originModule);
  }
  const std::vector<std::pair<std::string, std::string>> wantFixture = {
      {"CONST", "star_import chain.a"}, {"X", "imported chain.a"}, {"helper", "defined overrides"},
      {"helper2", "imported chain.a"},
  };
  EXPECT_EQ(got, wantFixture);
}

TEST(ExportOrigins, DerivedPathsNeverRepeatTheRequestedModule) {
  // y star-imports x, which imports N back from y. Building y builds x, which sees y as a
  // cycle (fallback via [x, y]); y's star entry must read [y, x], not [y, x, y].
  std::vector<ModuleFacts> mods = {module("y", {}, {star("x")}), module("x", {}, {from("y", "N")})};
  ExportTableCache cache;
  ExportOrigin o = resolveExportOrigin(ModuleListRef{mods, 1}, "y", "N", cache);
  EXPECT_EQ(o.resolutionKind, "star_import");
  EXPECT_EQ(o.originModule, "y");
  EXPECT_EQ(o.viaModules, (std::vector<std::string>{"y", "x"}));
}

TEST(ExportOrigins, FirstModuleOfANameWins) {
  std::vector<ModuleFacts> mods = {module("dup", {"First"}), module("dup", {"Second"})};
  ExportTableCache cache;
  EXPECT_EQ(resolveExportOrigin(ModuleListRef{mods, 1}, "dup", "First", cache).resolutionKind, "defined");
  EXPECT_EQ(resolveExportOrigin(ModuleListRef{mods, 1}, "dup", "Second", cache).resolutionKind, "unresolved");
}

// Runs `fn` on a thread with a small stack, as a worker thread of the host may have.
template <typename Fn>
void onSmallStack(Fn fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<Fn*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ExportOrigins, LongImportChainsDoNotExhaustTheStack) {
  // m0 -> m1 -> ... each re-exporting X by a from-import, and the same chain hidden from the
  // tables by an empty __all__ so that direct resolution walks it too. Building, answering
  // and freeing the tables all happen on a 256 KiB stack.
  const int n = 3000;
  std::vector<ModuleFacts> shown, hidden;
  for (int i = 0; i < n; ++i) {
    const std::string next = "m" + std::to_string(i + 1);
    shown.push_back(module("m" + std::to_string(i), {}, {from(next, "X")}));
    hidden.push_back(module("m" + std::to_string(i), {}, {from(next, "X")}, std::vector<std::string>{}));
  }
  shown.push_back(module("m" + std::to_string(n), {"X"}));
  hidden.push_back(module("m" + std::to_string(n), {"X"}));

  std::optional<ExportOrigin> viaTables, viaDirect;
  onSmallStack([&] {
    ExportTableCache a;
    viaTables = resolveExportOrigin(ModuleListRef{shown, 1}, "m0", "X", a);
    ExportTableCache b;
    viaDirect = resolveExportOrigin(ModuleListRef{hidden, 2}, "m0", "X", b);
  });
  ASSERT_TRUE(viaTables && viaDirect);
  EXPECT_EQ(viaTables->resolutionKind, "imported");
  EXPECT_EQ(viaTables->originModule, "m" + std::to_string(n));
  EXPECT_EQ(viaTables->viaModules.size(), static_cast<size_t>(n + 1));
  EXPECT_EQ(viaDirect->resolutionKind, "direct_imported");
  EXPECT_EQ(viaDirect->originModule, "m" + std::to_string(n));
  EXPECT_EQ(viaDirect->viaModules.size(), static_cast<size_t>(n + 1));
}

TEST(ExportTableCacheTest, TablesBelongToOneModuleList) {
  std::vector<ModuleFacts> first = {module("m", {"Old"})};
  std::vector<ModuleFacts> second = {module("m", {"New"})};
  ExportTableCache cache;
  EXPECT_EQ(resolveExportOrigin(ModuleListRef{first, 1}, "m", "Old", cache).resolutionKind, "defined");
  EXPECT_EQ(cache.tableCount(), 1u);
  // A new generation never sees the tables of the old one, and they are dropped.
  EXPECT_EQ(resolveExportOrigin(ModuleListRef{second, 2}, "m", "Old", cache).resolutionKind, "unresolved");
  EXPECT_EQ(resolveExportOrigin(ModuleListRef{second, 2}, "m", "New", cache).resolutionKind, "defined");
  EXPECT_EQ(cache.tableCount(), 1u);
  // A list changed in place under the same generation (the on-demand merge) is another list
  // too, even if nobody cleared the cache.
  second.push_back(module("other"));
  second[0] = module("m", {"Merged"});
  EXPECT_EQ(resolveExportOrigin(ModuleListRef{second, 2}, "m", "Merged", cache).resolutionKind, "defined");
  cache.clear();
  EXPECT_EQ(cache.tableCount(), 0u);
}

TEST(ExportTableCacheTest, PoisonedCacheIsBypassed) {
  ExportTableCache clean, poisoned;
  poisoned.poison();
  for (const char* q : {"chain.c", "overrides", "cyc.a"}) {
    for (const char* s : {"X", "CONST", "OnlyB"}) {
      EXPECT_EQ(exportOriginJson(resolveExportOrigin(fixture(), q, s, poisoned)),
                exportOriginJson(resolveExportOrigin(fixture(), q, s, clean)));
    }
  }
  EXPECT_GT(clean.tableCount(), 0u);
  EXPECT_EQ(poisoned.tableCount(), 0u);
}

TEST(ExportTableCacheTest, ConcurrentQueriesAndClearsAgree) {
  // Queries share one cache while another thread keeps emptying it; answers that do not
  // depend on question order (no cycles involved) must equal the serial ones.
  const std::vector<std::pair<const char*, const char*>> questions = {
      {"chain.c", "X"}, {"chain", "c"}, {"chain", "AliasX"}, {"overrides", "CONST"}, {"overrides", "X"},
      {"restricted", "B"}, {"ext", "models"}, {"chain.a", "_cache_key"}, {"nowhere", "X"}};
  std::vector<std::string> serial;
  for (const auto& [m, s] : questions) {
    ExportTableCache fresh;
    serial.push_back(resolveExportOriginJson(fixture(), m, s, fresh));
  }
  ExportTableCache shared;
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        for (size_t i = 0; i < questions.size(); ++i) {
          size_t q = (i + t + round) % questions.size();
          if (resolveExportOriginJson(fixture(), questions[q].first, questions[q].second, shared) != serial[q]) {
            ++mismatches;
          }
        }
      }
    });
  }
  std::thread clearer([&] {
    while (!stop.load()) {
      shared.clear();
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  stop = true;
  clearer.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace ormsight
