#include "discovery/source_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "discovery/fingerprint.h"
#include "discovery/module_name.h"
#include "discovery/path_components.h"
#include "temp_tree.h"

namespace ormsight {
namespace {

using testing::TempTree;

std::vector<std::string> relativePaths(const SourceSnapshot& s) {
  std::vector<std::string> out;
  for (const SourceEntry& e : s.entries) out.push_back(e.relativePath);
  return out;
}

TEST(SourceSnapshot, SkipRulesAndOrder) {
  TempTree t;
  for (const char* listed : {"a/b.py", "a/c/d.py", "a-b.py", "pkg/output/x.py", "pkg/Build/x.py", "pkg/.settings.py",
                             "pkg/..py", "pkg/.\xff/x.py", "pkg/a.b.py"}) {
    t.file(listed);
  }
  for (const char* hidden : {"pkg/.cache/x.py", "pkg/node_modules/x.py", "pkg/__pycache__/x.py", "pkg/out/x.py",
                             "pkg/.hidden/x.py", "pkg/build/x.py", "pkg/venv/x.py", "pkg/dist/x.py", "pkg/.venv/x.py",
                             "pkg/models.pyi", "pkg/MODELS.PY", "pkg/models.py~", "pkg/.py", "pkg/readme.txt"}) {
    t.file(hidden);
  }
  SourceSnapshot s = takeSourceSnapshot(t.root(), {});
  std::vector<std::string> expected = {"a/b.py",        "a/c/d.py",   "a-b.py",          "pkg/..py",
                                       "pkg/.settings.py", "pkg/.\xEF\xBF\xBD/x.py", "pkg/Build/x.py", "pkg/a.b.py",
                                       "pkg/output/x.py"};
  // The directory named ".\xff" is not valid UTF-8, so the hidden rule does not prune it; it
  // sorts by its raw bytes and its name reaches the relative path as U+FFFD.
  EXPECT_EQ(s.root, t.root());
  EXPECT_EQ(relativePaths(s), expected);
}

// The rebuild's file list is the snapshot's, joined back onto the root: the same files in
// the same order, a name that is not valid UTF-8 included (as its U+FFFD text), for roots
// spelled in the ways a caller may spell them.
TEST(SourceSnapshot, RebuildPathsAreTheSnapshotsJoinedOntoTheRoot) {
  TempTree t;
  for (const char* f : {"a/b.py", "a/c/d.py", "a-b.py", "pkg/.\xff/x.py", "pkg/__pycache__/x.py", "z.py"}) t.file(f);
  t.symlink(t.path("a"), "linked");
  for (const std::string& root : {t.root(), t.root() + "/", t.root() + "//a/../a/.", t.path("linked")}) {
    SCOPED_TRACE(root);
    std::vector<std::string> expected;
    for (const SourceEntry& e : takeSourceSnapshot(root, {}).entries) expected.push_back(joinRootPath(root, e.relativePath));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(snapshotSourcePaths(root), expected);
  }
}

// The walk holds one descriptor per directory on its path only up to a depth; below that it
// opens by full path. Both sides of the change keep the order and find everything.
TEST(SourceSnapshot, DeepTreesAreWalkedCompletely) {
  TempTree t;
  std::string dir;
  for (int depth = 0; depth < 70; ++depth) {
    dir += "d/";
    t.file(dir + "a.py");
    t.file(dir + "z.py");
  }
  // Order by components: at each level a.py, then the deeper d/, then z.py.
  std::vector<std::string> got = relativePaths(takeSourceSnapshot(t.root(), {}));
  ASSERT_EQ(got.size(), 140u);
  for (size_t k = 1; k < got.size(); ++k) EXPECT_LT(comparePathComponents(got[k - 1], got[k]), 0) << got[k];
  EXPECT_EQ(got.front(), "d/a.py");
  EXPECT_EQ(got.back(), "d/z.py");
  EXPECT_EQ(got[69], dir + "a.py");
}

// The top of the tree is listed by the caller and the subtrees below it are walked on the
// pool, then stitched back together: with few and with very many directories per level, files
// beside the directories whose names sort around them, and pruned directories in between,
// the list is every wanted file once, in path-component order.
TEST(SourceSnapshot, SharedOutSubtreesComeBackInOrder) {
  for (int width : {3, 70}) {
    SCOPED_TRACE(width);
    TempTree t;
    std::vector<std::string> expected;
    auto add = [&](const std::string& rel) {
      t.file(rel);
      expected.push_back(t.root() + "/" + rel);
    };
    for (int i = 0; i < width; ++i) {
      const std::string d = "d" + std::to_string(100 + i);
      add(d + ".py");
      add(d + "-x.py");
      add(d + "/m.py");
      add(d + "/sub/deeper/n.py");
      add(d + "/sub/z.py");
      t.file(d + "/__pycache__/skipped.py");
      t.file(d + "/sub/readme.txt");
    }
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return comparePathComponents(a, b) < 0; });
    EXPECT_EQ(collectPythonFiles(t.root()), expected);
  }
}

TEST(SourceSnapshot, RootNamedLikeASkippedDirectoryIsStillWalked) {
  TempTree t;
  t.file(".venv/m.py");
  t.file("build/n.py");
  EXPECT_EQ(collectPythonFiles(t.path(".venv")), std::vector<std::string>{t.path(".venv") + "/m.py"});
  EXPECT_EQ(relativePaths(takeSourceSnapshot(t.path("build"), {})), std::vector<std::string>{"n.py"});
}

TEST(SourceSnapshot, SymbolicLinksBelowTheRootAreNotFollowed) {
  TempTree t;
  t.file("real/models.py");
  t.file("elsewhere/lib/util.py");
  t.symlink(t.path("real/models.py"), "ws/link.py");
  t.symlink(t.path("elsewhere/lib"), "ws/linked_dir");
  t.symlink(t.path("ws"), "ws/loop");  // a loop back to the root
  t.symlink(t.path("missing.py"), "ws/dangling.py");
  t.file("ws/own.py");
  EXPECT_EQ(relativePaths(takeSourceSnapshot(t.path("ws"), {})), std::vector<std::string>{"own.py"});
  // A root that is itself a link to a directory is followed.
  t.symlink(t.path("elsewhere"), "root_link");
  EXPECT_EQ(relativePaths(takeSourceSnapshot(t.path("root_link"), {})), std::vector<std::string>{"lib/util.py"});
}

TEST(SourceSnapshot, MissingRootAndFileRootGiveNothing) {
  TempTree t;
  t.file("only.py");
  SourceSnapshot missing = takeSourceSnapshot(t.path("nope"), {});
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_TRUE(missing.directoryFingerprints.empty());
  EXPECT_EQ(missing.fingerprint, kEmptyInputDigest);
  EXPECT_TRUE(takeSourceSnapshot("", {}).entries.empty());
  // A NUL byte names no path: the walk must not open the text before it (here the tree's
  // root, which does hold a source) and descend by names that cannot be opened.
  t.file("sub/inner.py");
  EXPECT_TRUE(collectPythonFiles(t.root() + std::string("\0/x", 3)).empty());
  EXPECT_TRUE(snapshotSourcePaths(t.root() + std::string("\0", 1)).empty());
}

TEST(SourceSnapshot, ExtraRoots) {
  TempTree t;
  t.file("ws/app/models.py");
  t.file("ws/lib/inner.py");
  t.file("outside/ext.py");
  t.file("afile.py");
  SourceSnapshot s = takeSourceSnapshot(
      t.path("ws"), {t.path("ws") + "/", t.path("ws/lib"), t.path("afile.py"), t.path("missing"), t.path("outside")});
  // The root itself (with a trailing slash), a file and a missing path are ignored; the
  // extra root inside the workspace adds no duplicates; the one outside keeps its full path.
  EXPECT_EQ(relativePaths(s), (std::vector<std::string>{t.path("outside/ext.py"), "app/models.py", "lib/inner.py"}));
  for (const SourceEntry& e : s.entries) {
    EXPECT_EQ(e.fingerprint, fileFingerprint(e.relativePath, e.size, e.mtimeNs)) << e.relativePath;
  }
  // Only workspace files reach the workspace fingerprint.
  SourceSnapshot plain = takeSourceSnapshot(t.path("ws"), {});
  EXPECT_EQ(s.fingerprint, plain.fingerprint);
}

TEST(SourceSnapshot, MetadataAndFingerprints) {
  TempTree t;
  t.file("blog/models.py", std::string(120, 'x'));
  t.setMtime("blog/models.py", 1500, 42);
  t.file("old.py", "");
  t.setMtime("old.py", -2, 500000000);  // before 1970
  SourceSnapshot s = takeSourceSnapshot(t.root(), {});
  ASSERT_EQ(s.entries.size(), 2u);
  const SourceEntry& models = s.entries[0];
  EXPECT_EQ(models.relativePath, "blog/models.py");
  EXPECT_EQ(models.size, 120u);
  EXPECT_EQ(formatMtimeNs(models.mtimeNs), "1500000000042");
  EXPECT_EQ(models.fingerprint, fileFingerprint("blog/models.py", 120, 1500000000042));
  EXPECT_EQ(formatMtimeNs(s.entries[1].mtimeNs), "-1500000000");
  ASSERT_EQ(s.directoryFingerprints.size(), 2u);
  EXPECT_EQ(s.directoryFingerprints[0].first, "");
  EXPECT_EQ(s.directoryFingerprints[1].first, "blog");
  EXPECT_EQ(s.fingerprint, s.directoryFingerprints[0].second);
}

TEST(SourceSnapshot, TouchingANestedFileChangesTheWorkspaceFingerprint) {
  TempTree t;
  t.file("blog/models.py");
  t.file("blog/api/views.py");
  t.file("manage.py");
  t.setMtime("blog/api/views.py", 1000, 0);
  SourceSnapshot before = takeSourceSnapshot(t.root(), {});
  t.setMtime("blog/api/views.py", 1000, 1);
  SourceSnapshot after = takeSourceSnapshot(t.root(), {});
  EXPECT_NE(before.fingerprint, after.fingerprint);
  ASSERT_EQ(before.directoryFingerprints.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(before.directoryFingerprints[i].second, after.directoryFingerprints[i].second);
  EXPECT_EQ(before.entries[2].fingerprint, after.entries[2].fingerprint);  // manage.py untouched
}

// Files and directories appearing and vanishing during the walk and the metadata reads are
// skipped or listed, never half-described: every listed entry is consistent and in order.
TEST(SourceSnapshot, ChurningTreeGivesConsistentSnapshots) {
  TempTree t;
  for (int i = 0; i < 40; ++i) t.file("stable/s" + std::to_string(i) + ".py");
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int round = 0; !stop.load(); ++round) {
      const std::string dir = "churn/d" + std::to_string(round % 5);
      for (int i = 0; i < 20; ++i) t.file(dir + "/f" + std::to_string(i) + ".py");
      std::error_code ec;
      std::filesystem::remove_all(t.path(dir), ec);
    }
  });
  for (int i = 0; i < 30; ++i) {
    SourceSnapshot s = takeSourceSnapshot(t.root(), {});
    size_t stable = 0;
    for (size_t k = 0; k < s.entries.size(); ++k) {
      const SourceEntry& e = s.entries[k];
      EXPECT_EQ(e.fingerprint, fileFingerprint(e.relativePath, e.size, e.mtimeNs));
      if (k > 0) {
        EXPECT_LT(comparePathComponents(s.entries[k - 1].relativePath, e.relativePath), 0);
      }
      stable += e.relativePath.rfind("stable/", 0) == 0;
    }
    EXPECT_EQ(stable, 40u);
  }
  stop = true;
  churn.join();
}

TEST(SourceSnapshot, UnreadableDirectoryIsSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not restrict root";
  TempTree t;
  t.file("locked/x.py");
  t.file("open.py");
  chmod(t.path("locked").c_str(), 0);
  SourceSnapshot s = takeSourceSnapshot(t.root(), {});
  chmod(t.path("locked").c_str(), 0755);
  EXPECT_EQ(relativePaths(s), std::vector<std::string>{"open.py"});
}

TEST(SourceSnapshot, FifosAndOtherSpecialFilesAreNotSources) {
  TempTree t;
  t.file("ok.py");
  ASSERT_EQ(mkfifo(t.path("pipe.py").c_str(), 0644), 0);
  EXPECT_EQ(relativePaths(takeSourceSnapshot(t.root(), {})), std::vector<std::string>{"ok.py"});
}

}  // namespace
}  // namespace ormsight
