// The call-site pass on a small workspace (tests/fixtures/call_sites: blog.Author, blog.Post
// with author -> Author (related_name "posts") and tags -> Tag, blog.Tag, shop.Order -> Post;
// blog/models/__init__.py re-exports the models of blog/models/post.py). Each case is a
// module's source and the sites found, rendered one per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/call_sites/call_site_finder.h"
#include "features/call_sites/call_sites_query.h"
#include "features/call_sites/manager_table.h"
#include "python/parser.h"
#include "../orm_members_fixture.h"

namespace ormsight::call_sites {
namespace {

// Loads the fixture on the first call and keeps it in a function-local static, so later calls
// reuse one state and the returned reference stays valid until the program ends. It is handed out
// as const because the tests share it: a change made by one would show up in the answers of the
// next.
const engine::NativeState& state() {
  static auto s = testing::stateFromFixture("call_sites");
  return *s;
}

// Builds the manager table once, from the sources that managerSourcesToRead picks for the fixture
// state, and passes managersFor the generation of that same state. The table and state() therefore
// always describe the same models, which find() relies on when it gives both to the finder.
const ManagerTable* managers() {
  // The static holds the shared_ptr and not just a raw pointer: callers only borrow what get()
  // returns, so without this owner the table could be freed while a test still reads it.
  static std::shared_ptr<const ManagerTable> table =
      managersFor(state(), buildManagerTable(*managerSourcesToRead(state())), state().generation);
  return table.get();
}

// "<model> <receiver> <manager or -> <method>[!] {annotations}: path/lookupMethod/form ..."
// (! when the site expects FieldError).
std::string render(const CallSite& s) {
  // A site with no named manager prints "-" in that place, which keeps the number of columns
  // fixed. For example p.tags.filter(label='a') gives "blog.Tag related_manager - filter:
  // label/filter/keyword", while a queryset that came from Post.objects still prints "objects".
  std::string out = s.receiver.model + " " + std::string(receiverText(s.receiver.receiver)) + " " +
                    (s.receiver.manager.empty() ? "-" : s.receiver.manager) + " " + s.method;
  // The mark belongs to single sites, not to the whole function: in the FieldError case the calls
  // inside the with blocks and inside the lambda get it, and the filter(title='ok') that follows
  // them in the same method does not.
  if (s.expectsFieldError) out += "!";
  // Holds the names that earlier calls in the chain added, not those the call adds itself. In
  // annotate(n=...).alias(m=...).filter(...), annotate prints no braces, alias prints {n} and
  // filter prints {n,m}; the comma goes before every name but the first.
  if (!s.receiver.annotations.empty()) {
    out += " {";
    for (size_t i = 0; i < s.receiver.annotations.size(); ++i) out += (i ? "," : "") + s.receiver.annotations[i];
    out += "}";
  }
  // The colon is written even when no lookups follow, so a bare call such as Post.objects.all() is
  // expected as "blog.Post manager objects all:" with nothing after it, not even a space.
  out += ":";
  for (const Lookup& l : s.lookups) out += " " + l.path + "/" + std::string(l.lookupMethod) + "/" + std::string(l.form);
  return out;
}

// Parses the source in full detail and runs the finder on the tree as if the text were the body of
// `module`. That name decides what a relative import means: in blog.views, "from .models import
// Author" leads to blog.models.
CallSites find(const std::string& source, const std::string& module = "blog.views") {
  python::ParseResult parsed = python::parse(source, {python::ParseDetail::Full});
  // EXPECT and not ASSERT, because ASSERT macros only compile in functions returning void. The
  // early return below then keeps a broken source from dereferencing a missing tree, and the
  // remaining cases still run.
  EXPECT_TRUE(parsed.ok()) << source << parsed.error.message;
  if (!parsed.ok()) return {};
  return findCallSites(*parsed.module, source, ModuleContext{module, false}, state(), managers());
}

// One source and the rendered sites it must give, in order. An empty `sites` is a real
// expectation, namely that the finder stays silent when it cannot be sure of the model.
struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> sites;
  // Only the case with self and cls overrides this: its source declares class Post, which is the
  // model blog.Post only when the text is read as the module blog.models.post.
  const char* module = "blog.views";
};

// The order of the expected sites is part of each case. A chain is listed from its root outwards,
// and sites inside a call's arguments come after that call but before the next link: with
// prefetch_related(Prefetch(..., queryset=Post.objects.all())).only('title') the order is
// prefetch_related, all, only. An OuterRef path is listed with the outer call, so
// OuterRef('title') inside Tag.objects.filter appears as title/F/F on the Post site. Where a name
// may mean two things, as with a local assigned twice, the calls on it are missing.
const Case kCases[] = {
    {"import through a package that re-exports",
     "from blog.models import Post\nPost.objects.filter(title__icontains='x', author__name='y')\n",
     {"blog.Post manager objects filter: title__icontains/filter/keyword author__name/filter/keyword"}},
    {"import of the defining module, aliased",
     "from blog.models.post import Post as P\nP._default_manager.get(pk=1)\n",
     {"blog.Post manager _default_manager get: pk/filter/keyword"}},
    {"dotted module import",
     "import blog.models\nblog.models.Post.objects.exclude(title='x')\n",
     {"blog.Post manager objects exclude: title/filter/keyword"}},
    {"relative import from a module of the package",
     "from .models import Author\nAuthor.objects.create(name='n')\n",
     {"blog.Author manager objects create: name/create/keyword"}},
    {"an import inside the function, and a star import",
     "def f():\n    from blog.models import Author\n    return Author.objects.filter(name='n')\n"
     "from shop.models import *\nOrder.objects.filter(total=1)\n",
     {"blog.Author manager objects filter: name/filter/keyword", "shop.Order manager objects filter: total/filter/keyword"}},
    {"a closure sees the enclosing function's local",
     "from blog.models import Post\ndef f():\n    qs = Post.objects.all()\n    def g():\n        return qs.filter(title='x')\n    return g\n",
     {"blog.Post manager objects all:", "blog.Post queryset objects filter: title/filter/keyword"}},
    {"a class attribute does not type the module's name of the same spelling",
     "from blog.models import Post, Tag\nqs = Post.objects.all()\nclass V:\n    qs = Tag.objects.all()\nqs.filter(title='x')\n",
     {"blog.Post manager objects all:", "blog.Tag manager objects all:", "blog.Post queryset objects filter: title/filter/keyword"}},
    {"a name not bound to a model of the state",
     "from elsewhere import Post\nPost.objects.filter(title='x')\n", {}},
    {"a parameter shadows the import",
     "from blog.models import Post\ndef f(Post):\n    return Post.objects.filter(title='x')\n", {}},
    {"a local assigned twice is not typed",
     "from blog.models import Post\ndef f(x):\n    qs = Post.objects.all()\n    qs = x\n    return qs.filter(title='y')\n",
     {"blog.Post manager objects all:"}},
    {"a local assigned once carries the chain",
     "from blog.models import Post\ndef f():\n    qs = Post.objects.filter(title='a').exclude(title='b')\n    return qs.order_by('-title')\n",
     {"blog.Post manager objects filter: title/filter/keyword", "blog.Post queryset objects exclude: title/filter/keyword",
      "blog.Post queryset objects order_by: -title/order_by/string"}},
    {"loop variables over a queryset reach related managers",
     "from blog.models import Post\nfor p in Post.objects.all():\n    p.tags.filter(label='a')\n    p.author.posts.count()\n",
     {"blog.Post manager objects all:", "blog.Tag related_manager - filter: label/filter/keyword",
      "blog.Post related_manager - count:"}},
    {"annotated parameters",
     "from blog.models import Post\nfrom django.db.models import QuerySet\n"
     "def f(p: Post, qs: QuerySet[Post], a: 'Post'):\n    qs.exclude(title='y')\n    return p.author.posts.filter(title='x')\n",
     {"blog.Post queryset - exclude: title/filter/keyword", "blog.Post related_manager - filter: title/filter/keyword"}},
    {"self and cls in the model's own methods",
     "from django.db import models\nclass Post(models.Model):\n    def s(self):\n        return self.author.posts.exclude(pk=self.pk)\n"
     "    @classmethod\n    def t(cls, title):\n        return cls.objects.filter(title=title)\n",
     {"blog.Post related_manager - exclude: pk/filter/keyword", "blog.Post manager objects filter: title/filter/keyword"},
     "blog.models.post"},
    {"class attributes of views",
     "from blog.models import Post\nclass V(ListView):\n    model = Post\n    queryset = Post.objects.filter(title='x')\n"
     "    def a(self):\n        return self.model.objects.filter(author__name='a')\n"
     "    def b(self):\n        return self.queryset.order_by('title')\n",
     {"blog.Post manager objects filter: title/filter/keyword", "blog.Post manager objects filter: author__name/filter/keyword",
      "blog.Post queryset objects order_by: title/order_by/string"}},
    {"names added by annotate and alias earlier in the chain",
     "from blog.models import Post\nfrom django.db.models import Count\n"
     "Post.objects.annotate(n=Count('tags')).alias(m=Count('author')).filter(n__gt=1, m=2)\n",
     {"blog.Post manager objects annotate: n/annotate/keyword tags/F/F",
      "blog.Post queryset objects alias {n}: m/annotate/keyword author/F/F",
      "blog.Post queryset objects filter {n,m}: n__gt/filter/keyword m/filter/keyword"}},
    {"Q trees, F, and OuterRef naming the outer query's model",
     "from blog.models import Post, Tag\nfrom django.db.models import Q, F, OuterRef, Exists\n"
     "Post.objects.filter(Q(title='a') | ~Q(author__name=F('title')), Exists(Tag.objects.filter(label=OuterRef('title'))))\n",
     {"blog.Post manager objects filter: title/filter/Q author__name/filter/Q title/F/F title/F/F",
      "blog.Tag manager objects filter: label/filter/keyword"}},
    {"string paths, Prefetch and in_bulk",
     "from blog.models import Post\nfrom django.db.models import Prefetch\n"
     "Post.objects.select_related('author').prefetch_related('tags', Prefetch('author__posts', queryset=Post.objects.all()))"
     ".only('title').defer('author').values_list('title', flat=True)\n"
     "Post.objects.in_bulk([1], field_name='title')\nPost.objects.latest('title')\n",
     {"blog.Post manager objects select_related: author/select_related/string",
      "blog.Post queryset objects prefetch_related: tags/prefetch_related/string author__posts/prefetch_related/Prefetch",
      "blog.Post manager objects all:", "blog.Post queryset objects only: title/only/string",
      "blog.Post queryset objects defer: author/defer/string", "blog.Post queryset objects values_list: title/values_list/string",
      "blog.Post manager objects in_bulk: title/in_bulk/string", "blog.Post manager objects latest: title/latest/string"}},
    {"defaults of get_or_create and update_or_create",
     "from blog.models import Post\nPost.objects.get_or_create(title='x', defaults={'author': a})\n"
     "Post.objects.update_or_create(pk=1, defaults=dict(title='y'))\n",
     {"blog.Post manager objects get_or_create: title/filter/keyword author/defaults/string",
      "blog.Post manager objects update_or_create: pk/filter/keyword title/defaults/keyword"}},
    {"dynamic keys are skipped",
     "from blog.models import Post\nPost.objects.filter(**kw).order_by(f'{x}', 'a' + b, name)\n",
     {"blog.Post manager objects filter:", "blog.Post queryset objects order_by:"}},
    {"async variants and awaited instances",
     "from blog.models import Post\nasync def f():\n    p = await Post.objects.aget(title='x')\n    return p.tags.all()\n",
     {"blog.Post manager objects aget: title/filter/keyword", "blog.Tag related_manager - all:"}},
    {"lookups written to fail on purpose",
     "from blog.models import Post\nclass T(TestCase):\n    def test(self):\n"
     "        with self.assertRaises(FieldError):\n            Post.objects.filter(nope=1)\n"
     "        self.assertRaisesMessage(FieldError, 'm', lambda: Post.objects.get(nope=1))\n"
     "        with pytest.raises(FieldError):\n            Post.objects.values('nope')\n"
     "        Post.objects.filter(title='ok')\n",
     {"blog.Post manager objects filter!: nope/filter/keyword", "blog.Post manager objects get!: nope/filter/keyword",
      "blog.Post manager objects values!: nope/values/string", "blog.Post manager objects filter: title/filter/keyword"}},
    {"apps.get_model with literal arguments, and type(instance)",
     "from django.apps import apps\nP = apps.get_model('blog', 'Post')\nP.objects.filter(title='x')\n"
     "apps.get_model('blog.Nope').objects.filter(title='x')\n"
     "def f(p: P):\n    type(p).objects.get(pk=1)\n",
     {"blog.Post manager objects filter: title/filter/keyword", "blog.Post manager objects get: pk/filter/keyword"}},
    {"declared managers: SomethingManager(), QuerySet.as_manager(), Manager.from_queryset(QS)()",
     "from blog.models import Post, Tag\nfrom shop.models import Order\n"
     "Post.published.filter(title='x')\nTag.named.get(label='y')\nOrder.recent.exclude(total=1)\nPost.nope.filter(title='z')\n",
     {"blog.Post manager published filter: title/filter/keyword", "blog.Tag manager named get: label/filter/keyword",
      "shop.Order manager recent exclude: total/filter/keyword"}},
    {"forward relations of an instance",
     "from shop.models import Order\ndef f(o: Order):\n    return o.post.author.posts.filter(title='x')\n",
     {"blog.Post related_manager - filter: title/filter/keyword"}},
};

// Runs the table through find and render and compares whole vectors, so an extra, missing or
// reordered site fails as surely as a wrong one. EXPECT lets the other cases run on, and the case
// name in the message tells which one differed.
TEST(CallSites, FindsSitesAndLookups) {
  for (const Case& c : kCases) {
    CallSites found = find(c.source, c.module);
    std::vector<std::string> got;
    for (const CallSite& s : found.sites) got.push_back(render(s));
    EXPECT_EQ(got, c.sites) << c.name;
  }
}

// Member accesses are collected apart from call sites, which lets a misspelt method such as filtr
// be reported with its receiver although it is no known query method.
TEST(CallSites, MembersOnManagersAndQuerysets) {
  CallSites found = find("from blog.models import Post\nPost.objects.filtr(a=1).al\nPost.save\n");
  std::vector<std::string> got;
  for (const MemberAccess& m : found.members) {
    got.push_back(m.receiver.model + " " + std::string(receiverText(m.receiver.receiver)) + " " + m.name);
  }
  // Exactly one entry: `.al` is read from the result of filtr, whose type is unknown, and
  // Post.save is read from the model class and not from a manager or queryset. Neither may be
  // listed.
  EXPECT_EQ(got, (std::vector<std::string>{"blog.Post manager filtr"}));
}

// Chains have no length limit in the grammar and calls nest as deep as the parser allows:
// the walk stays bounded (no stack overflow, no quadratic typing) and reports the sites it can
// type near a chain's root.
TEST(CallSites, LongChainsAndDeepNestingStayBounded) {
  // In the syntax tree the last call of a chain is the outermost node and Post.objects the
  // innermost, so reaching the root means going down through all 300 links.
  std::string chain = "from blog.models import Post\nPost.objects";
  for (int i = 0; i < 300; ++i) chain += ".filter(title=1)";
  chain += "\n";
  CallSites found = find(chain);
  // ASSERT, since the checks below index sites[0] and must not run on an empty vector.
  ASSERT_FALSE(found.sites.empty());
  // Fewer than 300 shows that the bound cut the chain; the exact count is left open, so the limit
  // may change without breaking the test.
  EXPECT_LT(found.sites.size(), 300u);
  EXPECT_EQ(render(found.sites[0]), "blog.Post manager objects filter: title/filter/keyword");
  // Only the first filter is called on the manager. It returns a queryset, so each later link that
  // is still typed must have that receiver.
  for (size_t i = 1; i < found.sites.size(); ++i) EXPECT_EQ(render(found.sites[i]), "blog.Post queryset objects filter: title/filter/keyword");

  // Long enough that a walk recursing once per link would risk overflowing the stack. find() also
  // expects the parse to succeed, so the parser has to cope with the same 100000 links.
  std::string longChain = "from blog.models import Post\nPost.objects";
  for (int i = 0; i < 100000; ++i) longChain += ".all()";
  longChain += "\n";
  EXPECT_TRUE(find(longChain).sites.empty());  // the walk stops before reaching the root

  // Brackets nest at most 200 deep (the lexer's bound), unary operators much deeper.
  std::string nested = "from blog.models import Post\nx = " + std::string(3000, '-') + "Post.objects.get(title=1)\n";
  EXPECT_TRUE(find(nested).sites.empty());
  // The counterpart of the 3000 operators above: 300 are still walked and the call under them is
  // found. Together the two checks place the depth bound between these numbers, so a new limit
  // outside that range fails one of them.
  std::string shallow = "from blog.models import Post\nx = " + std::string(300, '-') + "Post.objects.get(title=1)\n";
  EXPECT_EQ(find(shallow).sites.size(), 1u);
}

// Positions count characters, not bytes; ranges cover the method name, the keyword name and
// the string's contents without quotes.
TEST(CallSites, JsonPositions) {
  // The é before the calls takes two bytes but one column, so filter starts at character 22 where
  // a byte count would give 23. The second é sits inside the order_by string: "-é" covers columns
  // 52 to 54, two characters though three bytes.
  std::string source = "from blog.models import Post\nx = 'é'; Post.objects.filter(title = 'a').order_by(\"-é\")\n";
  Result<std::string> json = ormCallSitesJson(state(), "blog/views.py", source);
  ASSERT_TRUE(json.ok());
  // Lines count from 1 and columns from 0, with the end column exclusive: title starts at 29, has
  // five characters and ends at 34. The spaces around "=" are not part of the keyword's range.
  // Both methods appear again under members, because that list holds correctly spelt names too.
  EXPECT_EQ(*json,
            R"({"module":"blog.views","sites":[)"
            R"({"model":"blog.Post","receiver":"manager","manager":"objects","method":"filter","line":2,"column":22,"endLine":2,"endColumn":28,"annotations":[],"expectsFieldError":false,)"
            R"("lookups":[{"path":"title","lookupMethod":"filter","form":"keyword","line":2,"column":29,"endLine":2,"endColumn":34}]},)"
            R"({"model":"blog.Post","receiver":"queryset","manager":"objects","method":"order_by","line":2,"column":42,"endLine":2,"endColumn":50,"annotations":[],"expectsFieldError":false,)"
            R"("lookups":[{"path":"-é","lookupMethod":"order_by","form":"string","line":2,"column":52,"endLine":2,"endColumn":54}]}],)"
            R"("members":[{"model":"blog.Post","receiver":"manager","manager":"objects","name":"filter","line":2,"column":22,"endLine":2,"endColumn":28},)"
            R"({"model":"blog.Post","receiver":"queryset","manager":"objects","name":"order_by","line":2,"column":42,"endLine":2,"endColumn":50}]})");
}

// Separates two outcomes: text that does not parse is still a successful answer, with the error
// inside the JSON, while a file that cannot be read is a failure with no JSON at all.
TEST(CallSites, SyntaxErrorsAndUnreadableFiles) {
  Result<std::string> json = ormCallSitesJson(state(), "blog/views.py", std::string("x = (\n"));
  ASSERT_TRUE(json.ok());
  // The position is that of the opening bracket, column 4 of "x = (", not the end of the text
  // where the parser ran out. Both lists are present and empty, so a reader of the JSON needs no
  // special case for them.
  EXPECT_EQ(*json, R"({"module":"blog.views","syntaxError":{"line":1,"column":4,"message":"'(' was never closed"},"sites":[],"members":[]})");
  // nullopt in place of the source means that the file is read from disk; the path is relative,
  // and the message repeats it as it was given.
  Result<std::string> missing = ormCallSitesJson(state(), "blog/missing.py", std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().message, "Failed to read file `blog/missing.py`");
  // From disk, the module name comes from the state's facts.
  Result<std::string> disk = ormCallSitesJson(state(), "blog/models/post.py", std::nullopt);
  ASSERT_TRUE(disk.ok());
  // Looks for fragments instead of comparing the whole JSON, so lines may move in the fixture
  // file. It must keep its exclude call, though, or the next check fails.
  EXPECT_NE(disk->find(R"("module":"blog.models.post")"), std::string::npos);
  EXPECT_NE(disk->find(R"("method":"exclude")"), std::string::npos);
}

}  // namespace
}  // namespace ormsight::call_sites
