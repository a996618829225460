// The module visitor, rule family by rule family: a table of source snippets and the facts
// they must give, written out as JSON (whole sections, or a compact projection where the
// whole records would bury the point of the case).
#include "static_index/visitor/module_visitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/parser.h"
#include "static_index/facts_json.h"
#include "static_index/visitor/dotted_name.h"
#include "support/json_writer.h"

namespace ormsight {
namespace {

// Runs the whole path from source text to facts in one step. The path is fixed to "m.py", which is
// why that name appears in the expected records. An empty optional is how a source that does not
// parse shows up, so callers must test the result before they dereference it.
std::optional<ModuleFacts> visit(const std::string& source, const std::string& module,
                                 bool isPackageInit = false) {
  return factsFromSource(source, module, "m.py", isPackageInit);
}

// The JSON value of one top-level key of the facts document.
std::string jsonSection(const std::string& doc, const std::string& key) {
  // The quotes and the colon are part of the needle, so a string value that merely contains the
  // key's letters does not match. The first match in document order wins, so a key that also
  // occurs inside an earlier record would return that nested value instead of the top-level one.
  const std::string needle = "\"" + key + "\":";
  size_t at = doc.find(needle);
  // A missing key returns a readable marker rather than an empty string, so the failed comparison
  // in a table row shows which key was asked for.
  if (at == std::string::npos) return "<no key " + key + ">";
  size_t i = at + needle.size();
  const size_t start = i;
  int depth = 0;
  bool inString = false;
  // Walks one JSON value and stops at the first comma or closing bracket at its own level. For
  // ["a","b"],"modelCandidates" the opening bracket raises depth to 1, the inner comma is passed
  // over, the closing bracket brings depth back to 0, and the next comma ends the value, leaving
  // ["a","b"].
  for (; i < doc.size(); ++i) {
    const char c = doc[i];
    // Brackets and commas inside a string are text, not structure. Without this state, an
    // annotation such as list[int, str] held in a string value could change the depth.
    if (inString) {
      // Steps over the character after a backslash, so an escaped quote does not end the string
      // and an escaped backslash does not escape the quote that follows it.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') {
      // A closing bracket at depth 0 belongs to the enclosing object, so the value has already
      // ended. This is how the last key of the document stops, since no comma follows it.
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      // A comma at depth 0 separates this value from the next key. Scalars such as null end here
      // too, without ever changing the depth.
      break;
    }
  }
  // At this point i is on the terminator, or at the end of the document if none was found, so the
  // terminator itself is left out.
  return doc.substr(start, i - start);
}

// An absent value prints as "-", while a present but empty string prints as nothing, so the two
// stay distinct in the expected text.
std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }
// Uses the same "-" as opt, so a relation whose target could not be determined reads "-:-" in the
// fields projection, as the tags row with its get_tag_model() call does.
std::string refKind(const std::optional<ModelRefKind>& k) { return k ? std::string(modelRefKindText(*k)) : "-"; }

// Compact projections: one line per record, "|" between the values that matter.
std::string projection(const ModuleFacts& f, const std::string& what) {
  std::string out;
  // Puts the newline before each record except the first, so the result has no trailing newline.
  // The expected strings are compared exactly and depend on this.
  auto line = [&](const std::string& s) { out += (out.empty() ? "" : "\n") + s; };
  if (what == "candidates") {
    for (const auto& c : f.modelCandidates) {
      std::string bases;
      // An empty base ref still takes its place in the list. Generic[T] has no dotted name, so
      // class G(Generic[T], models.Model, metaclass=Meta) gives ",models.Model": the leading comma
      // marks the empty first base, and the metaclass keyword adds nothing.
      for (size_t i = 0; i < c.baseClassRefs.size(); ++i) {
        bases += (i == 0 ? "" : ",") + c.baseClassRefs[i];
      }
      line(c.label + "|" + (c.isAbstract ? "abstract" : "concrete") + "|" + bases);
    }
  } else if (what == "fields") {
    for (const auto& p : f.pendingFields) {
      // The kind and value of the relation target share one column, joined by a colon.
      // ForeignKey('auth.User', related_name='posts') therefore ends in
      // rel|string:auth.User|posts|-, while a target written as a bare name reads name:User.
      line(p.modelLabel + "|" + p.name + "|" + p.fieldCallRef + "|" + p.fieldKind + "|" +
           (p.isRelation ? "rel" : "plain") + "|" + refKind(p.relatedModelRefKind) + ":" +
           opt(p.relatedModelRefValue) + "|" + opt(p.relatedName) + "|" +
           opt(p.relatedQueryName));
    }
  } else if (what == "methods") {
    for (const auto& m : f.methods) {
      line(m.modelLabel + "|" + m.name + "|" + std::string(methodKindText(m.kind)) + "|" + opt(m.returnAnnotation) + "@" +
           std::to_string(m.line) + ":" + std::to_string(m.column));
    }
  } else {
    // Any other word is looked up as a top-level key of the facts JSON. A misspelt projection name
    // also lands here and comes back as the missing-key marker, so the row fails instead of
    // passing unnoticed.
    return jsonSection(moduleFactsJson(f), what);
  }
  return out;
}

// One row of the table. The members are filled by position, so a new member or a changed order
// means that every row has to be adjusted.
struct Case {
  const char* name;
  // Besides naming the module, this supplies the default app label through its first component: a
  // class in a.b.c is labelled a.X unless its Meta gives an app_label. An empty name yields an
  // empty label, hence ".X".
  const char* module;
  // Changes where relative imports start. In the module blog.views one dot means blog; in the
  // package init blog one dot also means blog, because the package is the module itself. Climbing
  // to the very top still works if a module name follows, so ..shop becomes shop, but "from ..
  // import ignored" has no module left to name and gives no binding.
  bool isPackageInit;
  // Python text with its own line ends and indentation. Positions in the expected value count from
  // the first line of this snippet.
  const char* source;
  const char* what;  // a facts JSON key, or candidates / fields / methods
  // Compared as exact text, so the order of records counts and JSON has to match without added
  // spaces.
  const char* expected;
};

// Each row is parsed on its own, so rows can be added or moved freely. Two orders show up in the
// expected values: definedSymbols is sorted by byte value, so capitals come first, as in
// ["P","os","x"], while symbolDefinitions follows the source, as in f, K, m, g. Candidates are
// listed with the outer class before its nested one, and the fields of the outer class come before
// those of the inner class even where the inner class is written first.
const Case kCases[] = {
    // ---- candidates and class base refs -------------------------------------------------
    {"candidate shapes", "blog.models", false,
     "class A(Model): pass\n"
     "class B(django.db.models.Model): pass\n"
     "class C(foo().Model): pass\n"
     "class D(TimeStampedModel): pass\n"
     "class E(BaseModel): pass\n"
     "class F: pass\n"
     "class G(Generic[T], models.Model, metaclass=Meta): pass\n"
     "class H(models.Model.Sub): pass\n"
     "class I(models.Model()): pass\n",
     "candidates",
     "blog.A|concrete|Model\n"
     "blog.B|concrete|django.db.models.Model\n"
     "blog.C|concrete|Model\n"
     "blog.G|concrete|,models.Model"},
    {"base refs of every class", "blog.models", false,
     "class D(TimeStampedModel): pass\n"
     "class F: pass\n"
     "class G(Generic[T], a.b.c, metaclass=Meta): pass\n"
     "class I(models.Model()): pass\n",
     "classBaseRefs",
     R"([["D",["TimeStampedModel"]],["F",[]],["G",["","a.b.c"]],["I",[""]]])"},
    {"candidate record in full, after its nested classes are recorded", "blog.models", false,
     "from django.db import models\n"
     "\n"
     "class Post(models.Model):\n"
     "    class Meta:\n"
     "        pass\n",
     "modelCandidates",
     R"([{"appLabel":"blog","objectName":"Post","label":"blog.Post","module":"blog.models",)"
     R"("filePath":"m.py","line":3,"column":0,"isAbstract":false,)"
     R"("baseClassRefs":["models.Model"],"source":"static"}])"},
    {"nested candidate comes after the outer one", "shop", false,
     "class Outer(models.Model):\n"
     "    class Inner(models.Model):\n"
     "        x = models.IntegerField()\n"
     "    y = models.IntegerField()\n",
     "fields",
     "shop.Outer|y|models.IntegerField|IntegerField|plain|-:-|-|-\n"
     "shop.Inner|x|models.IntegerField|IntegerField|plain|-:-|-|-"},
    {"app label from the module name", "a.b.c", false,
     "class X(models.Model): pass\n", "candidates", "a.X|concrete|models.Model"},
    {"app label of a top-level package init is empty", "", true,
     "class X(models.Model): pass\n", "candidates", ".X|concrete|models.Model"},

    // ---- Meta options ---------------------------------------------------------------------
    {"Meta forms that count and that do not", "blog.models", false,
     "class P(models.Model):\n"
     "    class Meta:\n"
     "        abstract: bool = True\n"
     "        app_label = shop_label\n"
     "class Q(models.Model):\n"
     "    class Meta:\n"
     "        abstract = 1\n"
     "        abstract = True\n"
     "        app_label = 'shop'\n"
     "    class Meta:\n"
     "        abstract = False\n"
     "        app_label = 'other'\n"
     "class R(models.Model):\n"
     "    def Meta(self): pass\n"
     "    class Meta(object):\n"
     "        abstract, x = True, 1\n"
     "        abstract = False\n"
     "        app_label = b'bytes'\n"
     "        app_label: str = 'annotated'\n"
     "class S(models.Model):\n"
     "    if True:\n"
     "        class Meta:\n"
     "            abstract = True\n"
     "class T(models.Model):\n"
     "    class Meta:\n"
     "        pass\n"
     "    class Meta:\n"
     "        abstract = True\n"
     "        app_label = \"sh\\\"op\"\n"
     "class Meta(models.Model):\n"
     "    abstract = True\n",
     "candidates",
     "blog.P|concrete|models.Model\n"
     "shop.Q|abstract|models.Model\n"
     "blog.R|concrete|models.Model\n"
     "blog.S|concrete|models.Model\n"
     "sh\"op.T|abstract|models.Model\n"
     "blog.Meta|concrete|models.Model"},

    // ---- pending fields -------------------------------------------------------------------
    {"pending field shapes", "blog.models", false,
     "class Post(models.Model):\n"
     "    title = models.CharField(max_length=10)\n"
     "    author = models.ForeignKey('auth.User', related_name='posts', on_delete=models.CASCADE)\n"
     "    editor = ForeignKey(to=User, related_query_name=\"edited\")\n"
     "    tags = models.ManyToManyField(get_tag_model())\n"
     "    parent = models.OneToOneField(\"self\", related_name=\"+\")\n"
     "    page = ParentalKey(f\"x\", to=\"blog.Page\", related_name=name_var)\n"
     "    boards = ParentalManyToManyField(pkg.models.Board, to=\"ignored\")\n"
     "    owner = models.ForeignKey(1, to='auth.User')\n"
     "    starred = models.ForeignKey(*args, to=pkg.User)\n"
     "    x = y = models.IntegerField()\n"
     "    uid = django.db.models.UUIDField()\n"
     "    custom = MyField()\n"
     "    typed: str = models.CharField()\n"
     "    objects = PostManager()\n"
     "    a.b = models.IntegerField()\n"
     "    c, d = models.IntegerField(), models.IntegerField()\n"
     "    e = models.CharField\n"
     "    f = get_field()()\n"
     "    g = models.Field()\n",
     "fields",
     "blog.Post|title|models.CharField|CharField|plain|-:-|-|-\n"
     "blog.Post|author|models.ForeignKey|ForeignKey|rel|string:auth.User|posts|-\n"
     "blog.Post|editor|ForeignKey|ForeignKey|rel|name:User|-|edited\n"
     "blog.Post|tags|models.ManyToManyField|ManyToManyField|rel|-:-|-|-\n"
     "blog.Post|parent|models.OneToOneField|OneToOneField|rel|string:self|+|-\n"
     "blog.Post|page|ParentalKey|ParentalKey|rel|string:blog.Page|-|-\n"
     "blog.Post|boards|ParentalManyToManyField|ParentalManyToManyField|rel|name:pkg.models.Board|-|-\n"
     "blog.Post|owner|models.ForeignKey|ForeignKey|rel|string:auth.User|-|-\n"
     "blog.Post|starred|models.ForeignKey|ForeignKey|rel|name:pkg.User|-|-\n"
     "blog.Post|x|models.IntegerField|IntegerField|plain|-:-|-|-\n"
     "blog.Post|uid|django.db.models.UUIDField|UUIDField|plain|-:-|-|-\n"
     "blog.Post|g|models.Field|Field|plain|-:-|-|-"},
    {"pending field record in full", "blog.models", false,
     "class Post(models.Model):\n"
     "    author = models.ForeignKey(\n"
     "        'auth.User', related_name='posts')\n",
     "pendingFields",
     R"([{"modelLabel":"blog.Post","modelModule":"blog.models","appLabel":"blog",)"
     R"("name":"author","filePath":"m.py","line":2,"column":4,)"
     R"("fieldCallRef":"models.ForeignKey","fieldKind":"ForeignKey","isRelation":true,)"
     R"("relatedModelRefKind":"string","relatedModelRefValue":"auth.User",)"
     R"("relatedName":"posts","relatedQueryName":null}])"},
    {"fields of an app-labelled model carry its label", "blog.models", false,
     "class Post(models.Model):\n"
     "    title = models.CharField()\n"
     "    class Meta:\n"
     "        app_label = 'shop'\n",
     "fields", "shop.Post|title|models.CharField|CharField|plain|-:-|-|-"},
    {"no fields or methods for classes that are not candidates", "blog.models", false,
     "class Base(TimeStampedModel):\n"
     "    title = models.CharField()\n"
     "    def save(self): pass\n",
     "pendingFields", "[]"},

    // ---- methods --------------------------------------------------------------------------
    {"methods and decorator kinds", "blog.models", false,
     "class Post(models.Model):\n"
     "    def save(self): pass\n"
     "    async def asave(self) -> None: pass\n"
     "    @property\n"
     "    def title_upper(self) -> str: pass\n"
     "    @functools.cached_property\n"
     "    def slug(self) -> 'Slug': pass\n"
     "    @staticmethod\n"
     "    @property\n"
     "    def both(): pass\n"
     "    @foo.setter\n"
     "    @classmethod\n"
     "    def make(cls) -> list[int]: pass\n"
     "    @decorator()\n"
     "    def other(self) -> models.QuerySet: pass\n"
     "    def Meta(self): pass\n"
     "    async def Meta(self): pass\n"
     "    if True:\n"
     "        def hidden(self): pass\n"
     "    name = property(get_name)\n",
     "methods",
     "blog.Post|save|method|-@2:4\n"
     "blog.Post|asave|async_method|-@3:4\n"
     "blog.Post|title_upper|property|str@5:4\n"
     "blog.Post|slug|cached_property|-@7:4\n"
     "blog.Post|both|staticmethod|-@10:4\n"
     "blog.Post|make|classmethod|-@13:4\n"
     "blog.Post|other|method|models.QuerySet@15:4\n"
     "blog.Post|Meta|async_method|-@17:4"},
    {"method names land in the module's symbols", "blog.models", false,
     "class Post(models.Model):\n"
     "    def save(self): pass\n"
     "    if True:\n"
     "        def hidden(self): pass\n"
     "    name = property(get_name)\n",
     "definedSymbols", R"(["Post","hidden","name","save"])"},

    // ---- statement kinds ------------------------------------------------------------------
    {"only the seven statement kinds are walked", "pkg.mod", false,
     "x: int = 1\n"
     "y += 1\n"
     "for a in b:\n"
     "    inside_for = 1\n"
     "while c:\n"
     "    inside_while = 1\n"
     "try:\n"
     "    import inside_try\n"
     "except ImportError:\n"
     "    inside_except = 1\n"
     "with c:\n"
     "    inside_with = 1\n"
     "match v:\n"
     "    case 1:\n"
     "        inside_match = 1\n"
     "def f():\n"
     "    inside_def = 1\n"
     "    class Inner(models.Model): pass\n"
     "z = w = 1\n"
     "a.b = 1\n"
     "(t1, t2) = 1, 2\n"
     "async def g(): pass\n"
     "type Alias = int\n"
     "class K:\n"
     "    attr = 1\n"
     "    def m(self): pass\n"
     "    import os\n",
     "definedSymbols", R"(["K","attr","f","g","m","os","z"])"},
    {"symbol definitions of classes and functions", "pkg.mod", false,
     "def f(): pass\n"
     "class K:\n"
     "    @staticmethod\n"
     "    def m(): pass\n"
     "  \n"
     "async def g(): pass\n",
     "symbolDefinitions",
     R"([["f",{"filePath":"m.py","line":1,"column":0}],)"
     R"(["K",{"filePath":"m.py","line":2,"column":0}],)"
     R"(["m",{"filePath":"m.py","line":4,"column":4}],)"
     R"(["g",{"filePath":"m.py","line":6,"column":0}]])"},
    {"TYPE_CHECKING bodies skipped, elif and else bodies always walked", "pkg.mod", false,
     "from typing import TYPE_CHECKING\n"
     "import typing\n"
     "if TYPE_CHECKING:\n"
     "    from a import hidden1\n"
     "elif other:\n"
     "    from a import shown1\n"
     "else:\n"
     "    from a import shown2\n"
     "if typing.TYPE_CHECKING:\n"
     "    hidden2 = 1\n"
     "elif TYPE_CHECKING:\n"
     "    shown3 = 1\n"
     "if MY_TYPE_CHECKING:\n"
     "    hidden3 = 1\n"
     "if not TYPE_CHECKING:\n"
     "    shown4 = 1\n"
     "if TYPE_CHECKING_X:\n"
     "    shown5 = 1\n"
     "if cond:\n"
     "    shown6 = 1\n"
     "else:\n"
     "    if TYPE_CHECKING:\n"
     "        hidden4 = 1\n"
     "    else:\n"
     "        shown7 = 1\n"
     "if TYPE_CHECKING:\n"
     "    class Hidden(models.Model): pass\n",
     "definedSymbols",
     R"(["TYPE_CHECKING","shown1","shown2","shown3","shown4","shown5","shown6","shown7","typing"])"},

    // ---- __all__ --------------------------------------------------------------------------
    {"__all__ list", "m", false, "__all__ = [\"a\", 'b']\n", "explicitAll", R"(["a","b"])"},
    {"__all__ tuple", "m", false, "__all__ = ('a',)\n", "explicitAll", R"(["a"])"},
    {"__all__ empty", "m", false, "__all__ = []\n", "explicitAll", "[]"},
    {"__all__ concatenated strings", "m", false, "__all__ = ['a' 'b', \"c\"]\n", "explicitAll",
     R"(["ab","c"])"},
    {"__all__ plus something", "m", false, "__all__ = ['a'] + other\n", "explicitAll", "null"},
    {"__all__ with a name inside", "m", false, "__all__ = ['a', b]\n", "explicitAll", "null"},
    {"__all__ with bytes", "m", false, "__all__ = [b'a']\n", "explicitAll", "null"},
    {"__all__ augmented later", "m", false, "__all__ = ['a']\n__all__ += ['b']\n",
     "explicitAll", R"(["a"])"},
    {"__all__ last assignment wins", "m", false, "__all__ = ['a']\n__all__ = names()\n",
     "explicitAll", "null"},
    {"__all__ reassigned a list", "m", false, "__all__ = x\n__all__ = ['z']\n", "explicitAll",
     R"(["z"])"},
    {"__all__ annotated", "m", false, "__all__: list = ['a']\n", "explicitAll", "null"},
    {"__all__ as first of chained targets", "m", false, "__all__ = x = ['a']\n",
     "explicitAll", R"(["a"])"},
    {"__all__ as second of chained targets", "m", false, "x = __all__ = ['a']\n",
     "explicitAll", "null"},
    {"no __all__", "m", false, "x = 1\n", "explicitAll", "null"},

    // ---- imports --------------------------------------------------------------------------
    {"plain imports", "m", false,
     "import os.path\nimport os.path as p\nimport os\nimport a.b.c, d as e\n",
     "importBindings",
     R"([{"module":"os.path","symbol":"path","alias":"os","isStar":false},)"
     R"({"module":"os.path","symbol":"path","alias":"p","isStar":false},)"
     R"({"module":"os","symbol":null,"alias":"os","isStar":false},)"
     R"({"module":"a.b.c","symbol":"b.c","alias":"a","isStar":false},)"
     R"({"module":"d","symbol":null,"alias":"e","isStar":false}])"},
    {"relative imports in a module", "blog.views", false,
     "from . import x\n"
     "from .models import Post as P\n"
     "from ..shop import y\n"
     "from .. import ignored1\n"
     "from ...x import ignored2\n"
     "from .m import *\n"
     "from django.db import (models, )\n",
     "importBindings",
     R"([{"module":"blog","symbol":"x","alias":"x","isStar":false},)"
     R"({"module":"blog.models","symbol":"Post","alias":"P","isStar":false},)"
     R"({"module":"shop","symbol":"y","alias":"y","isStar":false},)"
     R"({"module":"blog.m","symbol":null,"alias":"*","isStar":true},)"
     R"({"module":"django.db","symbol":"models","alias":"models","isStar":false}])"},
    {"import aliases are defined symbols, a star is not", "blog.views", false,
     "from . import x\nfrom .models import Post as P\nfrom .. import ignored\n"
     "from .m import *\nimport os.path\n",
     "definedSymbols", R"(["P","os","x"])"},
    {"relative imports in a package init", "blog", true,
     "from . import x\nfrom .models import Post\nfrom .. import ignored\nfrom ..shop import y\n",
     "importBindings",
     R"([{"module":"blog","symbol":"x","alias":"x","isStar":false},)"
     R"({"module":"blog.models","symbol":"Post","alias":"Post","isStar":false},)"
     R"({"module":"shop","symbol":"y","alias":"y","isStar":false}])"},
    {"relative imports in a top-level module", "views", false,
     "from . import ignored\nfrom .x import y\n", "importBindings",
     R"([{"module":"x","symbol":"y","alias":"y","isStar":false}])"},
    {"relative imports in a top-level package init", "", true,
     "from . import ignored\nfrom .a import b\n", "importBindings",
     R"([{"module":"a","symbol":"b","alias":"b","isStar":false}])"},
    {"relative imports climbing several levels", "a.b.c.d", false,
     "from ...x.y import z\nfrom ... import w\nfrom .... import ignored\n"
     "from .....x import ignored2\n",
     "importBindings",
     R"([{"module":"a.x.y","symbol":"z","alias":"z","isStar":false},)"
     R"({"module":"a","symbol":"w","alias":"w","isStar":false}])"},

    // ---- field aliases --------------------------------------------------------------------
    {"field aliases", "m", false,
     "CharField = models.CharField\n"
     "FK = models.ForeignKey\n"
     "Mine = custom.MyField\n"
     "x.y = models.TextField\n"
     "Fn = foo().TextField\n"
     "Called = models.CharField()\n"
     "Parental = ParentalKey\n"
     "Sub = fields[0]\n",
     "fieldAliases",
     R"([["CharField","CharField"],["FK","ForeignKey"],["Fn","TextField"],)"
     R"(["Parental","ParentalKey"]])"},
    {"field class names stay empty", "m", false, "CharField = models.CharField\n",
     "fieldClassNames", "[]"},

};

// The dotted name of a base or callee: a name, attribute chains of every depth (on the stack
// up to sixteen attributes, beyond that on the heap), an attribute of something that has no
// dotted name, and expressions that have none.
TEST(DottedName, NamesAndAttributeChains) {
  // Wraps the expression in an assignment so that it can be parsed as a module, then hands the
  // assigned value to dottedName. The string is returned by value, so it outlives the parse
  // result, which is local to the lambda.
  auto dottedOf = [](const std::string& expression) {
    const std::string source = "x = " + expression + "\n";
    python::ParseResult r = python::parse(source);
    EXPECT_TRUE(r.ok()) << expression;
    // EXPECT_TRUE records a failure but carries on, and the fatal ASSERT macros cannot be used in
    // a lambda that returns a value. This return keeps a failed parse from reaching body[0].
    if (!r.ok()) return std::string("<syntax error>");
    // The unchecked downcast holds because the source built above starts with "x = ", so the first
    // statement of a successful parse is an assignment.
    return dottedName(static_cast<const python::AssignStmt*>(r.module->body[0])->value);
  };
  EXPECT_EQ(dottedOf("models"), "models");
  EXPECT_EQ(dottedOf("models.CharField"), "models.CharField");
  EXPECT_EQ(dottedOf("django.db.models.fields.CharField"), "django.db.models.fields.CharField");
  // A call has no dotted name, so just the attributes after it remain, with no leading dot. The
  // class row C(foo().Model) in the table counts as a candidate for this reason.
  EXPECT_EQ(dottedOf("get_base().Model"), "Model");
  EXPECT_EQ(dottedOf("get_base().a.b"), "a.b");
  EXPECT_EQ(dottedOf("f()"), "");
  EXPECT_EQ(dottedOf("'text'"), "");
  // The range covers both sides of the sixteen-attribute limit: 14 to 16 fit on the stack, 17 to
  // 19 do not. A wrong bound or a lost part at the switch would show up at 16 or 17.
  for (size_t depth = 14; depth <= 19; ++depth) {
    std::string chain = "root";
    // The parts are numbered, so a dropped, repeated or swapped part changes the text, which
    // identical names could hide.
    for (size_t i = 0; i < depth; ++i) chain += ".a" + std::to_string(i);
    EXPECT_EQ(dottedOf(chain), chain);
    // Replaces the four letters of "root" with (1), which has no dotted name, so the expected text
    // also loses the first dot: (1).a0.a1 gives a0.a1. The parentheses are needed because "1.a0"
    // would be read as a number followed by a name.
    EXPECT_EQ(dottedOf("(1)" + chain.substr(4)), chain.substr(5));
  }
}

// Runs every row through visit and projection and reports failures under the row's name.
TEST(ModuleVisitor, Table) {
  for (const Case& c : kCases) {
    auto facts = visit(c.source, c.module, c.isPackageInit);
    // Being fatal, this ends the whole test at the first row that does not parse, and the rows
    // after it are not run. It has to come before the dereference below. A mere mismatch in the
    // next check lets the loop go on.
    ASSERT_TRUE(facts.has_value()) << c.name << ": did not parse";
    EXPECT_EQ(projection(*facts, c.what), c.expected) << c.name;
  }
}

// Columns count characters, not bytes, and CRLF, lone CR and LF each end one line.
TEST(ModuleVisitor, PositionsCountCharactersAndLineEnds) {
  // BOM on line 1, multi-byte characters before the statement, CRLF and lone CR line ends.
  const std::string source =
      "\xEF\xBB\xBF" "class Caf\xC3\xA9(models.Model):\r\n"
      "    na\xC3\xAFve = models.CharField(); titre = models.CharField()\r\n"
      "    \xF0\x9D\x90\x80 = 1; ok = models.IntegerField()\r"
      "    def m(self): pass\n";
  auto facts = visit(source, "m");
  ASSERT_TRUE(facts.has_value());
  ASSERT_EQ(facts->modelCandidates.size(), 1u);
  EXPECT_EQ(facts->modelCandidates[0].line, 1u);
  // The byte order mark comes before the class keyword but takes up no column.
  EXPECT_EQ(facts->modelCandidates[0].column, 0u);
  // The size check is fatal because the loop below indexes three records. The assignment of 1 on
  // the third line is no field, so it is not among them.
  ASSERT_EQ(facts->pendingFields.size(), 3u);
  const std::pair<uint32_t, uint32_t> expected[] = {{2, 4}, {2, 32}, {3, 11}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(facts->pendingFields[i].line, expected[i].first) << i;
    EXPECT_EQ(facts->pendingFields[i].column, expected[i].second) << i;
  }
  ASSERT_EQ(facts->methods.size(), 1u);
  EXPECT_EQ(facts->methods[0].line, 4u);
  EXPECT_EQ(facts->methods[0].column, 4u);
}

// An empty source is valid and gives a full document with empty lists, whereas a syntax error
// gives no facts at all.
TEST(ModuleVisitor, EmptySourceAndSyntaxErrors) {
  auto empty = visit("", "pkg.mod");
  ASSERT_TRUE(empty.has_value());
  // Compares the whole document, so the set of keys and their order are fixed here as well.
  // explicitAll is null rather than [], because [] stands for an __all__ that is present and
  // empty.
  EXPECT_EQ(moduleFactsJson(*empty),
            R"({"moduleName":"pkg.mod","filePath":"m.py","isPackageInit":false,)"
            R"("definedSymbols":[],"symbolDefinitions":[],"importBindings":[],"explicitAll":null,)"
            R"("modelCandidates":[],"pendingFields":[],"classBaseRefs":[],"fieldClassNames":[],)"
            R"("fieldAliases":[],"methods":[]})");
  // A syntax error anywhere leaves no partial facts, even after valid model code.
  for (const char* broken : {"class Post(models.Model):\n    x = models.CharField()\ndef (:\n",
                             "x = (\n", "class A(models.Model)\n    pass\n"}) {
    // The first snippet has a complete model class before the bad def, so it would expose a
    // visitor that kept what it had gathered up to the error.
    EXPECT_FALSE(visit(broken, "m").has_value()) << broken;
  }
}

// A long chain checks that the walk gets through 1500 clauses and the final else without losing
// one, although the body of the opening if is skipped.
TEST(ModuleVisitor, LongElifChainsWalkEveryClause) {
  std::string source = "if TYPE_CHECKING:\n    hidden = 1\n";
  const int kClauses = 1500;
  // Every clause defines a name of its own, v0 to v1499, so a skipped clause lowers the symbol
  // count.
  for (int i = 0; i < kClauses; ++i) source += "elif c:\n    v" + std::to_string(i) + " = 1\n";
  source += "else:\n    last = 1\n";
  auto facts = visit(source, "m");
  ASSERT_TRUE(facts.has_value());
  // The 1500 numbered names plus last make 1501. If the TYPE_CHECKING body were walked, hidden
  // would make it 1502.
  EXPECT_EQ(facts->definedSymbols.size(), size_t{kClauses} + 1);
  // The symbols are sorted, so last comes before the v names. A leaked hidden would sort ahead of
  // it and be caught here too.
  EXPECT_EQ(facts->definedSymbols.front(), "last");
}

}  // namespace
}  // namespace ormsight

namespace ormsight {
namespace {

// Every prefix of a real models module either fails to parse or gives facts whose positions
// lie inside the text: a cut anywhere (inside a string, a class body, an import list) must
// not upset the walk.
TEST(ModuleVisitor, EveryPrefixOfARealModuleIsSafe) {
  // Mixes the cases that make cuts awkward: a byte order mark, multi-byte names, a triple-quoted
  // string, one CRLF among LF line ends, a call over two lines and an f-string with a nested
  // format.
  const std::string source =
      "\xEF\xBB\xBF" "from __future__ import annotations\n"
      "from typing import TYPE_CHECKING\n"
      "from django.db import models\n"
      "from . import managers\n"
      "if TYPE_CHECKING:\n"
      "    from .other import Other\n"
      "__all__ = ['Caf\xC3\xA9', 'Tag']\n"
      "CharField = models.CharField\n"
      "class Caf\xC3\xA9(models.Model):\n"
      "    \"\"\"Docstring with \xE2\x82\xAC and a ''' quote.\"\"\"\r\n"
      "    name = CharField(max_length=10)\n"
      "    owner = models.ForeignKey('auth.User', related_name='caf\xC3\xA9s',\n"
      "                              on_delete=models.CASCADE)\n"
      "    tags = models.ManyToManyField(to='Tag', related_query_name='tagged')\n"
      "    class Meta:\n"
      "        app_label = 'shop'\n"
      "        abstract = False\n"
      "    @property\n"
      "    def label(self) -> str:\n"
      "        return f'{self.name!r:>{10}}'\n"
      "    async def refresh(self) -> None: ...\n"
      "class Tag(models.Model):\n"
      "    title = models.SlugField()\n";
  size_t parsed = 0;
  // Cuts at every byte, from the empty prefix to the whole text, so some prefixes end in the
  // middle of a multi-byte character or of the CRLF pair.
  for (size_t cut = 0; cut <= source.size(); ++cut) {
    const std::string prefix = source.substr(0, cut);
    auto facts = visit(prefix, "shop.models");
    // A prefix that does not parse is an acceptable outcome. The checks below apply to those that
    // do.
    if (!facts) continue;
    ++parsed;
    // Counting newlines is enough as an upper bound: the CRLF holds one newline, and a prefix cut
    // right after its CR has nothing behind it that could be recorded on a further line.
    uint32_t lines = 1;
    for (char c : prefix) lines += (c == '\n');
    for (const auto& d : facts->symbolDefinitions) EXPECT_LE(d.location.line, lines) << cut;
    for (const auto& f : facts->pendingFields) EXPECT_LE(f.line, lines) << cut;
    for (const auto& m : facts->methods) EXPECT_LE(m.line, lines) << cut;
  }
  // The whole text and a good share of the prefixes (those ending between statements) parse.
  EXPECT_GT(parsed, 20u);
  auto whole = visit(source, "shop.models");
  ASSERT_TRUE(whole.has_value());
  // The app_label in Meta equals the label taken from shop.models, so both classes carry shop, and
  // abstract = False leaves the first one concrete.
  EXPECT_EQ(projection(*whole, "candidates"), "shop.Caf\xC3\xA9|concrete|models.Model\n"
                                              "shop.Tag|concrete|models.Model");
  EXPECT_EQ(projection(*whole, "methods"), "shop.Caf\xC3\xA9|label|property|str@19:4\n"
                                           "shop.Caf\xC3\xA9|refresh|async_method|-@21:4");
}

}  // namespace
}  // namespace ormsight
