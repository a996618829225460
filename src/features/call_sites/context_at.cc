// nativeOrmContextAt: what an editor position stands in. The text is usually being typed and
// does not parse, so the position's surroundings are read from the tokens of the text before
// it, scanned backwards with bracket matching (the enclosing call, its receiver, the argument
// the cursor is in). Only the receiver is typed with the parser: the text before the
// statement that holds it, followed by one planted assignment of the receiver expression, is
// parsed and walked by the call-site pass, which reports the assignment's type.
#include <algorithm>
#include <functional>
#include <memory>

#include "features/call_sites/call_sites_json.h"
#include "features/call_sites/call_sites_query.h"
#include "features/call_sites/context_at.h"
#include "features/call_sites/manager_table.h"
#include "features/call_sites/orm_methods.h"
#include "python/lexer.h"
#include "python/parser.h"
#include "python/source_text.h"
#include "support/json_writer.h"
#include "support/unicode_text.h"

namespace ormsight::call_sites {

using python::Tok;
using python::Token;

using Context = OrmContext;

namespace {

constexpr std::string_view kProbe = "__ormsight_probe_";

bool isIdentifierByte(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch >= 0x80;
}

}  // namespace

std::optional<uint32_t> offsetOf(std::string_view text, uint32_t line, uint32_t column) {
  size_t pos = 0;
  for (uint32_t l = 1; l < line; ++l) {
    size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string_view::npos) return std::nullopt;
    pos = nl + (text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n' ? 2 : 1);
  }
  if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a byte-order mark is not a column
  for (uint32_t c = 0; c < column && pos < text.size() && text[pos] != '\n' && text[pos] != '\r'; ++c) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return static_cast<uint32_t>(pos);
}

namespace {

bool isOpen(Tok k) { return k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace; }
bool isClose(Tok k) { return k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace; }

// The tokens of the text before the cursor, without the synthetic ones at its end. A string
// left open at the cursor (the user is typing in it) is reported by its start.
struct PrefixTokens {
  std::vector<Token> toks;
  std::optional<uint32_t> openString;
};

PrefixTokens lexPrefix(std::string_view prefix) {
  PrefixTokens out;
  python::SyntaxError error;
  if (!python::tokenize(prefix, out.toks, error)) {
    if (error.message.starts_with("unterminated string literal") ||
        error.message.starts_with("unterminated triple-quoted string literal")) {
      out.openString = error.offset;
      // Tokens the lexer emitted past the string's start (it may have read on) are not before it.
      while (!out.toks.empty() && out.toks.back().begin >= error.offset) out.toks.pop_back();
    }
  }
  while (!out.toks.empty()) {
    Tok k = out.toks.back().kind;
    if (k == Tok::EndMarker || k == Tok::Dedent || (k == Tok::Newline && out.toks.back().begin == out.toks.back().end)) {
      out.toks.pop_back();
    } else {
      break;
    }
  }
  return out;
}

// Backwards over one primary expression ending with token `last` (names joined by dots,
// calls, subscripts): the index of its first token, or -1.
int chainStart(const std::vector<Token>& toks, int last) {
  int i = last;
  for (;;) {
    if (i < 0) return -1;
    Tok k = toks[i].kind;
    if (k == Tok::RPar || k == Tok::RSqb) {
      int depth = 0;
      for (; i >= 0; --i) {
        if (isClose(toks[i].kind)) ++depth;
        else if (isOpen(toks[i].kind) && --depth == 0) break;
      }
      if (i < 0) return -1;
      // A call or subscript continues the chain before it; a bare parenthesised expression
      // starts it.
      if (i > 0 && (toks[i - 1].kind == Tok::Name || isClose(toks[i - 1].kind))) {
        --i;
        continue;
      }
      return i;
    }
    if (k != Tok::Name && k != Tok::String) return -1;
    if (i > 0 && toks[i - 1].kind == Tok::Dot) {
      i -= 2;
      continue;
    }
    return i;
  }
}

// The index of the bracket that is open around token position `from` (exclusive), or -1.
int enclosingOpen(const std::vector<Token>& toks, int from) {
  int depth = 0;
  for (int i = from - 1; i >= 0; --i) {
    Tok k = toks[i].kind;
    if (isClose(k)) ++depth;
    else if (isOpen(k)) {
      if (depth == 0) return i;
      --depth;
    } else if (depth == 0 && (k == Tok::Newline || k == Tok::Indent || k == Tok::Dedent)) {
      return -1;
    }
  }
  return -1;
}

// A call whose `(` is token `open`: the function's last name, and the receiver's tokens when
// the function is an attribute (receiver.method).
struct CallShape {
  std::string_view name;
  int receiverFirst = -1;  // -1 for a plain function
  int receiverLast = -1;
};

std::optional<CallShape> callAt(const std::vector<Token>& toks, std::string_view src, int open) {
  if (open <= 0 || toks[open].kind != Tok::LPar || toks[open - 1].kind != Tok::Name) return std::nullopt;
  CallShape shape;
  const Token& name = toks[open - 1];
  shape.name = src.substr(name.begin, name.end - name.begin);
  if (open >= 2 && toks[open - 2].kind == Tok::Dot) {
    shape.receiverLast = open - 3;
    shape.receiverFirst = chainStart(toks, open - 3);
  }
  return shape;
}

// Types the receiver spelled by tokens [first, last] of the text before the cursor.
using Typer = std::function<std::optional<OrmType>(int first, int last)>;

}  // namespace

// Reads the position's surroundings from the tokens; typing is left to the Typer it is given,
// so that the same search first lists the receivers it may ask about (parsed with no lock
// held) and then runs with their types (read under the lock).
class ContextFinder {
 public:
  ContextFinder(std::string_view text, uint32_t cursor)
      : text_(text), cursor_(cursor), prefix_(text.substr(0, cursor)), lex_(lexPrefix(prefix_)) {}

  const std::vector<Token>& tokens() const { return lex_.toks; }
  std::string_view prefix() const { return prefix_; }

  std::optional<Context> find(const Typer& typer) {
    typer_ = &typer;
    std::optional<Context> c = locate();
    if (c) {
      c->pathBegin = pathBegin_;
      c->pathEnd = pathEnd_;
      c->cursor = cursor_;
    }
    return c;
  }

 private:
  std::optional<Context> locate();
  std::optional<OrmType> typeReceiver(int first, int last) { return (*typer_)(first, last); }
  std::optional<Context> inArgument(int argStart, int open, bool isString, std::string_view keyword);
  std::optional<Context> ormSiteContext(int open, int skipSites, Context c);

  std::string_view text_;
  uint32_t cursor_;
  std::string_view prefix_;
  PrefixTokens lex_;
  const Typer* typer_ = nullptr;
  uint32_t pathBegin_ = 0, pathEnd_ = 0;
};

std::optional<Context> ContextFinder::locate() {
  const std::vector<Token>& toks = lex_.toks;
  int n = static_cast<int>(toks.size());
  if (lex_.openString) {
    // In a string being typed: its contents run from after the quotes to the closing quote.
    uint32_t q = *lex_.openString;
    while (q < cursor_ && text_[q] != '"' && text_[q] != '\'') {
      char p = static_cast<char>(text_[q] | 0x20);
      if (p == 'f' || p == 't' || p == 'b') return std::nullopt;  // not a path
      ++q;
    }
    if (q >= cursor_) return std::nullopt;
    char quote = text_[q];
    uint32_t len = (q + 2 < cursor_ && text_[q + 1] == quote && text_[q + 2] == quote) ? 3 : 1;
    pathBegin_ = q + len;
    if (pathBegin_ > cursor_) return std::nullopt;
    pathEnd_ = cursor_;
    while (pathEnd_ < text_.size() && text_[pathEnd_] != quote && text_[pathEnd_] != '\n' && text_[pathEnd_] != '\r') {
      ++pathEnd_;
    }
    // The string is an argument by itself: after `(` or `,`, or the value of `name=`.
    if (n == 0) return std::nullopt;
    int prev = n - 1;
    std::string_view keyword;
    if (toks[prev].kind == Tok::Equal && prev >= 1 && toks[prev - 1].kind == Tok::Name) {
      keyword = prefix_.substr(toks[prev - 1].begin, toks[prev - 1].end - toks[prev - 1].begin);
      prev -= 2;
    }
    if (prev < 0 || !(toks[prev].kind == Tok::LPar || toks[prev].kind == Tok::Comma || toks[prev].kind == Tok::LBrace)) {
      return std::nullopt;
    }
    int open = enclosingOpen(toks, n);
    if (open < 0) return std::nullopt;
    return inArgument(prev, open, true, keyword);
  }
  if (n == 0) return std::nullopt;
  const Token& last = toks[n - 1];
  int nameTok = -1;
  if (last.kind == Tok::Name && last.end == cursor_) {
    nameTok = n - 1;
    pathBegin_ = last.begin;
  } else if (last.end <= cursor_ && (last.end == cursor_ || prefix_.substr(last.end).find_first_not_of(" \t") == std::string_view::npos ||
                                     enclosingOpen(toks, n) >= 0)) {
    pathBegin_ = cursor_;
  } else {
    return std::nullopt;
  }
  pathEnd_ = cursor_;
  while (pathEnd_ < text_.size() && isIdentifierByte(static_cast<unsigned char>(text_[pathEnd_]))) ++pathEnd_;
  int before = nameTok >= 0 ? nameTok - 1 : n - 1;
  // A member: receiver.na
  if (before >= 0 && toks[before].kind == Tok::Dot && (nameTok >= 0 || last.end == cursor_)) {
    int first = chainStart(toks, before - 1);
    if (first < 0) return std::nullopt;
    std::optional<OrmType> recv = typeReceiver(first, before - 1);
    if (!recv) return std::nullopt;
    Context c;
    c.kind = Context::Member;
    c.receiver = std::move(*recv);
    return c;
  }
  // A keyword name: call(na  or  call(x=1, na
  if (before >= 0 && (toks[before].kind == Tok::LPar || toks[before].kind == Tok::Comma)) {
    int open = enclosingOpen(toks, before + 1);
    if (open < 0) return std::nullopt;
    return inArgument(before, open, false, {});
  }
  return std::nullopt;
}

// The cursor is in an argument of the call opened at `open` (argStart is the `(` or `,`
// before the argument); `keyword` names the argument when it is `keyword=`.
std::optional<Context> ContextFinder::inArgument(int argStart, int open, bool isString, std::string_view keyword) {
  const std::vector<Token>& toks = lex_.toks;
  if (toks[open].kind == Tok::LBrace) {
    // defaults={"ti  (a dict key of get_or_create's defaults)
    if (!isString || toks[argStart].kind == Tok::Colon) return std::nullopt;
    if (open < 3 || toks[open - 1].kind != Tok::Equal || toks[open - 2].kind != Tok::Name) return std::nullopt;
    std::string_view kw = prefix_.substr(toks[open - 2].begin, toks[open - 2].end - toks[open - 2].begin);
    if (kw != "defaults" && kw != "create_defaults") return std::nullopt;
    int call = enclosingOpen(toks, open - 2);
    Context c;
    c.lookupMethod = kw == "defaults" ? "defaults" : "create";
    c.form = "string";
    auto shape = call >= 0 ? callAt(toks, prefix_, call) : std::nullopt;
    if (!shape) return std::nullopt;
    const OrmMethod* m = findOrmMethod(shape->name);
    if (!m || m->rule != ArgRule::GetOrCreate) return std::nullopt;
    return ormSiteContext(call, 0, c);
  }
  std::optional<CallShape> shape = callAt(toks, prefix_, open);
  if (!shape) return std::nullopt;
  bool firstPositional = toks[argStart].kind == Tok::LPar && keyword.empty();
  std::string_view name = shape->name;
  Context c;
  if (name == "ForeignKey" || name == "OneToOneField" || name == "ManyToManyField") {
    if (!isString || !(firstPositional || keyword == "to")) return std::nullopt;
    c.kind = Context::RelationTarget;
    return c;
  }
  {
    // A helper inside an ORM call's arguments (Q(...) or models.Q(...)).
    if (name == "Q" || name == "When") {
      if (isString || !keyword.empty()) return std::nullopt;
      c.lookupMethod = "filter";
      c.form = name == "Q" ? "Q" : "keyword";
      return ormSiteContext(open, 0, c);
    }
    bool fLike = name == "F" || name == "OuterRef" || name == "Count" || name == "Sum" || name == "Avg" ||
                 name == "Max" || name == "Min" || name == "StdDev" || name == "Variance";
    if (fLike) {
      if (!isString || !firstPositional) return std::nullopt;
      c.lookupMethod = "F";
      c.form = "F";
      return ormSiteContext(open, name == "OuterRef" ? 1 : 0, c);
    }
    if (name == "Prefetch") {
      if (!isString || !firstPositional) return std::nullopt;
      c.lookupMethod = "prefetch_related";
      c.form = "Prefetch";
      return ormSiteContext(open, 0, c);
    }
  }
  if (shape->receiverFirst < 0) return std::nullopt;
  const OrmMethod* m = findOrmMethod(name);
  if (!m) return std::nullopt;
  switch (m->rule) {
    case ArgRule::FilterKeywords: case ArgRule::ValueKeywords: case ArgRule::OutputKeywords:
    case ArgRule::GetOrCreate:
      if (isString || !keyword.empty()) return std::nullopt;
      c.form = "keyword";
      break;
    case ArgRule::Strings:
      if (!isString || !keyword.empty()) return std::nullopt;
      c.form = "string";
      break;
    case ArgRule::InBulk:
      if (!isString || keyword != "field_name") return std::nullopt;
      c.form = "string";
      break;
    case ArgRule::None: return std::nullopt;
  }
  c.lookupMethod = m->lookupMethod;
  // The call itself is the site: type its receiver.
  std::optional<OrmType> recv = typeReceiver(shape->receiverFirst, shape->receiverLast);
  if (!recv || recv->receiver == Receiver::ModelClass || recv->receiver == Receiver::Instance) return std::nullopt;
  if (m->managerOnly && recv->receiver == Receiver::Queryset) return std::nullopt;
  c.receiver = std::move(*recv);
  c.method = std::string(name);
  return c;
}

// Outwards from the helper call opened at `open` to the ORM call whose arguments hold it
// (skipping `skipSites` ORM calls first: OuterRef names a field of the query around the
// nearest one).
std::optional<Context> ContextFinder::ormSiteContext(int open, int skipSites, Context c) {
  const std::vector<Token>& toks = lex_.toks;
  for (int at = open; at >= 0; at = enclosingOpen(toks, at)) {
    std::optional<CallShape> shape = callAt(toks, prefix_, at);
    if (!shape || shape->receiverFirst < 0) continue;
    const OrmMethod* m = findOrmMethod(shape->name);
    if (!m) continue;
    std::optional<OrmType> recv = typeReceiver(shape->receiverFirst, shape->receiverLast);
    if (!recv || recv->receiver == Receiver::ModelClass || recv->receiver == Receiver::Instance) continue;
    if (skipSites > 0) {
      --skipSites;
      continue;
    }
    if (c.form == "Prefetch" && !shape->name.ends_with("prefetch_related")) return std::nullopt;
    c.receiver = std::move(*recv);
    c.method = std::string(shape->name);
    return c;
  }
  return std::nullopt;
}

namespace {

// The start of the line of the statement holding token `first`, and its indentation: the
// statement starts after the last NEWLINE, INDENT or DEDENT token before it.
std::pair<uint32_t, std::string_view> statementLine(const std::vector<Token>& toks, std::string_view prefix,
                                                    int first) {
  int s = first;
  while (s > 0) {
    Tok k = toks[s - 1].kind;
    if (k == Tok::Newline || k == Tok::Indent || k == Tok::Dedent) break;
    --s;
  }
  uint32_t stmtBegin = toks[s].begin;
  uint32_t lineBegin = stmtBegin;
  while (lineBegin > 0 && prefix[lineBegin - 1] != '\n' && prefix[lineBegin - 1] != '\r') --lineBegin;
  std::string_view indent = prefix.substr(lineBegin, stmtBegin - lineBegin);
  indent = indent.substr(0, std::min(indent.size(), indent.find_first_not_of(" \t\f")));
  return {lineBegin, indent};
}

std::string probeName(size_t i) { return std::string(kProbe) + std::to_string(i); }

}  // namespace

struct PreparedContext {
  explicit PreparedContext(std::string_view text, uint32_t cursor) : finder(text, cursor) {}
  ContextFinder finder;
  std::vector<std::pair<int, int>> receivers;  // token ranges the search may ask to type
  std::unique_ptr<std::string> source;          // the probe module, and its parse
  python::ParseResult parsed;
};

PreparedContextPtr::PreparedContextPtr() = default;
PreparedContextPtr::PreparedContextPtr(std::unique_ptr<PreparedContext> p) : p_(std::move(p)) {}
PreparedContextPtr::PreparedContextPtr(PreparedContextPtr&&) noexcept = default;
PreparedContextPtr& PreparedContextPtr::operator=(PreparedContextPtr&&) noexcept = default;
PreparedContextPtr::~PreparedContextPtr() = default;

// Each receiver becomes one planted assignment `__ormsight_probe_<i>__ = (<receiver>)` placed
// where its statement starts, after the text before that statement, so the call-site pass
// types it as it would at that place. When that text does not parse (an error further up),
// the top-level imports of the text before the cursor are tried alone, which still type model
// classes and their managers.
PreparedContextPtr prepareContext(std::string_view text, uint32_t cursor) {
  if (cursor > text.size()) return PreparedContextPtr();
  auto p = std::make_unique<PreparedContext>(text, cursor);
  Typer record = [&](int first, int last) -> std::optional<OrmType> {
    if (first >= 0 && last >= first &&
        std::find(p->receivers.begin(), p->receivers.end(), std::make_pair(first, last)) == p->receivers.end()) {
      p->receivers.emplace_back(first, last);
    }
    return std::nullopt;
  };
  p->finder.find(record);
  if (p->receivers.empty()) return PreparedContextPtr(std::move(p));
  const std::vector<Token>& toks = p->finder.tokens();
  std::string_view prefix = p->finder.prefix();
  auto probes = [&](std::string_view indent) {
    std::string out;
    for (size_t i = 0; i < p->receivers.size(); ++i) {
      auto [first, last] = p->receivers[i];
      out.append(indent).append(probeName(i)).append(" = (");
      out.append(prefix.substr(toks[first].begin, toks[last].end - toks[first].begin)).append(")\n");
    }
    return out;
  };
  auto [lineBegin, indent] = statementLine(toks, prefix, p->receivers[0].first);
  auto source = std::make_unique<std::string>(prefix.substr(0, lineBegin));
  if (!source->empty() && source->back() != '\n' && source->back() != '\r') source->push_back('\n');
  source->append(probes(indent));
  python::ParseResult parsed = python::parse(*source, {python::ParseDetail::Full});
  if (!parsed.ok()) {
    source = std::make_unique<std::string>();
    bool atLineStart = true;
    for (size_t i = 0; i < toks.size(); ++i) {
      const Token& t = toks[i];
      bool top = atLineStart && (t.begin == 0 || prefix[t.begin - 1] == '\n' || prefix[t.begin - 1] == '\r');
      atLineStart = t.kind == Tok::Newline;
      if (!top || (t.kind != Tok::Import && t.kind != Tok::From)) continue;
      size_t j = i;
      while (j < toks.size() && toks[j].kind != Tok::Newline) ++j;
      if (j == toks.size()) break;
      source->append(prefix.substr(t.begin, toks[j].begin - t.begin)).push_back('\n');
      i = j - 1;
    }
    source->append(probes(""));
    parsed = python::parse(*source, {python::ParseDetail::Full});
  }
  if (parsed.ok()) {
    p->source = std::move(source);
    p->parsed = std::move(parsed);
  }
  return PreparedContextPtr(std::move(p));
}

std::optional<OrmContext> resolveContext(const engine::NativeState& state, std::string_view filePath,
                                         const PreparedContextPtr& prepared, const ManagerTable* managers) {
  PreparedContext* p = prepared.get();
  if (!p) return std::nullopt;
  std::vector<Probe> probes;
  if (p->parsed.ok()) {
    for (size_t i = 0; i < p->receivers.size(); ++i) probes.push_back(Probe{probeName(i), std::nullopt});
    findCallSites(*p->parsed.module, *p->source, moduleContextOf(state, filePath), state, managers, &probes);
  }
  Typer lookup = [&](int first, int last) -> std::optional<OrmType> {
    for (size_t i = 0; i < probes.size(); ++i) {
      if (p->receivers[i] == std::make_pair(first, last)) return probes[i].type;
    }
    return std::nullopt;
  };
  return p->finder.find(lookup);
}

std::optional<OrmContext> findOrmContext(const engine::NativeState& state, std::string_view filePath,
                                         std::string_view text, uint32_t cursor, const ManagerTable* managers) {
  return resolveContext(state, filePath, prepareContext(text, cursor), managers);
}

std::string ormContextJson(const OrmContext& c, std::string_view text) {
  python::SourceText lines(text);
  JsonWriter w;
  w.beginObject();
  auto range = [&] {
    python::Position b = lines.position(c.pathBegin), e = lines.position(c.pathEnd);
    w.key("line");
    w.number(b.line);
    w.key("column");
    w.number(b.column);
    w.key("endLine");
    w.number(e.line);
    w.key("endColumn");
    w.number(e.column);
  };
  std::string_view path = text.substr(c.pathBegin, c.pathEnd - c.pathBegin);
  std::string_view prefix = text.substr(c.pathBegin, c.cursor - c.pathBegin);
  auto receiver = [&] {
    w.key("model");
    w.string(c.receiver.model);
    w.key("receiver");
    w.string(receiverText(c.receiver.receiver));
    w.key("manager");
    if (c.receiver.manager.empty()) w.null();
    else w.string(c.receiver.manager);
  };
  switch (c.kind) {
    case Context::Lookup:
      w.key("kind");
      w.string("lookup");
      receiver();
      w.key("method");
      w.string(c.method);
      w.key("lookupMethod");
      w.string(c.lookupMethod);
      w.key("form");
      w.string(c.form);
      w.key("path");
      w.string(path);
      w.key("prefix");
      w.string(prefix);
      range();
      w.key("annotations");
      w.stringArray(c.receiver.annotations);
      break;
    case Context::Member:
      w.key("kind");
      w.string("member");
      receiver();
      w.key("name");
      w.string(path);
      w.key("prefix");
      w.string(prefix);
      range();
      break;
    case Context::RelationTarget:
      w.key("kind");
      w.string("relation_target");
      w.key("text");
      w.string(path);
      w.key("prefix");
      w.string(prefix);
      range();
      break;
  }
  w.endObject();
  return w.take();
}

}  // namespace ormsight::call_sites
