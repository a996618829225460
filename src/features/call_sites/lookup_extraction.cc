// Lookups in the arguments of ORM calls: keyword names, string paths, dict keys of defaults=,
// and the helpers that carry paths wherever they appear in a site's arguments (Q, When, F,
// OuterRef, aggregates, Prefetch). Dynamic keys (**kwargs, f-strings, computed strings) are
// not constants in the tree and are skipped.
#include "features/call_sites/finder_internal.h"

namespace ormsight::call_sites {

using namespace python;

namespace {

bool isIdentifierByte(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch >= 0x80;
}

bool isAggregate(std::string_view name) {
  return name == "Count" || name == "Sum" || name == "Avg" || name == "Max" || name == "Min" ||
         name == "StdDev" || name == "Variance";
}

// Database functions whose first argument, when a string, is a field path (F("name")); the
// arguments after it are often of another kind (Trunc's kind, Round's places, Collate's name).
bool takesPathFirst(std::string_view name) {
  static constexpr std::string_view kFirst[] = {
      "Lower", "Upper", "Length", "Trim", "LTrim", "RTrim", "Reverse", "MD5", "SHA1", "SHA224", "SHA256", "SHA384",
      "SHA512", "Cast", "Left", "Right", "Substr", "StrIndex", "Replace", "LPad", "RPad", "Repeat", "Chr", "Ord",
      "Abs", "Ceil", "Floor", "Round", "Sign", "Sqrt", "Exp", "Ln", "Log", "Trunc", "TruncDate", "TruncTime",
      "TruncYear", "TruncQuarter", "TruncMonth", "TruncWeek", "TruncDay", "TruncHour", "TruncMinute", "TruncSecond",
      "Extract", "ExtractYear", "ExtractIsoYear", "ExtractQuarter", "ExtractMonth", "ExtractWeek", "ExtractDay",
      "ExtractWeekDay", "ExtractIsoWeekDay", "ExtractHour", "ExtractMinute", "ExtractSecond", "ArrayAgg",
      "StringAgg", "JSONBAgg", "BoolAnd", "BoolOr", "BitAnd", "BitOr"};
  for (std::string_view f : kFirst) {
    if (f == name) return true;
  }
  return false;
}

// Database functions all of whose string arguments are field paths.
bool takesPathsOnly(std::string_view name) {
  return name == "Coalesce" || name == "Concat" || name == "Greatest" || name == "Least" || name == "SearchVector";
}

}  // namespace

std::pair<uint32_t, uint32_t> Finder::attributeNameRange(const AttributeExpr* a) const {
  uint32_t b = a->end;
  while (b > a->begin && isIdentifierByte(static_cast<unsigned char>(src_[b - 1]))) --b;
  return {b, a->end};
}

std::pair<uint32_t, uint32_t> Finder::keywordNameRange(const Keyword& k) const {
  // Back from the value over blanks, line joins and opening parentheses to the `=`, then over
  // blanks to the end of the name.
  uint32_t i = k.value->begin;
  auto skipBack = [&](bool parens) {
    while (i > 0) {
      char ch = src_[i - 1];
      if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\\' || ch == '\f' || (parens && ch == '(')) {
        --i;
      } else {
        break;
      }
    }
  };
  skipBack(true);
  if (i == 0 || src_[i - 1] != '=') return {0, 0};
  --i;
  skipBack(false);
  uint32_t end = i;
  while (i > 0 && isIdentifierByte(static_cast<unsigned char>(src_[i - 1]))) --i;
  if (i == end) return {0, 0};
  return {i, end};
}

std::pair<uint32_t, uint32_t> Finder::stringContentsRange(const ConstantExpr* c) const {
  uint32_t q = c->begin;
  while (q < c->end && src_[q] != '"' && src_[q] != '\'') ++q;
  if (q >= c->end) return {c->begin, c->end};
  char quote = src_[q];
  uint32_t len = (q + 2 < c->end && src_[q + 1] == quote && src_[q + 2] == quote) ? 3 : 1;
  uint32_t b = q + len;
  if (c->end < b + len) return {c->begin, c->end};
  uint32_t e = c->end - len;
  if (src_.substr(b, e - b) != c->value) return {c->begin, c->end};
  return {b, e};
}

void Finder::addKeyword(CallSite& site, const Keyword& k, std::string_view lookupMethod, std::string_view form) {
  if (k.name.empty()) return;  // **kwargs
  auto [b, e] = keywordNameRange(k);
  site.lookups.push_back(Lookup{std::string(k.name), lookupMethod, form, b, e});
}

void Finder::addString(CallSite& site, const Expr* e, std::string_view lookupMethod, std::string_view form) {
  const ConstantExpr* s = asString(e);
  if (!s) return;
  auto [b, end] = stringContentsRange(s);
  site.lookups.push_back(Lookup{std::string(s->value), lookupMethod, form, b, end});
}

// defaults={"title": ...} or defaults=dict(title=...).
void Finder::addDictKeys(CallSite& site, const Expr* value, std::string_view lookupMethod) {
  if (value->kind == ExprKind::Call) {
    auto* c = static_cast<const CallExpr*>(value);
    if (c->func->kind == ExprKind::Name && static_cast<const NameExpr*>(c->func)->id == "dict" && c->args.empty()) {
      for (const Keyword& k : c->keywords) addKeyword(site, k, lookupMethod, "keyword");
    }
    return;
  }
  if (value->kind != ExprKind::Other || static_cast<const OtherExpr*>(value)->other != OtherExprKind::Dict) return;
  std::string_view text = src_.substr(value->begin, value->end - value->begin);
  if (text.find("**") != std::string_view::npos) return;  // keys and values no longer pair up
  auto parts = static_cast<const NestedExpr*>(value)->parts;
  for (uint32_t i = 0; i < parts.size; i += 2) addString(site, parts[i], lookupMethod, "string");
}

// The names a positional aggregate gets by default: `annotate(Count("book"))` adds
// `book__count`, as Aggregate.default_alias makes it.
void Finder::addDefaultAliases(const CallExpr* c, std::vector<std::string>& names) const {
  for (const Expr* a : c->args) {
    if (a->kind != ExprKind::Call) continue;
    auto* call = static_cast<const CallExpr*>(a);
    std::string_view name = calleeName(call);
    if (!isAggregate(name) || call->args.empty()) continue;
    const ConstantExpr* path = asString(call->args[0]);
    if (!path) continue;
    std::string alias = std::string(path->value) + "__";
    for (char ch : name) alias += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    names.push_back(std::move(alias));
  }
}

void Finder::addArgumentLookups(CallSite& site, const OrmMethod& method, const CallExpr* c) {
  switch (method.rule) {
    case ArgRule::None: return;
    case ArgRule::OutputKeywords:
      for (const Keyword& k : c->keywords) addKeyword(site, k, method.lookupMethod, "keyword");
      if (state_.isDjango()) {
        // A keyword of the same call may be used by a later one (`annotate(n=..., m=F("n"))`).
        for (const Keyword& k : c->keywords) {
          if (!k.name.empty()) site.receiver.annotations.emplace_back(k.name);
        }
      }
      return;
    case ArgRule::FilterKeywords:
    case ArgRule::ValueKeywords:
      for (const Keyword& k : c->keywords) addKeyword(site, k, method.lookupMethod, "keyword");
      return;
    case ArgRule::GetOrCreate:
      for (const Keyword& k : c->keywords) {
        if (k.name == "defaults") addDictKeys(site, k.value, "defaults");
        else if (k.name == "create_defaults") addDictKeys(site, k.value, "create");
        else addKeyword(site, k, method.lookupMethod, "keyword");
      }
      return;
    case ArgRule::Strings:
      for (const Expr* a : c->args) addString(site, a, method.lookupMethod, "string");
      return;
    case ArgRule::InBulk:
      for (const Keyword& k : c->keywords) {
        if (k.name == "field_name") addString(site, k.value, method.lookupMethod, "string");
      }
      return;
  }
}

// Q(...) and When(...) keywords are filter lookups, F("...") and aggregates' string paths
// follow F's rules, Prefetch("...") is a prefetch path: all of them belong to the site whose
// arguments they are in, except OuterRef("..."), which names a field of the site around it.
void Finder::addHelperLookups(const CallExpr* c, const WalkContext& ctx) {
  std::string_view name = calleeName(c);
  if (name.empty()) return;
  auto siteAt = [&](int i) -> CallSite* { return i >= 0 ? &out_.sites[static_cast<size_t>(i)] : nullptr; };
  if (name == "Q") {
    if (CallSite* site = siteAt(ctx.fSite)) {
      for (const Keyword& k : c->keywords) addKeyword(*site, k, "filter", "Q");
    }
  } else if (name == "When") {
    if (CallSite* site = siteAt(ctx.fSite)) {
      for (const Keyword& k : c->keywords) {
        if (k.name != "then") addKeyword(*site, k, "filter", "keyword");
      }
    }
  } else if (name == "F" || isAggregate(name)) {
    if (CallSite* site = siteAt(ctx.fSite); site && !c->args.empty()) {
      // Count("*") counts rows: no path.
      const ConstantExpr* star = asString(c->args[0]);
      if (!(state_.isDjango() && star && star->value == "*")) addString(*site, c->args[0], "F", "F");
    }
  } else if (state_.isDjango() && (takesPathFirst(name) || takesPathsOnly(name))) {
    if (CallSite* site = siteAt(ctx.fSite); site && !c->args.empty()) {
      const uint32_t count = takesPathsOnly(name) ? c->args.size : 1;
      for (uint32_t i = 0; i < count; ++i) addString(*site, c->args[i], "F", "F");
    }
  } else if (name == "OuterRef") {
    if (state_.isDjango() && !c->args.empty() && c->args[0]->kind == ExprKind::Call &&
        calleeName(static_cast<const CallExpr*>(c->args[0])) == "OuterRef") {
      // OuterRef(OuterRef("x")) names a field of the query two levels out, which this walk
      // does not keep: the inner one is not judged.
      skippedOuterRefs_.insert(c->args[0]);
    } else if (CallSite* site = siteAt(ctx.outerSite); site && !c->args.empty() && !skippedOuterRefs_.count(c)) {
      addString(*site, c->args[0], "F", "F");
    }
  } else if (name == "Prefetch") {
    CallSite* site = siteAt(ctx.fSite);
    if (site && site->method.ends_with("prefetch_related") && !c->args.empty()) {
      addString(*site, c->args[0], "prefetch_related", "Prefetch");
      if (state_.isDjango()) {
        // Prefetch(..., to_attr="x"): later paths of the call may start at "x".
        for (const Keyword& k : c->keywords) {
          const ConstantExpr* attr = k.name == "to_attr" ? asString(k.value) : nullptr;
          if (attr) site->receiver.annotations.emplace_back(attr->value);
        }
      }
    }
  }
}

}  // namespace ormsight::call_sites
