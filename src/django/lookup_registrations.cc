/*
 * Turns register_lookup calls into a flat list of registrations, each tied to a field class. The
 * entries contributed by django.contrib.postgres come first, then the collector walks the
 * workspace modules, resolves both classes of a call through the shared ClassTable, and reads the
 * lookup class and its bases for a name, a kind and an output class. Whatever cannot be resolved
 * still yields an entry, with an empty name, so that consumers can tell "takes more than listed"
 * from "takes nothing else". The parent table at the end is independent of this and gives the
 * inheritance order in which registrations apply.
 */
#include "django/lookup_registrations.h"

#include <array>
#include <optional>
#include <string_view>

#include "django/django_fields.h"
#include "static_index/visitor/dotted_name.h"

namespace ormsight::django {

namespace {

// Stands in for a class body that is not loaded: describe() copies the entry when a callee
// resolves to no class.
struct KnownFunction {
  std::string_view name;
  std::string_view lookupName;
  std::string_view output;  // empty: the input's class
};

// Django's function transforms (django.db.models.functions) that carry a lookup_name.
constexpr std::array<KnownFunction, 37> kFunctions{{
    {"Length", "length", "IntegerField"}, {"Lower", "lower", ""},    {"Upper", "upper", ""},
    {"Trim", "trim", ""},                 {"LTrim", "ltrim", ""},    {"RTrim", "rtrim", ""},
    {"Reverse", "reverse", ""},           {"MD5", "md5", ""},        {"SHA1", "sha1", ""},
    {"SHA224", "sha224", ""},             {"SHA256", "sha256", ""},  {"SHA384", "sha384", ""},
    {"SHA512", "sha512", ""},             {"Chr", "chr", "CharField"}, {"Ord", "ord", "IntegerField"},
    {"Abs", "abs", ""},                   {"Ceil", "ceil", ""},      {"Floor", "floor", ""},
    {"Round", "round", ""},               {"Sign", "sign", ""},      {"ACos", "acos", "FloatField"},
    {"ASin", "asin", "FloatField"},       {"ATan", "atan", "FloatField"}, {"Cos", "cos", "FloatField"},
    {"Cot", "cot", "FloatField"},         {"Degrees", "degrees", "FloatField"}, {"Exp", "exp", "FloatField"},
    {"Ln", "ln", "FloatField"},           {"Radians", "radians", "FloatField"}, {"Sin", "sin", "FloatField"},
    {"Sqrt", "sqrt", "FloatField"},       {"Tan", "tan", "FloatField"}, {"Unaccent", "unaccent", ""},
    {"TruncDate", "date", "DateField"},   {"TruncTime", "time", "TimeField"}, {"ExtractYear", "year", "IntegerField"},
    {"ExtractMonth", "month", "IntegerField"},
}};

// The dot in the prefix matters: `django_filters.Lower` must not pass for a class of Django
// itself.
bool fromDjango(std::string_view qualified) { return qualified.rfind("django.", 0) == 0; }

// Accepts `Lower` and `django.db.models.functions.Lower`, but not `shop.text.Lower`: a dotted path
// outside Django names some other class that merely shares the last segment.
const KnownFunction* knownFunction(std::string_view qualifiedOrName) {
  std::string_view name = lastSegment(qualifiedOrName);
  bool plausible = qualifiedOrName == name || fromDjango(qualifiedOrName);
  if (!plausible) return nullptr;
  for (const KnownFunction& f : kFunctions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Django's own field class named by a path, or by a bare name that an import inside a
// function body (which module-level resolution cannot see) left unresolved.
std::optional<std::string> djangoFieldName(std::string_view qualified) {
  // A bare `CharField` is looked up as `django.db.models.CharField`; a dotted path is tried
  // exactly as written.
  std::string path(qualified);
  if (qualified.find('.') == std::string_view::npos) path = "django.db.models." + path;
  if (const BuiltinField* b = builtinField(path)) return std::string(b->name);
  return std::nullopt;
}

// With both flags false the kind could not be established, and run() then withholds the name even
// if one was read.
struct LookupClass {
  bool isTransform = false;
  bool isLookup = false;
  std::optional<std::string> lookupName;
  std::string output;
};

class Collector {
 public:
  explicit Collector(ClassTable& table) : t_(table) {}

  // Merges what the class body says with what its bases say, the body winning. For a class with
  // `lookup_name = "ne"` deriving from `django.db.models.Lookup`, the name comes from the body and
  // isLookup from the base.
  LookupClass describe(const ClassTarget& target, int depth) {
    LookupClass out;
    if (!target.found()) {
      if (const KnownFunction* f = knownFunction(target.qualified)) {
        out.isTransform = true;
        out.lookupName = std::string(f->lookupName);
        out.output = std::string(f->output);
        return out;
      }
      std::string_view last = lastSegment(target.qualified);
      // Django classes outside kFunctions give a kind but no name, so a subclass has to state its
      // own lookup_name to be readable.
      out.isTransform = fromDjango(target.qualified) && last == "Transform";
      out.isLookup = fromDjango(target.qualified) && !out.isTransform;  // Lookup and its builtin subclasses
      return out;
    }
    // Bounds the recursion, so a cycle among the bases ends with an empty answer instead of
    // overflowing the stack.
    if (depth > 32) return out;
    const ClassFacts& c = t_.modules()[target.module]->classes.classes[target.cls];
    for (const AssignFacts& a : c.assigns) {
      // Only a string literal counts. Assignments are visited in order, so the last one in the
      // body stands, as it does in Python.
      if (a.name == "lookup_name" && a.value.kind == ArgFacts::Kind::String) out.lookupName = a.value.text;
      if (a.name == "output_field" && a.call) {
        const ClassTarget& field = t_.resolve(static_cast<uint32_t>(target.module), a.call->callee);
        if (!field.found()) {
          if (std::optional<std::string> name = djangoFieldName(field.qualified)) out.output = *name;
        }
      }
    }
    // Flags accumulate over all bases, while name and output come from the first base that
    // supplies one, close to Python's left-to-right attribute lookup.
    for (const std::string& base : c.bases) {
      LookupClass b = describe(t_.resolve(static_cast<uint32_t>(target.module), base), depth + 1);
      out.isTransform = out.isTransform || b.isTransform;
      out.isLookup = out.isLookup || b.isLookup;
      if (!out.lookupName) out.lookupName = b.lookupName;
      if (out.output.empty()) out.output = b.output;
    }
    return out;
  }

  // A class named in a function body's import: the one workspace class of that name.
  ClassTarget byBareName(std::string_view name) {
    ClassTarget found;
    int count = 0;
    for (size_t m = 0; m < t_.modules().size(); ++m) {
      if (t_.modules()[m]->isLibrary) continue;
      const auto& classes = t_.modules()[m]->classes.classes;
      for (size_t c = 0; c < classes.size(); ++c) {
        if (!classes[c].nested && classes[c].name == name) {
          found = ClassTarget{static_cast<int32_t>(m), static_cast<int32_t>(c), ""};
          ++count;
        }
      }
    }
    // Two classes of the same name are as bad as none: picking one could attach a wrong
    // lookup_name. The unresolved target keeps the bare name.
    return count == 1 ? found : ClassTarget{-1, -1, std::string(name)};
  }

  void run(std::vector<LookupRegistration>& out) {
    // Counted once, because resolving can append modules during the loop. Those are library
    // modules, which the loop skips anyway.
    size_t n = t_.modules().size();
    for (size_t m = 0; m < n; ++m) {
      if (t_.modules()[m]->isLibrary) continue;
      // Copied: resolving may load library modules, which grows the module list.
      std::vector<RegisterLookupFacts> regs = t_.modules()[m]->classes.lookupRegistrations;
      for (const RegisterLookupFacts& r : regs) {
        const ClassTarget& field = t_.resolve(static_cast<uint32_t>(m), r.fieldClass);
        LookupRegistration reg;
        // A class found in the table is recorded by qualified name, a Django class by its short
        // name. The chains used for matching hold the same two spellings.
        if (field.found()) {
          reg.onClass = t_.qualifiedName(field);
        } else if (std::optional<std::string> name = djangoFieldName(field.qualified)) {
          reg.onClass = *name;
        } else {
          // Registered on a class that is not found: it may be any field's.
          reg.onClass = std::string(kAnyClass);
          out.push_back(std::move(reg));
          continue;
        }
        ClassTarget lookup = t_.resolve(static_cast<uint32_t>(m), r.lookupClass);
        // The search by bare name comes last and leaves known functions alone, so a `Lower`
        // imported inside ready() stays Django's even if the workspace has a class of that name.
        if (!lookup.found() && lookup.qualified.find('.') == std::string::npos && !knownFunction(lookup.qualified)) {
          lookup = byBareName(lookup.qualified);
        }
        LookupClass d = describe(lookup, 0);
        // A name passed to the call takes precedence over the class's own lookup_name.
        std::optional<std::string> name = r.lookupName ? r.lookupName : d.lookupName;
        if (!name || (!d.isTransform && !d.isLookup)) {
          out.push_back(std::move(reg));  // a name that cannot be read: the class takes more than is listed
          continue;
        }
        reg.name = *name;
        reg.isTransform = d.isTransform;
        reg.output = d.output;
        out.push_back(std::move(reg));
      }
    }
  }

 private:
  ClassTable& t_;
};

}  // namespace

std::vector<LookupRegistration> collectLookupRegistrations(ClassTable& table, const AppRegistry& apps) {
  std::vector<LookupRegistration> out;
  for (const AppConfigInfo& app : apps.apps) {
    if (app.name != "django.contrib.postgres") continue;
    // PostgresConfig.ready(): unaccent, search and the trigram lookups on text fields.
    for (std::string_view field : {"CharField", "TextField"}) {
      // The empty output makes unaccent keep its input's class, so further lookups can follow it;
      // the entries below are lookups and end a path.
      out.push_back({std::string(field), "unaccent", true, ""});
      for (std::string_view lookup : {"search", "trigram_similar", "trigram_word_similar", "trigram_strict_word_similar"}) {
        out.push_back({std::string(field), std::string(lookup), false, ""});
      }
    }
  }
  // Runs after the contrib entries, so a consumer that takes the first match prefers those.
  Collector(table).run(out);
  return out;
}

// Follows child to parent until `Field`: PositiveSmallIntegerField gives itself,
// SmallIntegerField, IntegerField, Field. A class without an entry, such as JSONField, goes
// straight to Field.
std::vector<std::string> djangoFieldChain(const std::string& djangoClass) {
  static const std::array<std::pair<std::string_view, std::string_view>, 20> kParents{{
      {"AutoField", "IntegerField"},
      {"BigAutoField", "BigIntegerField"},
      {"SmallAutoField", "SmallIntegerField"},
      {"BigIntegerField", "IntegerField"},
      {"SmallIntegerField", "IntegerField"},
      {"PositiveIntegerField", "IntegerField"},
      {"PositiveSmallIntegerField", "SmallIntegerField"},
      {"PositiveBigIntegerField", "BigIntegerField"},
      {"DateTimeField", "DateField"},
      {"EmailField", "CharField"},
      {"URLField", "CharField"},
      {"SlugField", "CharField"},
      {"CommaSeparatedIntegerField", "CharField"},
      {"ImageField", "FileField"},
      {"NullBooleanField", "BooleanField"},
      {"OneToOneField", "ForeignKey"},
      {"ForeignKey", "ForeignObject"},
      {"ManyToManyField", "RelatedField"},
      {"ForeignObject", "RelatedField"},
      {"GenericRelation", "ForeignObject"},
  }};
  std::vector<std::string> chain{djangoClass};
  // The longest listed path, OneToOneField to Field, takes four steps; the bound only matters if
  // an edit to the table creates a cycle.
  for (int guard = 0; guard < 8; ++guard) {
    std::string_view next = "Field";
    for (const auto& [cls, parent] : kParents) {
      if (cls == chain.back()) next = parent;
    }
    if (chain.back() == "Field") break;
    chain.emplace_back(next);
  }
  return chain;
}

}  // namespace ormsight::django
