// nativeOrmContextAt on half-typed buffers over the call_sites fixture. Each case is a buffer
// with the cursor marked `$` and what the position stands in, rendered as
// "<kind> <model> <receiver> <method> <lookupMethod> <form> <path with | at the cursor>".
#include <gtest/gtest.h>

#include <string>

#include "features/call_sites/call_sites_query.h"
#include "features/call_sites/context_at.h"
#include "features/call_sites/manager_table.h"
#include "../orm_members_fixture.h"

namespace ormsight::call_sites {
namespace {

// Built on the first call and kept for the whole run; EveryPositionOfEveryPrefix asks for it once
// per cursor position, so loading the fixture each time would be far too slow. The unnamed
// namespace keeps this state() apart from functions of the same name in other tests of call_sites.
const engine::NativeState& state() {
  static auto s = testing::stateFromFixture("call_sites");
  return *s;
}

// The static shared_ptr owns the table for as long as the tests run, and callers get a borrowed
// pointer that they must not delete.
const ManagerTable* managers() {
  static std::shared_ptr<const ManagerTable> table =
      managersFor(state(), buildManagerTable(*managerSourcesToRead(state())), state().generation);
  return table.get();
}

// Cuts the path out of the text by byte offsets and puts "|" at the cursor: "au$thor" comes out as
// "au|thor". This needs pathBegin <= cursor <= pathEnd, since the differences are unsigned and
// would wrap around otherwise; EveryPositionOfEveryPrefix checks that order.
std::string render(const std::string& text, const OrmContext& c) {
  std::string path = text.substr(c.pathBegin, c.cursor - c.pathBegin) + "|" + text.substr(c.cursor, c.pathEnd - c.cursor);
  std::string recv = c.receiver.model + " " + std::string(receiverText(c.receiver.receiver));
  switch (c.kind) {
    case OrmContext::Lookup:
      return "lookup " + recv + " " + c.method + " " + std::string(c.lookupMethod) + " " + std::string(c.form) + " " + path;
    case OrmContext::Member: return "member " + recv + " " + path;
    // Leaves the receiver out, because in models.ForeignKey("blog.Au the text being typed is
    // itself the name of the model.
    case OrmContext::RelationTarget: return "target " + path;
  }
  return {};
}

// The buffer needs a `$`, which the tests remove before the finder sees the text, so what remains
// is just what a user would have typed so far.
struct Case {
  const char* buffer;
  const char* expected;  // empty: nothing ORM-related
};

// Goes in front of each buffer so that Post, Tag and the expression names are bound. `models` is
// not among them: the ForeignKey and ManyToManyField cases expect a target without that import.
constexpr const char* kImport = "from blog.models import Post, Tag\nfrom django.db.models import Q, F, OuterRef, Count, Prefetch\n";

// The path keeps what was typed, including the "-" of an order_by string. An OuterRef belongs to
// the outer query, so the one inside Tag.objects.filter is expected on blog.Post. The empty cases
// show where to stay silent: in a keyword's value, in an f-string, in a plain string that merely
// looks like a query, and on a name that a parameter shadows.
const Case kCases[] = {
    {"Post.objects.filter(auth$", "lookup blog.Post manager filter filter keyword auth|"},
    {"Post.objects.filter(title='x', au$thor=1)\n", "lookup blog.Post manager filter filter keyword au|thor"},
    {"Post.objects.filter($", "lookup blog.Post manager filter filter keyword |"},
    {"Post.objects.filter(\n    title='x',\n    aut$", "lookup blog.Post manager filter filter keyword aut|"},
    {"Post.objects.exclude(title='x').order_by(\"-tit$", "lookup blog.Post queryset order_by order_by string -tit|"},
    {"Post.objects.values('title', 'au$')", "lookup blog.Post manager values values string au|"},
    {"Post.objects.fil$", "member blog.Post manager fil|"},
    {"Post.published.filter(ti$", "lookup blog.Post manager filter filter keyword ti|"},
    {"Post.objects.filter(title='x').$", "member blog.Post queryset |"},
    {"Post.$", "member blog.Post model_class |"},
    {"Post.objects.filter(Q(title='a') | Q(author__na$", "lookup blog.Post manager filter filter Q author__na|"},
    {"Post.objects.update(title=F(\"auth$", "lookup blog.Post manager update F F auth|"},
    {"Post.objects.annotate(n=Count(\"ta$", "lookup blog.Post manager annotate F F ta|"},
    {"Post.objects.filter(pk__in=Tag.objects.filter(label=OuterRef(\"tit$",
     "lookup blog.Post manager filter F F tit|"},
    {"Post.objects.prefetch_related(Prefetch(\"author__po$", "lookup blog.Post manager prefetch_related prefetch_related Prefetch author__po|"},
    {"Post.objects.get_or_create(title='x', defaults={\"auth$", "lookup blog.Post manager get_or_create defaults string auth|"},
    {"Post.objects.in_bulk([1], field_name=\"ti$", "lookup blog.Post manager in_bulk in_bulk string ti|"},
    {"def f():\n    qs = Post.objects.filter(title='x')\n    return qs.exclude(auth$",
     "lookup blog.Post queryset exclude filter keyword auth|"},
    {"for p in Post.objects.all():\n    p.tags.filter(lab$", "lookup blog.Tag related_manager filter filter keyword lab|"},
    {"class V:\n    model = Post\n    def get(self):\n        return self.model.objects.filter(ti$",
     "lookup blog.Post manager filter filter keyword ti|"},
    {"class V(ListView):\n    queryset = Post.objects.filter(ti$", "lookup blog.Post manager filter filter keyword ti|"},
    {"author = models.ForeignKey(\"blog.Au$", "target blog.Au|"},
    {"tags = models.ManyToManyField(to='Ta$g', blank=True)", "target Ta|g"},
    // The rest of the buffer does not parse: only the text before the statement is read.
    {"x = (1,\nPost.objects.filter(auth$\ny = ]]", "lookup blog.Post manager filter filter keyword auth|"},
    {"def broken(:\n    pass\nPost.objects.get(ti$", "lookup blog.Post manager get filter keyword ti|"},
    // Nothing ORM-related, or nothing certain.
    {"Post.objects.filter(title=$", ""},
    {"Post.objects.filter(title='x$", ""},
    {"Post.objects.count($", ""},
    {"print(ti$", ""},
    {"Unknown.objects.filter(ti$", ""},
    {"def f(Post):\n    Post.objects.filter(ti$", ""},
    {"Post.objects.filter(f\"ti$", ""},
    {"x = 'Post.objects.filter(ti$", ""},
};

TEST(ContextAt, HalfTypedBuffers) {
  for (const Case& c : kCases) {
    std::string buffer = std::string(kImport) + c.buffer;
    size_t cursor = buffer.find('$');
    // Must stop here when the marker is missing, because erase at npos throws.
    ASSERT_NE(cursor, std::string::npos) << c.buffer;
    buffer.erase(cursor, 1);
    std::optional<OrmContext> found = findOrmContext(state(), "blog/views.py", buffer, static_cast<uint32_t>(cursor), managers());
    // No context and an empty `expected` both become "", so one comparison covers the silent cases
    // as well.
    EXPECT_EQ(found ? render(buffer, *found) : "", c.expected) << c.buffer;
  }
}

// Any position of any of the buffers, and of the buffers cut anywhere (inside strings,
// brackets or UTF-8 sequences), answers without failing, with ranges inside the text.
TEST(ContextAt, EveryPositionOfEveryPrefix) {
  for (const Case& c : kCases) {
    std::string buffer = std::string(kImport) + "x = 'é'\n" + c.buffer;
    buffer.erase(buffer.find('$'), 1);
    // Trying all cursors for each cut grows with the square of the length, and a step of three
    // keeps that in check: a buffer of 150 bytes takes 51 cuts and 3876 calls.
    for (size_t cut = 0; cut <= buffer.size(); cut += 3) {
      std::string_view text = std::string_view(buffer).substr(0, cut);
      // Moves by bytes and includes text.size(), so the cursor also lands between the two bytes of
      // the é and right at the end of the text, where typing usually happens.
      for (uint32_t cursor = 0; cursor <= text.size(); ++cursor) {
        std::optional<OrmContext> found = findOrmContext(state(), "blog/views.py", text, cursor, managers());
        // Finding nothing is a valid answer for a cut buffer; only ranges that are returned get
        // checked.
        if (!found) continue;
        EXPECT_LE(found->pathBegin, found->cursor) << text;
        EXPECT_LE(found->cursor, found->pathEnd) << text;
        EXPECT_LE(found->pathEnd, text.size()) << text;
      }
    }
  }
}

// The JSON form: positions in characters, the part before the cursor as prefix.
TEST(ContextAt, JsonAnswers) {
  std::string text = "from blog.models import Post\nx = 'é'; Post.objects.filter(auth\n";
  // Column 31 is two characters into auth, which starts at 29, so the prefix is "au" while path
  // and range cover the whole word.
  EXPECT_EQ(ormContextAtJson(state(), "blog/views.py", text, 2, 31),
            R"({"kind":"lookup","model":"blog.Post","receiver":"manager","manager":"objects","method":"filter",)"
            R"("lookupMethod":"filter","form":"keyword","path":"auth","prefix":"au","line":2,"column":29,)"
            R"("endLine":2,"endColumn":33,"annotations":[]})");
  // The receiver is the class Post itself, so the manager is null and "objects" is the member
  // being typed, from column 14 to 21.
  EXPECT_EQ(ormContextAtJson(state(), "blog/views.py", text, 2, 16),
            R"({"kind":"member","model":"blog.Post","receiver":"model_class","manager":null,"name":"objects",)"
            R"("prefix":"ob","line":2,"column":14,"endLine":2,"endColumn":21})");
  EXPECT_EQ(ormContextAtJson(state(), "blog/views.py", text, 9, 0), "null");  // past the end
}

TEST(ContextAt, OffsetsCountCharactersAndClampToTheLine) {
  // The literal is split after the byte order mark because a hex escape takes in all hex digits
  // that follow: without the split, "a" and "b" would become part of \xBF.
  std::string text = "\xEF\xBB\xBF" "ab\r\né\rx\n";
  struct { uint32_t line, column, offset; } cases[] = {{1, 0, 3}, {1, 2, 5}, {1, 9, 5}, {2, 1, 9}, {3, 0, 10}, {4, 0, 12}};
  for (auto c : cases) EXPECT_EQ(offsetOf(text, c.line, c.column), c.offset) << c.line << ":" << c.column;
  EXPECT_EQ(offsetOf(text, 5, 0), std::nullopt);
}

}  // namespace
}  // namespace ormsight::call_sites
