// The installed apps read statically, compared with what Django itself registers for the same
// project, and the fallbacks where no settings can be read.
#include "django/app_registry.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "django_oracle.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/source_snapshot.h"
#include "django/django_analysis.h"
#include "django/settings_discovery.h"

namespace ormsight::django {
namespace {

using namespace testing;

namespace fs = std::filesystem;


// Django is the reference: its registry for the fixture, one "label name default_auto_field"
// line per app. The test fails when Django is missing (scripts/setup.sh installs it).
TEST(AppRegistry, MatchesDjangoOnTheFixtureProject) {
  const std::string project = kSource + "/tests/fixtures/django/atlas";
  std::string expected = askDjango("--apps " +
                                    project + " config.settings");
  ASSERT_FALSE(expected.empty()) << "Django did not answer: is python3-django installed?";

  AppRegistry r = readAppRegistry({project, pythonFiles(project), {kDistPackages}});
  std::ostringstream got;
  for (const AppConfigInfo& a : r.apps) got << a.label << '\t' << a.name << '\t' << a.defaultAutoField << '\n';
  EXPECT_EQ(got.str(), expected);
  EXPECT_EQ(r.settingsModule.value_or(""), "config.settings");
  EXPECT_EQ(r.authUserModel, "accounts.Member");
  EXPECT_EQ(r.defaultAutoField, "django.db.models.BigAutoField");
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.apps[3].configClass, "catalog.apps.CatalogConfig");
  EXPECT_EQ(r.apps[4].directory, project + "/commerce/orders");
}

struct TempTree {
  fs::path root;
  TempTree() {
    root = fs::temp_directory_path() / ("ormsight-apps-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempTree() { fs::remove_all(root); }
  void write(const std::string& rel, const std::string& text) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string str() const { return root.string(); }
};

std::vector<std::string> labels(const AppRegistry& r) {
  std::vector<std::string> out;
  for (const AppConfigInfo& a : r.apps) out.push_back(a.label + "=" + a.name);
  return out;
}

// A repository whose project lives one folder down, settings split into a package with a
// base module and a local override, apps.py with several configs, a missing app and a label
// clash: every problem is reported and the rest still registers.
TEST(AppRegistry, SettingsPackagesConfigChoiceAndProblems) {
  TempTree t;
  t.write("site/manage.py",
          "import os\n"
          "def main():\n"
          "    os.environ.setdefault('DJANGO_SETTINGS_MODULE', 'proj.settings.dev')\n");
  t.write("site/proj/__init__.py", "");
  t.write("site/proj/settings/__init__.py", "");
  t.write("site/proj/settings/base.py", "INSTALLED_APPS = ['shop', 'blog']\nAUTH_USER_MODEL = 'shop.' + 'Buyer'\n");
  t.write("site/proj/settings/dev.py",
          "from .base import *\n"
          "INSTALLED_APPS += ['missing_app', 'other.blog']\n"
          "try:\n    from .local import *\nexcept ImportError:\n    pass\n"
          "INSTALLED_APPS.append(EXTRA_APP)\n");
  t.write("site/proj/settings/local.py", "EXTRA_APP = 'extra.apps.Special'\n");
  t.write("site/shop/__init__.py", "");
  t.write("site/shop/apps.py",
          "from django.apps import AppConfig\n"
          "class Base(AppConfig):\n    default_auto_field = 'django.db.models.BigAutoField'\n    default = False\n"
          "class ShopConfig(Base):\n    name = 'shop'\n    default = True\n"
          "class AdminShopConfig(Base):\n    name = 'shop'\n    label = 'shop_admin'\n");
  t.write("site/blog/__init__.py", "");
  t.write("site/other/blog/__init__.py", "");
  t.write("site/extra/__init__.py", "");
  t.write("site/extra/apps.py",
          "from django import apps\nclass Special(apps.AppConfig):\n    name = 'extra'\n    label = 'special'\n");

  AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {}});
  EXPECT_EQ(r.settingsModule.value_or(""), "proj.settings.dev");
  EXPECT_EQ(r.importRoots.front(), t.str() + "/site");
  EXPECT_EQ(labels(r), (std::vector<std::string>{"shop=shop", "blog=blog", "missing_app=missing_app", "special=extra"}));
  EXPECT_EQ(r.apps[0].defaultAutoField, "django.db.models.BigAutoField");
  EXPECT_EQ(r.apps[1].defaultAutoField, "django.db.models.AutoField");
  EXPECT_EQ(r.authUserModel, "shop.Buyer");
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_NE(r.problems[0].find("missing_app: not found"), std::string::npos) << r.problems[0];
  EXPECT_NE(r.problems[1].find("label 'blog' is already used by blog"), std::string::npos) << r.problems[1];
}

// Settings that run loops, de-duplication, filters and conditions of their own, split into a
// package, with an app whose models sit in a sub-package: Django is the reference for the
// apps and for which app each model belongs to.
TEST(AppRegistry, SettingsAsDjangoRunsThemMatchDjango) {
  const std::string project = kSource + "/tests/fixtures/django/tangle";
  std::string expectedApps = askDjango("--apps " + project + " tangle.settings");
  std::string expectedModels = askDjango("--models " + project + " tangle.settings");
  ASSERT_FALSE(expectedApps.empty()) << "Django did not answer: is python3-django installed?";

  std::unique_ptr<DjangoAnalysis> a = analyseDjango(project, pythonFiles(project), {kDistPackages});
  std::ostringstream apps;
  for (const AppConfigInfo& app : a->apps.apps) apps << app.label << '\t' << app.name << '\t' << app.defaultAutoField << '\n';
  EXPECT_EQ(apps.str(), expectedApps);
  std::vector<std::string> models;
  for (const DjangoModel& m : a->registry.models) {
    if (!m.autoCreated) models.push_back(m.label + "\t" + m.module + "\n");
  }
  std::sort(models.begin(), models.end());
  std::string got;
  for (const std::string& m : models) got += m;
  EXPECT_EQ(got, expectedModels);
  EXPECT_TRUE(a->apps.problems.empty()) << a->apps.problems.front();
}

// Django's AppConfig imported under another name, subclassed by a class named AppConfig and
// given by its path, and a config named by default_app_config: the label is the config's.
TEST(AppRegistry, ConfigClassDerivedFromARenamedAppConfig) {
  TempTree t;
  t.write("manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'cfg.settings')\n");
  t.write("cfg/__init__.py", "");
  t.write("cfg/settings.py", "INSTALLED_APPS = ['tcms.cases.apps.AppConfig', 'tcms.plans.apps.AppConfig']\n");
  for (const char* app : {"cases", "plans"}) {
    t.write(std::string("tcms/") + app + "/__init__.py", "");
    t.write(std::string("tcms/") + app + "/apps.py",
            std::string("from django.apps import AppConfig as DjangoAppConfig\nclass AppConfig(DjangoAppConfig):\n"
                        "    name = 'tcms.") + app + "'\n");
  }
  // A base config imported beside the app's own leaves apps.py undecided: the package's
  // default_app_config names the one (as Django before 4.1 reads it).
  t.write("cfg/settings.py", "INSTALLED_APPS = ['tcms.cases.apps.AppConfig', 'tcms.plans.apps.AppConfig', 'tcms.runs']\n");
  t.write("tcms/base.py", "from django.apps import AppConfig\nclass Base(AppConfig):\n    pass\n");
  t.write("tcms/runs/__init__.py", "default_app_config = 'tcms.runs.apps.RunsConfig'\n");
  t.write("tcms/runs/apps.py", "from tcms.base import Base\nclass RunsConfig(Base):\n    name = 'tcms.runs'\n    label = 'test_runs'\n");
  AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {}});
  EXPECT_EQ(labels(r), (std::vector<std::string>{"cases=tcms.cases", "plans=tcms.plans", "test_runs=tcms.runs"}));
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
}

// When INSTALLED_APPS cannot be read, or no settings are found, no model of the project is
// dropped: every package with a models module under the import roots is an app (a nested one
// too: its models are its own by Django's longest-prefix rule), and so are contenttypes and
// auth where an environment holds them. The user model is then unknown.
TEST(AppRegistry, FallsBackToPackagesWithModelsWhenSettingsCannotBeRead) {
  const struct {
    const char* settings;  // conf/settings.py; nullptr: no settings at all
    std::vector<std::string> labels;
    const char* problem;
  } cases[] = {
      {"INSTALLED_APPS = load_plugins()\n",
       {"shop=shop", "blog=apps.blog", "sub=shop.sub", "contenttypes=django.contrib.contenttypes", "auth=django.contrib.auth"},
       "INSTALLED_APPS in conf.settings is computed; 5 packages with a models module are taken as apps"},
      {"INSTALLED_APPS = [f'{x}' for x in load()]\n",
       {"shop=shop", "blog=apps.blog", "sub=shop.sub", "contenttypes=django.contrib.contenttypes", "auth=django.contrib.auth"},
       "INSTALLED_APPS in conf.settings is computed"},
      {"DEBUG = True\n",
       {"shop=shop", "blog=apps.blog", "sub=shop.sub", "contenttypes=django.contrib.contenttypes", "auth=django.contrib.auth"},
       "no Django settings with INSTALLED_APPS found; 5 packages"},
      {"INSTALLED_APPS = ['shop'] + load_plugins()\n", {"shop=shop"},
       "INSTALLED_APPS in conf.settings is partly computed"},
  };
  for (const auto& c : cases) {
    TempTree t;
    t.write("manage.py", "import os\nos.environ['DJANGO_SETTINGS_MODULE'] = 'conf.settings'\n");
    t.write("conf/__init__.py", "");
    t.write("conf/settings.py", c.settings);
    t.write("shop/__init__.py", "");
    t.write("shop/models.py", "");
    t.write("shop/sub/__init__.py", "");
    t.write("shop/sub/models.py", "");
    t.write("src/apps/blog/__init__.py", "");
    t.write("src/apps/blog/models/__init__.py", "");
    t.write("legacy/blog/models.py", "");  // the label blog is taken: left out, and said
    AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {kDistPackages}});
    EXPECT_EQ(labels(r), c.labels) << c.settings;
    bool said = false;
    for (const std::string& p : r.problems) said = said || p.rfind(c.problem, 0) == 0;
    EXPECT_TRUE(said) << c.settings << ": " << (r.problems.empty() ? "no problem" : r.problems[0]);
  }
  TempTree t;
  t.write("shop/models.py", "");
  AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {kDistPackages}});
  EXPECT_FALSE(r.settingsModule.has_value());
  EXPECT_FALSE(r.authUserModelKnown);
}

// An installed app no root imports is found where the walk saw its package: a whole directory
// name, the shortest place above it, and among equally short ones the one the walk listed
// first (the walk's order is given here, not the file system's).
TEST(AppRegistry, RootThatImportsANestedApp) {
  struct Case {
    std::vector<std::string> files;
    std::string root;  // the import root added, relative; empty: none
  };
  const std::vector<Case> cases = {
      {{"deep/x/student/models.py", "b/student/models.py", "a/student/models.py"}, "b"},
      {{"a/student/models.py", "b/student/models.py"}, "a"},
      {{"y/studentx/models.py", "zz/student/sub/models.py"}, "zz"},
      {{"p/student/q/student/models.py"}, "p"},
      {{"y/studentx/models.py", "student.py"}, ""},
  };
  for (const Case& c : cases) {
    TempTree t;
    t.write("manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'cfg.settings')\n");
    t.write("cfg/__init__.py", "");
    t.write("cfg/settings.py", "INSTALLED_APPS = ['student']\n");
    std::vector<std::string> files{"manage.py", "cfg/__init__.py", "cfg/settings.py"};
    files.insert(files.end(), c.files.begin(), c.files.end());
    AppRegistry r = readAppRegistry({t.str(), files, {}});
    std::vector<std::string> expected{t.str()};
    if (!c.root.empty()) expected.push_back(t.str() + "/" + c.root);
    EXPECT_EQ(r.importRoots, expected) << c.files.front();
  }
}

// sys.path as Django would see it: an app importable only from a nested directory, a src/
// layout, a virtual environment inside the workspace whose site-packages is a library root
// (and whose files are not workspace models), and a python path that does not exist.
TEST(AppRegistry, ImportRootsAndVirtualEnvironments) {
  TempTree t;
  t.write("manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'site_cfg.settings')\n");
  t.write("site_cfg/__init__.py", "");
  t.write("site_cfg/settings.py", "INSTALLED_APPS = ['student', 'billing']\n");
  t.write("common/djangoapps/student/__init__.py", "");
  t.write("common/djangoapps/student/models.py",
          "from django.db import models\nfrom extlib.bases import Stamped\n"
          "class Enrollment(Stamped):\n    course = models.CharField(max_length=9)\n");
  t.write("src/billing/__init__.py", "");
  t.write("src/billing/models.py",
          "from django.db import models\nfrom student.models import Enrollment\n"
          "class Invoice(models.Model):\n    enrollment = models.ForeignKey(Enrollment, on_delete=models.CASCADE)\n"
          "    payer = models.ForeignKey('auth.User', on_delete=models.CASCADE)\n"
          "    clerk = models.ForeignKey('auth.User', on_delete=models.CASCADE, related_name='+')\n");
  t.write("env/pyvenv.cfg", "home = /usr/bin\n");
  t.write("env/lib/python3.11/site-packages/extlib/__init__.py", "");
  t.write("env/lib/python3.11/site-packages/extlib/bases.py",
          "from django.db import models\n"
          "class Stamped(models.Model):\n    stamp = models.DateTimeField()\n    class Meta:\n        abstract = True\n"
          "class Stray(models.Model):\n    x = models.IntegerField()\n");

  t.write("src/billing/legacy.py",
          "from django.db import models\nfrom model_utils.models import TimeStampedModel\n"
          "class Old(TimeStampedModel):\n    note = models.TextField()\n"
          "class Older(TimeStampedModel):\n    class Meta:\n        ordering = ['id']\n"
          "class Helper(TimeStampedModel):\n    pass\n");  // no sign of a model: not counted

  std::unique_ptr<DjangoAnalysis> a = analyseDjango(t.str(), pythonFiles(t.str()), {t.str() + "/no-such-dir"});
  EXPECT_EQ(labels(a->apps), (std::vector<std::string>{"student=student", "billing=billing"}));
  EXPECT_EQ(a->apps.importRoots, (std::vector<std::string>{t.str(), t.str() + "/src", t.str() + "/common/djangoapps"}));
  EXPECT_EQ(a->apps.libraryRoots, (std::vector<std::string>{t.str() + "/env/lib/python3.11/site-packages"}));
  ASSERT_EQ(a->apps.problems.size(), 1u);
  EXPECT_NE(a->apps.problems[0].find("no-such-dir is not a directory"), std::string::npos);

  std::vector<std::string> got;
  for (const DjangoModel& m : a->registry.models) {
    for (const DjangoField& f : m.fields) {
      got.push_back(m.label + "." + std::string(f.name) + (f.relatedModel.empty() ? "" : "->" + std::string(f.relatedModel)));
    }
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"billing.Invoice.clerk", "billing.Invoice.enrollment->student.Enrollment",
                                           "billing.Invoice.id", "billing.Invoice.payer",
                                           "student.Enrollment.course", "student.Enrollment.id",
                                           "student.Enrollment.invoice->billing.Invoice", "student.Enrollment.stamp"}));
  // The models built on a library that is not installed, and the relations to an app that is
  // not installed, are each named in one line.
  EXPECT_EQ(a->registry.problems, (std::vector<std::string>{
      "2 classes that look like models derive from model_utils.models.TimeStampedModel: not found in the workspace or "
      "any environment",
      "2 relations point at auth.User, which is not a registered model"}));
}

// What real and hostile code does to the passes: import cycles between settings modules and
// between model modules, an inheritance cycle, a diamond, bases that are no classes, a library
// that does not parse, a name bound to itself. Everything finishes; what Django would register
// is registered, and the rest is left out without a failure.
TEST(AppRegistry, HostileHierarchiesFinish) {
  TempTree t;
  t.write("manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'cfg.settings')\n");
  t.write("cfg/__init__.py", "");
  t.write("cfg/settings.py", "from .other import *\nINSTALLED_APPS = ['zoo'] + EXTRA\n");
  t.write("cfg/other.py", "from .settings import *\nEXTRA = ['broken_lib']\n");  // a star-import cycle
  t.write("zoo/__init__.py", "");
  t.write("zoo/models.py",
          "from django.db import models\n"
          "from .cycle import *\n"
          "from broken_lib.models import Base as Broken\n"
          "Alias = Alias\n"
          "class A(B):\n    x = models.IntegerField()\n"                // A and B derive from each other
          "class B(A):\n    y = models.IntegerField()\n"
          "class Root(models.Model):\n    r = models.IntegerField()\n    class Meta:\n        abstract = True\n"
          "class Left(Root):\n    left = models.IntegerField()\n    class Meta:\n        abstract = True\n"
          "class Right(Root):\n    r = None\n    right = models.IntegerField()\n    class Meta:\n        abstract = True\n"
          "class Diamond(Left, Right):\n    pass\n"
          "class Odd(make_base(), Alias, Broken, 42):\n    z = models.IntegerField()\n");
  t.write("zoo/cycle.py", "from .models import *\n");
  t.write("lib/broken_lib/__init__.py", "");
  t.write("lib/broken_lib/models.py", "class Base(:\n");  // does not parse

  std::unique_ptr<DjangoAnalysis> a = analyseDjango(t.str(), pythonFiles(t.str()), {t.str() + "/lib"});
  EXPECT_EQ(labels(a->apps), (std::vector<std::string>{"zoo=zoo", "broken_lib=broken_lib"}));
  std::vector<std::string> got;
  for (const DjangoModel& m : a->registry.models) {
    for (const DjangoField& f : m.fields) got.push_back(m.label + "." + std::string(f.name));
  }
  // Diamond takes Left's copy of Root's r although Right removes it: Django copies the fields
  // of each direct abstract base in MRO order, and Left comes first (Django 3.2 registers the
  // same). The cyclic A and B are no models. Odd, whose one dotted base is in a library that
  // does not parse, is taken for a model with the fields it declares, and that is said.
  EXPECT_EQ(got, (std::vector<std::string>{"zoo.Diamond.id", "zoo.Diamond.left", "zoo.Diamond.r", "zoo.Diamond.right",
                                           "zoo.Odd.id", "zoo.Odd.z"}));
  EXPECT_NE(std::find(a->registry.problems.begin(), a->registry.problems.end(),
                      "1 model derives from broken_lib.models.Base: not found in the workspace or any environment "
                      "(taken for a model with the fields it declares)"),
            a->registry.problems.end());
}

// The settings module the user names wins over the one manage.py names; one that cannot be
// read is said, and the settings are found as without it.
TEST(AppRegistry, SettingsModuleGivenByTheUser) {
  TempTree t;
  t.write("manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'cfg.dev')\n");
  t.write("cfg/__init__.py", "");
  t.write("cfg/dev.py", "INSTALLED_APPS = ['alpha']\n");
  t.write("cfg/ci.py", "INSTALLED_APPS = ['alpha', 'beta']\n");
  t.write("cfg/empty.py", "DEBUG = True\n");
  for (const char* app : {"alpha", "beta"}) {
    t.write(std::string(app) + "/__init__.py", "");
    t.write(std::string(app) + "/models.py", "");
  }
  const struct {
    const char* given;
    const char* used;
    std::vector<std::string> labels;
    const char* problem;  // nullptr: none
  } cases[] = {
      {"", "cfg.dev", {"alpha=alpha"}, nullptr},
      {"cfg.ci", "cfg.ci", {"alpha=alpha", "beta=beta"}, nullptr},
      {"cfg.nope", "cfg.dev", {"alpha=alpha"}, "settings module cfg.nope is not found under the workspace's import roots"},
      {"cfg.empty", "cfg.dev", {"alpha=alpha"}, "settings module cfg.empty sets no INSTALLED_APPS"},
  };
  for (const auto& c : cases) {
    AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {}, c.given});
    EXPECT_EQ(r.settingsModule.value_or(""), c.used) << c.given;
    EXPECT_EQ(labels(r), c.labels) << c.given;
    const bool said = !r.problems.empty() && c.problem && r.problems[0].rfind(c.problem, 0) == 0;
    EXPECT_EQ(c.problem ? said : r.problems.empty(), true) << c.given << ": " << (r.problems.empty() ? "" : r.problems[0]);
  }
}

// Packaging configuration names the directory packages are imported from.
TEST(AppRegistry, PackageDirFromPackagingConfiguration) {
  const std::pair<const char*, const char*> configs[] = {
      {"pyproject.toml", "[project]\nname = 'x'\n[tool.setuptools.package-dir]\n\"\" = \"lib\"\n"},
      {"pyproject.toml", "[tool.setuptools]\npackage-dir = {\"\" = \"lib\"}\n"},
      {"setup.cfg", "[metadata]\nname = x\n[options]\npackage_dir =\n    =lib\n"},
      {"setup.cfg", "[options]\npackage_dir = =lib\n"},
  };
  for (const auto& [file, text] : configs) {
    TempTree t;
    t.write(file, text);
    t.write("lib/conf/__init__.py", "");
    t.write("lib/conf/settings.py", "INSTALLED_APPS = ['shop']\n");
    t.write("lib/shop/__init__.py", "");
    t.write("pytest.ini", "[pytest]\nDJANGO_SETTINGS_MODULE = conf.settings\n");
    AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {}});
    EXPECT_EQ(r.settingsModule.value_or(""), "conf.settings") << file << ": " << text;
    EXPECT_EQ(labels(r), (std::vector<std::string>{"shop=shop"})) << file << ": " << text;
    EXPECT_EQ(r.importRoots, (std::vector<std::string>{t.str(), t.str() + "/lib"})) << file << ": " << text;
  }
}

TEST(SettingsDiscovery, NamesFromScriptsConfigFilesAndModuleNames) {
  TempTree t;
  t.write("deploy/wsgi.py", "import os\nos.environ.setdefault(\"DJANGO_SETTINGS_MODULE\", \"a.settings\")\n");
  t.write("pytest.ini", "[pytest]\naddopts = -q\nDJANGO_SETTINGS_MODULE = b.settings_test\n");
  t.write("pyproject.toml", "[tool.black]\nDJANGO_SETTINGS_MODULE = 'ignored'\n[tool.pytest.ini_options]\nDJANGO_SETTINGS_MODULE = \"c.settings\"\n");
  t.write("x/settings/__init__.py", "");
  t.write("y/mysettings/__init__.py", "");
  t.write("z/settings.py", "");
  t.write("broken/manage.py", "os.environ.setdefault(\n");  // a syntax error says nothing

  std::vector<std::string> got;
  for (const SettingsCandidate& c : findSettingsModules(t.str(), pythonFiles(t.str()))) got.push_back(c.moduleName);
  // The files at the root name theirs first; the wsgi.py further down follows.
  EXPECT_EQ(got, (std::vector<std::string>{"b.settings_test", "c.settings", "a.settings", "x.settings", "z.settings"}));
}

// Where the tooling names the settings besides manage.py: pytest and tox configuration, a
// conftest.py, a celery module, a settings.configure call, and the settings class beside it.
TEST(SettingsDiscovery, WhereTheToolingNamesTheSettings) {
  const struct {
    std::vector<std::pair<std::string, std::string>> files;
    std::string module, importRoot, configuration;  // the first candidate; importRoot relative
    bool configureCall;
  } cases[] = {
      {{{"conftest.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'proj.test_settings')\n"}},
       "proj.test_settings", "", "", false},
      {{{"tox.ini", "[tox]\nenvlist = py3\n[testenv]\nsetenv =\n    DJANGO_SETTINGS_MODULE = proj.tox_settings\n"}},
       "proj.tox_settings", "", "", false},
      {{{"setup.cfg", "[tool:pytest]\naddopts = --ds=proj.ds_settings -q\n"}}, "proj.ds_settings", "", "", false},
      {{{"proj/__init__.py", ""}, {"proj/celery.py", "import os\nos.environ['DJANGO_SETTINGS_MODULE'] = 'proj.settings'\n"}},
       "proj.settings", "", "", false},
      {{{"backend/tests/runner.py", "from os import environ\nenviron.setdefault('DJANGO_SETTINGS_MODULE', 'core.settings')\n"}},
       "core.settings", "backend/tests", "", false},
      {{{"tests/conftest.py", "from django.conf import settings\ndef pytest_configure():\n"
                              "    settings.configure(INSTALLED_APPS=['shop'])\n"}},
       "conftest", "tests", "", true},
      {{{"manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'proj.settings')\n"
                      "os.environ.setdefault('DJANGO_CONFIGURATION', 'Dev')\n"},
        {"conftest.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'proj.other')\n"}},
       "proj.settings", "", "Dev", false},
      // A library's test runner at the root comes before the manage.py of its example.
      {{{"example/manage.py", "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'example.settings')\n"},
        {"runtests.py", "from django.conf import settings\nif not settings.configured:\n"
                        "    settings.configure(DEBUG=False, INSTALLED_APPS=('lib', 'lib.tests'))\n"}},
       "runtests", "", "", true},
  };
  for (const auto& c : cases) {
    TempTree t;
    for (const auto& [file, text] : c.files) t.write(file, text);
    std::vector<SettingsCandidate> found = findSettingsModules(t.str(), pythonFiles(t.str()));
    ASSERT_FALSE(found.empty()) << c.files[0].first;
    EXPECT_EQ(found[0].moduleName, c.module) << c.files[0].first;
    EXPECT_EQ(found[0].importRoot, c.importRoot.empty() ? t.str() : t.str() + "/" + c.importRoot) << c.files[0].first;
    EXPECT_EQ(found[0].configuration, c.configuration) << c.files[0].first;
    EXPECT_EQ(found[0].configureCall, c.configureCall) << c.files[0].first;
  }
}

// Settings assembled by django-split-settings' include (a glob and file names with dots), by a
// settings class (django-configurations: the one DJANGO_CONFIGURATION names, else all of them
// joined and said), and by settings.configure(...) in a conftest.py.
TEST(AppRegistry, SettingsFromIncludesClassesAndConfigureCalls) {
  const std::string manage = "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'proj.settings')\n";
  const std::string classes =
      "from configurations import Configuration\n"
      "class Base(Configuration):\n    DJANGO_APPS = ['shop']\n    INSTALLED_APPS = DJANGO_APPS + COMMON\n"
      "class Dev(Base):\n    INSTALLED_APPS = Base.INSTALLED_APPS + ['extra']\n    AUTH_USER_MODEL = 'shop.Buyer'\n"
      "class Prod(Base):\n    @property\n    def INSTALLED_APPS(self):\n        return super().INSTALLED_APPS + ['prodonly']\n";
  const struct {
    std::vector<std::pair<std::string, std::string>> files;
    std::string settingsModule;
    std::vector<std::string> labels;
    std::string authUserModel;
    const char* problem;  // a problem that must be reported; nullptr: none at all
  } cases[] = {
      {{{"manage.py", manage},
        {"proj/settings/__init__.py",
         "from split_settings.tools import include, optional\n"
         "include('components/base.py', 'components/apps.*.py', optional('local.settings.py'), optional('nope.py'))\n"},
        {"proj/settings/components/base.py", "INSTALLED_APPS = ['shop']\n"},
        {"proj/settings/components/apps.blog.py", "INSTALLED_APPS += ['blog']\n"},
        {"proj/settings/local.settings.py", "INSTALLED_APPS.append('extra')\nAUTH_USER_MODEL = 'shop.Buyer'\n"}},
       "proj.settings", {"shop=shop", "blog=blog", "extra=extra"}, "shop.Buyer", nullptr},
      {{{"manage.py", manage + "os.environ.setdefault('DJANGO_CONFIGURATION', 'Dev')\n"},
        {"proj/settings.py", "COMMON = ['blog']\n" + classes}},
       "proj.settings", {"shop=shop", "blog=blog", "extra=extra"}, "shop.Buyer", nullptr},
      {{{"manage.py", manage}, {"proj/settings.py", "COMMON = ['blog']\n" + classes}},
       "proj.settings", {"shop=shop", "blog=blog", "extra=extra", "prodonly=prodonly"}, "auth.User",
       "settings classes Base, Dev, Prod in proj.settings each set INSTALLED_APPS"},
      {{{"conftest.py", "import django\nfrom django.conf import settings\nAPPS = ['shop']\n"
                        "def pytest_configure():\n"
                        "    settings.configure(INSTALLED_APPS=APPS + ['blog'], AUTH_USER_MODEL='shop.Buyer')\n"
                        "    django.setup()\n"}},
       "conftest", {"shop=shop", "blog=blog"}, "shop.Buyer", nullptr},
  };
  for (const auto& c : cases) {
    TempTree t;
    for (const auto& [file, text] : c.files) t.write(file, text);
    for (const char* app : {"shop", "blog", "extra", "prodonly"}) t.write(std::string(app) + "/__init__.py", "");
    AppRegistry r = readAppRegistry({t.str(), pythonFiles(t.str()), {}});
    EXPECT_EQ(r.settingsModule.value_or(""), c.settingsModule) << c.files.back().first;
    EXPECT_EQ(labels(r), c.labels) << c.files.back().first;
    EXPECT_EQ(r.authUserModel, c.authUserModel) << c.files.back().first;
    if (!c.problem) {
      EXPECT_TRUE(r.problems.empty()) << c.files.back().first << ": " << r.problems.front();
    } else {
      bool said = false;
      for (const std::string& p : r.problems) said = said || p.rfind(c.problem, 0) == 0;
      EXPECT_TRUE(said) << c.files.back().first << ": " << (r.problems.empty() ? "no problem" : r.problems[0]);
    }
  }
}

}  // namespace
}  // namespace ormsight::django
