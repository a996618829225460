/*
 * Judges a double-underscore path such as `author__name__icontains` the way the queryset method
 * receiving it would. The path is split, its leading segments are followed as fields from model to
 * model, and the remainder is read as transforms and a final lookup against the class chain of the
 * last field. Built-in tables and the project's registrations are consulted together at each such
 * step. A name that fails is reported as missing only if the model or class is fully known;
 * otherwise the verdict is NotKnown. Completion offers draw on the same tables and chains.
 * Searches by model label and open reverse name rely on the registry keeping those lists sorted.
 */
#include "django/lookups.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ormsight::django {

namespace {

// Registered on Field for every field (django.db.models.lookups).
constexpr std::array<std::string_view, 17> kFieldLookups{
    "exact", "iexact", "gt", "gte", "lt", "lte", "in", "contains", "icontains", "startswith",
    "istartswith", "endswith", "iendswith", "range", "isnull", "regex", "iregex"};
// Registered on ForeignObject: relations and reverse relations take these only.
constexpr std::array<std::string_view, 7> kRelatedLookups{"exact", "in", "lt", "gt", "gte", "lte", "isnull"};
// `contains` is also in kFieldLookups, so lookupsOf returns it twice for JSONField; offersAfter
// drops the repeat.
constexpr std::array<std::string_view, 5> kJsonLookups{"contains", "contained_by", "has_key", "has_keys", "has_any_keys"};
// django.contrib.postgres registers these on ArrayField and HStoreField.
constexpr std::array<std::string_view, 2> kArrayLookups{"contained_by", "overlap"};
constexpr std::array<std::string_view, 4> kHStoreLookups{"contained_by", "has_key", "has_keys", "has_any_keys"};

// False for an empty string, which is what rejects half-written slices such as `0_` and `_2`.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct TransformSpec {
  std::string_view name;
  std::string_view output;  // Django class of the transform's output field
};
// These produce integers, so in `created__year__gte` the `gte` is judged on IntegerField, not on
// the date class.
constexpr std::array<TransformSpec, 8> kDateTransforms{{{"year", "IntegerField"}, {"iso_year", "IntegerField"},
                                                        {"month", "IntegerField"}, {"day", "IntegerField"},
                                                        {"week", "IntegerField"}, {"week_day", "IntegerField"},
                                                        {"iso_week_day", "IntegerField"}, {"quarter", "IntegerField"}}};
constexpr std::array<TransformSpec, 3> kTimeTransforms{{{"hour", "IntegerField"}, {"minute", "IntegerField"},
                                                        {"second", "IntegerField"}}};
// `date` yields a DateField, so date transforms can follow it: `created__date__year` is a chain of
// two.
constexpr std::array<TransformSpec, 2> kDateTimeOnly{{{"date", "DateField"}, {"time", "TimeField"}}};

// A JSON key transform: any name that is not a registered transform reads as a key.
constexpr std::string_view kKeyTransform = "KeyTransform";
// The output of a transform whose field class is not read (an array's element): what it takes
// is not known.
constexpr std::string_view kUnknownOutput = "?";

// Looks at the one class given and ignores inheritance, apart from DateTimeField being named in
// each branch that applies to it. Callers go through the chain themselves.
std::optional<std::string_view> builtinTransformOutput(std::string_view cls, std::string_view name) {
  auto find = [&](const auto& table) -> std::optional<std::string_view> {
    for (const TransformSpec& t : table) {
      if (t.name == name) return t.output;
    }
    return std::nullopt;
  };
  if (cls == "DateField" || cls == "DateTimeField") {
    if (auto o = find(kDateTransforms)) return o;
  }
  if (cls == "TimeField" || cls == "DateTimeField") {
    if (auto o = find(kTimeTransforms)) return o;
  }
  if (cls == "DateTimeField") {
    if (auto o = find(kDateTimeOnly)) return o;
  }
  // Any name at all is accepted as a key, so a caller reading a final segment must test for
  // lookups first, or `data__contains` would become the key "contains".
  if (cls == "JSONField" || cls == kKeyTransform) return kKeyTransform;
  if (cls == "ArrayField") {
    if (name == "len") return "IntegerField";
    // `tags__0` is an element, of the base field's class, which is not read here; `tags__0_2`
    // a slice, an array again.
    if (allDigits(name)) return kUnknownOutput;
    // For `0_2` the separator is at 1, and "0" and "2" are both digits, so the result is a slice.
    size_t sep = name.find('_');
    if (sep != std::string_view::npos && allDigits(name.substr(0, sep)) && allDigits(name.substr(sep + 1))) {
      return "ArrayField";
    }
  }
  if (cls == "HStoreField") {
    if (name == "keys" || name == "values") return "ArrayField";
    return "TextField";  // any other name is a key, whose value is text
  }
  return std::nullopt;
}

// The common lookups pass whatever the class is, relations included. Callers therefore have to
// handle relations beforehand, with hasRelatedLookup.
bool builtinHasLookup(std::string_view cls, std::string_view name) {
  if (std::find(kFieldLookups.begin(), kFieldLookups.end(), name) != kFieldLookups.end()) return true;
  if (cls == "JSONField" || cls == kKeyTransform) {
    return std::find(kJsonLookups.begin(), kJsonLookups.end(), name) != kJsonLookups.end();
  }
  if (cls == "ArrayField") return std::find(kArrayLookups.begin(), kArrayLookups.end(), name) != kArrayLookups.end();
  if (cls == "HStoreField") return std::find(kHStoreLookups.begin(), kHStoreLookups.end(), name) != kHStoreLookups.end();
  return false;
}

bool hasRelatedLookup(std::string_view name) {
  return std::find(kRelatedLookups.begin(), kRelatedLookups.end(), name) != kRelatedLookups.end();
}

// Returns at least one segment, even for an empty path, which is why judge() may read names[0]
// unchecked. A trailing separator gives an empty last segment: `title__` becomes "title" and "".
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t sep = path.find("__", start);
    if (sep == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, sep - start));
    start = sep + 2;
  }
}

// A class as Django's messages name it: without its module.
std::string shortClass(const std::string& cls) {
  size_t dot = cls.rfind('.');
  return dot == std::string::npos ? cls : cls.substr(dot + 1);
}

}  // namespace

LookupMethod lookupMethodOf(std::string_view m) {
  if (m == "order_by") return LookupMethod::OrderBy;
  if (m == "select_related") return LookupMethod::SelectRelated;
  if (m == "prefetch_related") return LookupMethod::PrefetchRelated;
  // The methods whose keyword arguments go through Query.build_filter, and Q(), whose
  // children do; their async twins take the same.
  static constexpr std::array<std::string_view, 12> kFilters{
      "filter", "exclude", "get", "get_or_create", "update_or_create", "Q",
      "aget", "aget_or_create", "aupdate_or_create", "afilter", "aexclude", "filtered_relation"};
  if (std::find(kFilters.begin(), kFilters.end(), m) != kFilters.end()) return LookupMethod::Filter;
  // Every name not listed above is treated like values(): its path may end in transforms but not
  // in a lookup.
  return LookupMethod::Values;
}

DjangoLookups::DjangoLookups(const DjangoRegistry& registry, const std::vector<LookupRegistration>& registrations)
    : registry_(registry), registrations_(registrations) {}

// The classes a value of class chain.front() takes lookups from: for a field, its own class
// (a project class's qualified name) and the Django classes above it.
std::optional<std::string> DjangoLookups::transformOutput(const std::vector<std::string>& chain, std::string_view name) const {
  // The class a transform with no declared output passes on: the one just below Field. For
  // EmailField, CharField, Field that is CharField. Being a Django name, it can be expanded again
  // by djangoFieldChain, which knows no parents for a project class. The chain must not be empty.
  const std::string& cls = chain.back() == "Field" && chain.size() > 1 ? chain[chain.size() - 2] : chain.front();
  // Built-in transforms are tried over the whole chain before any registration is looked at.
  for (const std::string& c : chain) {
    if (std::optional<std::string_view> out = builtinTransformOutput(c, name)) return std::string(*out);
  }
  // The first registration in list order wins, not the one on the most specific class.
  for (const LookupRegistration& r : registrations_) {
    if (!r.isTransform || r.name != name) continue;
    if (std::find(chain.begin(), chain.end(), r.onClass) == chain.end()) continue;
    return r.output.empty() ? cls : r.output;
  }
  return std::nullopt;
}

// Tells whether a failed name may still be valid. A nameless registration on CharField opens
// EmailField too, since CharField is in its chain; one on kAnyClass opens every chain.
bool DjangoLookups::lookupsOpen(const std::vector<std::string>& chain) const {
  if (!chain.empty() && chain.front() == kUnknownOutput) return true;
  for (const LookupRegistration& r : registrations_) {
    if (!r.name.empty()) continue;
    if (r.onClass == kAnyClass || std::find(chain.begin(), chain.end(), r.onClass) != chain.end()) return true;
  }
  return false;
}

// Meant to be asked after fieldNamed has failed: true means the name's absence proves nothing.
bool DjangoLookups::nameOpen(const DjangoModel& m, std::string_view name) const {
  if (m.fieldSet == NameSet::Open) return true;
  // Needs openReverseNames in ascending order; unsorted entries could be missed.
  if (std::binary_search(registry_.openReverseNames.begin(), registry_.openReverseNames.end(), name)) return true;
  // A field of unknown kind may add others named after it, as relations add `<name>_id`,
  // money fields `<name>_currency` and markup fields `<name>_markup_type` and `_<name>_rendered`.
  for (const DjangoField& f : m.fields) {
    // Fields that are understood and add nothing are passed over. So are empty names, which find()
    // would report at position 0 of any string.
    if ((f.knowledge != FieldKnowledge::Unknown && !f.addsFields) || f.name.empty()) continue;
    const size_t at = name.find(f.name);
    if (at == std::string_view::npos) continue;
    const size_t end = at + f.name.size();
    // The field's name must stand between underscores or the ends of the string, and something
    // must be left over. With a field `price`, `price_currency` matches (at 0, end 5, underscore
    // at 5), while `priceless` does not.
    if ((at == 0 || name[at - 1] == '_') && (end == name.size() || name[end] == '_') && name.size() > f.name.size()) {
      return true;
    }
  }
  return false;
}

bool DjangoLookups::hasLookup(const std::vector<std::string>& chain, std::string_view name) const {
  for (const std::string& c : chain) {
    if (builtinHasLookup(c, name)) return true;
  }
  for (const LookupRegistration& r : registrations_) {
    if (!r.isTransform && r.name == name && std::find(chain.begin(), chain.end(), r.onClass) != chain.end()) return true;
  }
  return false;
}

namespace {

// The lookup chain of a field: its own class when the project defines it, then Django's.
std::vector<std::string> chainOf(const DjangoField& f) {
  // A project class goes in front of its Django ancestry, for example `shop.fields.MoneyField`,
  // DecimalField, Field. Registrations on either kind of class then match, and error messages name
  // the project's class.
  std::vector<std::string> chain = djangoFieldChain(std::string(f.djangoClass));
  if (!f.fieldClassQualified.empty() && f.fieldClassQualified != f.djangoClass) {
    chain.insert(chain.begin(), std::string(f.fieldClassQualified));
  }
  return chain;
}

std::vector<std::string> chainOfClass(const std::string& cls) {
  // These two are markers, not Django classes. djangoFieldChain would append Field to them, and
  // registrations on Field would start to match.
  if (cls == kKeyTransform || cls == kUnknownOutput) return {cls};
  return djangoFieldChain(cls);
}

}  // namespace

const DjangoModel* DjangoLookups::model(std::string_view label) const {
  // Requires the models to be sorted by label. The pointer returned refers into the registry and
  // is null for a label not listed.
  auto it = std::lower_bound(registry_.models.begin(), registry_.models.end(), label,
                             [](const DjangoModel& m, std::string_view l) { return m.label < l; });
  return it != registry_.models.end() && it->label == label ? &*it : nullptr;
}

// Lists only names that can be enumerated; JSON and HStore keys, array indexes and slices are
// accepted by builtinTransformOutput but cannot appear here. A named transform added there has to
// be added here as well to be offered.
std::vector<std::string_view> DjangoLookups::transformsOf(std::string_view cls) {
  std::vector<std::string_view> out;
  if (cls == "DateField" || cls == "DateTimeField") {
    for (const TransformSpec& t : kDateTransforms) out.push_back(t.name);
  }
  if (cls == "TimeField" || cls == "DateTimeField") {
    for (const TransformSpec& t : kTimeTransforms) out.push_back(t.name);
  }
  if (cls == "DateTimeField") {
    for (const TransformSpec& t : kDateTimeOnly) out.push_back(t.name);
  }
  if (cls == "ArrayField") out.push_back("len");
  if (cls == "HStoreField") out.insert(out.end(), {"keys", "values"});
  return out;
}

std::vector<std::string_view> DjangoLookups::lookupsOf(std::string_view cls) {
  std::vector<std::string_view> out(kFieldLookups.begin(), kFieldLookups.end());
  if (cls == "JSONField") out.insert(out.end(), kJsonLookups.begin(), kJsonLookups.end());
  if (cls == "ArrayField") out.insert(out.end(), kArrayLookups.begin(), kArrayLookups.end());
  if (cls == "HStoreField") out.insert(out.end(), kHStoreLookups.begin(), kHStoreLookups.end());
  return out;
}

namespace {

// Takes the verdict built so far and hands it back, so a refusal still carries the fields and
// names matched before the failing segment.
LookupVerdict refuse(LookupVerdict v, LookupFailure failure, std::string_view missing, std::string reason) {
  v.valid = false;
  v.failure = failure;
  v.missingSegment = missing;
  v.reason = std::move(reason);
  return v;
}

// Past a field of unknown kind nothing is known: neither its lookups nor its relation.
LookupVerdict unknownKind(LookupVerdict v, std::string_view name) {
  return refuse(std::move(v), LookupFailure::NotKnown, name,
                "the kind of field '" + std::string(name) + "' is not known: nothing past it is judged");
}

LookupVerdict lookupsNotKnown(LookupVerdict v, std::string_view name) {
  return refuse(std::move(v), LookupFailure::NotKnown, name,
                "the lookups and transforms this field takes are not all known: '" + std::string(name) + "' is not judged");
}

// The field `name` names on `m` for `method`: lookups name reverse relations by their query
// name, prefetch_related by their accessor (the attribute instances have); forward fields
// answer to their attribute name too (`author_id`).
const DjangoField* fieldNamed(const DjangoModel& m, std::string_view name, LookupMethod method) {
  for (const DjangoField& f : m.fields) {
    // Hidden fields cannot be named by any method, so a path using one is treated as if the field
    // did not exist.
    if (f.hidden) continue;
    // The `continue` keeps the query name from matching as well: with an accessor `book_set` and a
    // query name `book`, prefetch_related accepts only the former and filter only the latter.
    if (f.isReverse && method == LookupMethod::PrefetchRelated) {
      if (f.accessorName == name) return &f;
      continue;
    }
    if (f.name == name) return &f;
    // Attribute names are lookups' aliases of their fields; select_related knows only names.
    if (method != LookupMethod::SelectRelated && !f.isReverse && !f.attname.empty() && f.attname == name) return &f;
  }
  return nullptr;
}

// The one-to-one link of a multi-table child to its parent.
bool isParentLink(const DjangoModel& m, const DjangoField& f) {
  return !f.isReverse && f.cardinality == Cardinality::OneToOne &&
         std::find(m.parents.begin(), m.parents.end(), f.relatedModel) != m.parents.end();
}

}  // namespace

// Select and prefetch paths are handled in the first half, where each segment has to be a
// relation. The other methods share the field walk below it and then split: filter ends in a
// lookup, order_by and values take transforms only.
LookupVerdict DjangoLookups::judge(std::string_view label, std::string_view path, LookupMethod method) const {
  LookupVerdict v;
  if (method == LookupMethod::OrderBy) {
    // A lone `?` asks for random order and names no field. It is tested before the sign is
    // removed, so `-?` is looked up as a field name.
    if (path == "?") {
      v.valid = true;
      return v;
    }
    if (!path.empty() && path[0] == '-') path.remove_prefix(1);
  }
  const DjangoModel* m = model(label);
  std::vector<std::string_view> names = splitPath(path);
  if (!m) return refuse(std::move(v), LookupFailure::SegmentNotFound, names[0], "unknown model " + std::string(label));

  if (method == LookupMethod::SelectRelated || method == LookupMethod::PrefetchRelated) {
    const bool select = method == LookupMethod::SelectRelated;
    for (std::string_view written : names) {
      // `pk` stands for the key of the model reached so far, so it is translated at each step. The
      // verdict and its messages keep the spelling that was written.
      std::string_view name = written == "pk" ? std::string_view(m->pk) : written;
      const DjangoField* field = fieldNamed(*m, name, method);
      // Has to precede the refusal below, or a name on a model with unseen fields would be
      // reported as missing.
      if (!field && nameOpen(*m, name)) {
        return refuse(std::move(v), LookupFailure::NotKnown, written, "whether " + m->objectName + " has '" +
                                                                         std::string(written) + "' is not known");
      }
      if (!field) {
        return refuse(std::move(v), LookupFailure::SegmentNotFound, written,
                      select ? "Invalid field name(s) given in select_related: '" + std::string(written) + "'"
                             : "Cannot find '" + std::string(written) + "' on " + m->objectName +
                                   " object, an invalid parameter to prefetch_related()");
      }
      v.fields.push_back(field);
      v.names.push_back(written);
      if (field->knowledge == FieldKnowledge::Unknown) return unknownKind(std::move(v), written);
      const bool generic = field->djangoClass == "GenericForeignKey";
      // A generic foreign key can be prefetched, but select_related refuses it along with plain
      // fields.
      if (!field->isRelation || (select && generic)) {
        return refuse(std::move(v), LookupFailure::RelationRequired, written,
                      select ? "Non-relational field given in select_related: '" + std::string(written) + "'"
                             : "'" + std::string(written) + "' does not resolve to an item that supports prefetching");
      }
      if (select && !isSingleValued(*field)) {
        return refuse(std::move(v), LookupFailure::ManyValuedRelation, written,
                      "Invalid field name(s) given in select_related: '" + std::string(written) +
                          "'. Choices are single-valued relations only");
      }
      // Django never descends into a parent link (the parent's columns are joined anyway), so
      // whatever follows one goes unread.
      if (select && isParentLink(*m, *field)) {
        v.valid = true;
        return v;
      }
      if (generic) {  // its target differs per row: what follows cannot be judged here
        v.valid = true;
        return v;
      }
      const DjangoModel* next = model(field->relatedModel);
      if (!next) return refuse(std::move(v), LookupFailure::UnknownTarget, written, "the model of " + std::string(written) + " is not known");
      m = next;
    }
    v.valid = true;
    return v;
  }

  // After the walk, pos is the first segment not consumed as a field and `last` the field before
  // it. For `author__name__icontains` the walk ends with pos 2 and `last` on `name`; if the first
  // segment is no field, `last` stays null.
  size_t pos = 0;
  const DjangoField* last = nullptr;
  for (; pos < names.size(); ++pos) {
    std::string_view name = names[pos] == "pk" ? std::string_view(m->pk) : names[pos];
    const DjangoField* field = fieldNamed(*m, name, method);
    if (!field) break;  // what follows a field is read as its transforms and lookup
    if (field->djangoClass == "GenericForeignKey") {
      return refuse(std::move(v), LookupFailure::SegmentNotFound, names[pos],
                    "Field '" + std::string(field->name) +
                        "' does not generate an automatic reverse relation and therefore cannot be used for reverse querying");
    }
    v.fields.push_back(field);
    v.names.push_back(names[pos]);
    last = field;
    if (field->knowledge == FieldKnowledge::Unknown) {
      if (pos + 1 == names.size()) {  // the name itself exists
        v.lookup = method == LookupMethod::Filter ? "exact" : "";
        v.valid = true;
        return v;
      }
      return unknownKind(std::move(v), names[pos]);
    }
    // A plain field ends the walk. The break skips the loop's own increment, so pos is moved past
    // the field by hand.
    if (!traversesRelation(*field)) {
      ++pos;
      break;
    }
    // A path ending on a relation compares the relation itself, so its target model need not be
    // known.
    if (pos + 1 == names.size()) {
      ++pos;
      break;
    }
    const DjangoModel* next = model(field->relatedModel);
    if (!next) {
      // Only the related lookups (`user__isnull`) can be judged without the target model.
      if (method == LookupMethod::Filter && pos + 2 == names.size() && hasRelatedLookup(names[pos + 1])) {
        v.lookup = std::string(names[pos + 1]);
        v.valid = true;
        return v;
      }
      return refuse(std::move(v), LookupFailure::UnknownTarget, names[pos],
                    "the model of " + std::string(names[pos]) + " is not known");
    }
    m = next;
  }
  // Without this exception, `author__isnull` would come out as NotKnown whenever the author model
  // has unseen fields, although the relation accepts that lookup regardless.
  const bool relatedLookupLast = last && pos + 1 == names.size() && hasRelatedLookup(names[pos]);
  if (pos < names.size() && (!last || traversesRelation(*last)) && !relatedLookupLast) {
    // The name after a relation (or the first) was looked up on `m`, which may not list all.
    std::string_view name = names[pos] == "pk" ? std::string_view(m->pk) : names[pos];
    if (nameOpen(*m, name)) {
      return refuse(std::move(v), LookupFailure::NotKnown, names[pos],
                    "whether " + m->objectName + " has '" + std::string(names[pos]) + "' is not known");
    }
  }
  if (!last) {
    return refuse(std::move(v), LookupFailure::SegmentNotFound, names[0],
                  "Cannot resolve keyword '" + std::string(names[0]) + "' into field");
  }
  // Empty when the path ended on a field.
  std::vector<std::string_view> rest(names.begin() + static_cast<long>(pos), names.end());

  if (method == LookupMethod::Filter) {
    v.outputClass = std::string(last->djangoClass);
    if (rest.empty()) {
      // A path without a lookup means equality: `title` is judged as `title__exact`.
      v.lookup = "exact";
      v.valid = true;
      return v;
    }
    if (traversesRelation(*last)) {
      // After a relation only the related lookups apply, and no transform; a name that is
      // none of them was meant as a field of the related model.
      if (rest.size() == 1 && hasRelatedLookup(rest[0])) {
        v.lookup = std::string(rest[0]);
        v.valid = true;
        return v;
      }
      std::string_view bad = rest[0];
      // Here the related lookup is valid but something follows it: in `author__isnull__foo` the
      // culprit is `foo`. A second segment is sure to exist, because a lone related lookup has
      // returned above.
      if (hasRelatedLookup(rest[0])) bad = rest[1];
      return refuse(std::move(v), LookupFailure::SegmentNotFound, bad,
                    "Related Field got invalid lookup: " + std::string(bad));
    }
    std::vector<std::string> chain = chainOf(*last);
    const bool fieldOpen = last->knowledge == FieldKnowledge::LookupsOpen;
    // Everything before the last segment must be a transform, and each one's output sets the chain
    // for the next. On a DateTimeField, `created__date__year__gte` passes through DateField and
    // IntegerField, leaving `gte` for the final step.
    for (size_t i = 0; i + 1 < rest.size(); ++i) {
      std::optional<std::string> out = transformOutput(chain, rest[i]);
      if (!out && (fieldOpen || lookupsOpen(chain))) return lookupsNotKnown(std::move(v), rest[i]);
      if (!out) {
        return refuse(std::move(v), LookupFailure::UnknownLookup, rest[i],
                      "Unsupported lookup '" + std::string(rest[i]) + "' for " + shortClass(chain.front()));
      }
      v.transforms.emplace_back(rest[i]);
      chain = chainOfClass(*out);
    }
    if (!v.transforms.empty()) v.outputClass = chain.front();
    std::string_view final = rest.back();
    // Lookups are tried before transforms because JSON and HStore fields accept any name as a key:
    // `data__has_key` must be the lookup.
    if (hasLookup(chain, final)) {
      v.lookup = std::string(final);
      v.valid = true;
      return v;
    }
    // `created__year` ends here: the transform is recorded, the output class becomes IntegerField
    // and the lookup is exact.
    if (std::optional<std::string> out = transformOutput(chain, final)) {  // a transform compared with exact
      v.outputClass = *out;
      v.transforms.emplace_back(final);
      v.lookup = "exact";
      v.valid = true;
      return v;
    }
    if ((fieldOpen && v.transforms.empty()) || lookupsOpen(chain)) return lookupsNotKnown(std::move(v), final);
    return refuse(std::move(v), LookupFailure::UnknownLookup, final,
                  "Unsupported lookup '" + std::string(final) + "' for " + shortClass(chain.front()));
  }

  // order_by and values: the rest are transforms of the last field, or of the primary key of
  // the model a relation leads to.
  std::vector<std::string> chain = chainOf(*last);
  // A relation's value is the key of the row it points to, so transforms apply to the class of the
  // target's primary key. If the target model is not listed, the relation's own chain is kept.
  if (traversesRelation(*last)) {
    if (const DjangoModel* target = model(last->relatedModel)) {
      for (const DjangoField& f : target->fields) {
        if (f.name == target->pk) chain = chainOf(f);
      }
    }
  }
  // No lookup is accepted in this loop, so ordering by `title__icontains` fails where filtering by
  // it succeeds.
  for (std::string_view name : rest) {
    std::optional<std::string> out = transformOutput(chain, name);
    if (!out && !traversesRelation(*last) && (lookupsOpen(chain) || (last->knowledge == FieldKnowledge::LookupsOpen &&
                                                                      v.transforms.empty()))) {
      return lookupsNotKnown(std::move(v), name);
    }
    if (!out) {
      const bool afterRelation = traversesRelation(*last);
      return refuse(std::move(v), afterRelation ? LookupFailure::SegmentNotFound : LookupFailure::NonRelationIntermediate,
                    afterRelation ? name : v.names.back(), "Cannot resolve keyword '" + std::string(name) + "' into field");
    }
    v.transforms.emplace_back(name);
    v.outputClass = *out;
    chain = chainOfClass(*out);
  }
  // Without transforms the field's own Django class is reported, for a relation too: ForeignKey,
  // not the class of the key it holds.
  if (v.transforms.empty()) v.outputClass = std::string(last->djangoClass);
  v.valid = true;
  return v;
}

// Resolves a single name, not a path. Null means that either the model or the name is not listed,
// and openness is not considered.
const DjangoField* DjangoLookups::field(std::string_view label, std::string_view name, LookupMethod method) const {
  const DjangoModel* m = model(label);
  if (!m) return nullptr;
  return fieldNamed(*m, name == "pk" ? std::string_view(m->pk) : name, method);
}

// Lists what may follow a field and the transforms already typed, transforms before lookups.
// Fields of a related model are not included.
std::vector<DjangoLookups::Offer> DjangoLookups::offersAfter(const DjangoField& f,
                                                             const std::vector<std::string_view>& transforms,
                                                             LookupMethod method) const {
  std::vector<Offer> out;
  if (f.knowledge == FieldKnowledge::Unknown) return out;
  auto add = [&](std::string_view name, bool transform) {
    // Repeats are normal, since lookupsOf returns the common lookups for every class in the chain:
    // an EmailField would offer `exact` three times. The first entry is kept, along with its
    // transform flag.
    for (const Offer& o : out) {
      if (o.name == name) return;
    }
    out.push_back({std::string(name), transform});
  };
  if (traversesRelation(f)) {
    if (method == LookupMethod::Filter && transforms.empty()) {
      for (std::string_view name : kRelatedLookups) add(name, false);
    }
    return out;
  }
  std::vector<std::string> chain = chainOf(f);
  for (std::string_view t : transforms) {
    std::optional<std::string> next = transformOutput(chain, t);
    // Once a typed transform cannot be resolved, the class it would yield is unknown, so nothing
    // is offered.
    if (!next) return {};
    chain = chainOfClass(*next);
  }
  if (method == LookupMethod::SelectRelated || method == LookupMethod::PrefetchRelated) return out;
  for (const std::string& cls : chain) {
    for (std::string_view name : transformsOf(cls)) add(name, true);
  }
  for (const LookupRegistration& r : registrations_) {
    // Nameless registrations only mark a class as open; there is no text to offer for them.
    if (r.isTransform && !r.name.empty() && std::find(chain.begin(), chain.end(), r.onClass) != chain.end()) add(r.name, true);
  }
  // Only filter paths end in a lookup; order_by and values stop at transforms.
  if (method != LookupMethod::Filter) return out;
  for (const std::string& cls : chain) {
    // lookupsOf has no case for this marker, so the JSON lookups are added here, matching what
    // builtinHasLookup accepts for it.
    if (cls == kKeyTransform) {
      for (std::string_view name : kFieldLookups) add(name, false);
      for (std::string_view name : kJsonLookups) add(name, false);
      continue;
    }
    for (std::string_view name : lookupsOf(cls)) add(name, false);
  }
  for (const LookupRegistration& r : registrations_) {
    if (!r.isTransform && !r.name.empty() && std::find(chain.begin(), chain.end(), r.onClass) != chain.end()) add(r.name, false);
  }
  return out;
}

}  // namespace ormsight::django
