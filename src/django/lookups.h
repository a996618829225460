// Lookup paths (`author__name__icontains`, `-created__year`) judged as Django's query
// machinery judges them against a registry: fields by name or attribute name (`author_id`),
// `pk`, reverse relations by their query name (never their accessor), relations traversed,
// then the transforms and lookups that each field class registers. Filters take transforms
// and a final lookup; order_by and values take field paths followed by transforms only, and
// order_by also a leading "-" and "?".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "django/lookup_registrations.h"
#include "django/model_registry.h"

namespace ormsight::django {

// A relation a path can go through to the model at its other end; a GenericForeignKey's model
// differs per row.
inline bool traversesRelation(const DjangoField& f) { return f.isRelation && f.djangoClass != "GenericForeignKey"; }
// Foreign keys and one-to-ones, either way: what select_related may follow.
inline bool isSingleValued(const DjangoField& f) {
  return f.cardinality == Cardinality::ManyToOne || f.cardinality == Cardinality::OneToOne;
}

enum class LookupMethod : uint8_t { Filter, OrderBy, Values, SelectRelated, PrefetchRelated };

// The kind of path an ORM method takes: filter, exclude, get, get_or_create,
// update_or_create, their async twins and Q take filters; order_by takes orderings; values, values_list,
// distinct and the like take field paths; select_related takes single-valued relations and
// prefetch_related any relation; every other method (values, only, annotate, ...) takes plain
// field paths.
LookupMethod lookupMethodOf(std::string_view ormMethod);

// Why a path is refused, by the place it goes wrong.
enum class LookupFailure : uint8_t {
  None,
  SegmentNotFound,          // a name that is no field of the model it is looked up on
  NonRelationIntermediate,  // a name after a field that is not a relation, where no transform may follow
  UnknownLookup,            // a transform or lookup the field does not register
  RelationRequired,         // select_related/prefetch_related ending at (or through) a non-relation
  ManyValuedRelation,       // select_related through a many-valued relation
  UnknownTarget,            // a relation whose model could not be resolved: nothing can be said past it
  NotKnown,                 // a name or lookup where what exists is not fully known (an open set)
};

struct LookupVerdict {
  bool valid = false;
  LookupFailure failure = LookupFailure::None;
  std::string_view missingSegment;        // the name at fault (a view into the path judged)
  std::vector<std::string_view> names;    // the path's names that named `fields`, as written
  std::string reason;                     // why not, in Django's words where it has them
  std::vector<const DjangoField*> fields; // the fields the path goes through, in order
  std::vector<std::string> transforms;    // after the last field
  std::string lookup;                     // filters: the final lookup ("exact" when implied)
  std::string outputClass;                // the Django class of the value the path ends at, transforms applied
};

class DjangoLookups {
 public:
  // Both must outlive this; `registrations` adds the project's own lookups and transforms.
  explicit DjangoLookups(const DjangoRegistry& registry, const std::vector<LookupRegistration>& registrations = {});

  LookupVerdict judge(std::string_view modelLabel, std::string_view path, LookupMethod method) const;

  // What may follow `field` in a path of `method` once `transforms` have been applied to it:
  // the transforms its class (and the classes above it) registers, and for filters the
  // lookups, Django's and the project's. After a relation, filters take the related lookups
  // only. Empty when a transform does not apply.
  struct Offer {
    std::string name;
    bool isTransform = false;
  };
  std::vector<Offer> offersAfter(const DjangoField& field, const std::vector<std::string_view>& transforms,
                                 LookupMethod method) const;

  // The field `name` names on the model `label` for `method` (pk, attribute names, query
  // names, or accessors for prefetch_related); null when none.
  const DjangoField* field(std::string_view label, std::string_view name, LookupMethod method) const;
  const DjangoModel* modelOf(std::string_view label) const { return model(label); }

  // The transforms and lookups Django registers for a field class (its Django class name).
  static std::vector<std::string_view> transformsOf(std::string_view djangoClass);
  static std::vector<std::string_view> lookupsOf(std::string_view djangoClass);

 private:
  const DjangoModel* model(std::string_view label) const;
  std::optional<std::string> transformOutput(const std::vector<std::string>& chain, std::string_view name) const;
  bool hasLookup(const std::vector<std::string>& chain, std::string_view name) const;
  // A name missing from `m` may still exist: its field set is open, a field of unknown kind
  // may have it as attribute name, or a relation of unknown kind may have it as reverse name.
  bool nameOpen(const DjangoModel& m, std::string_view name) const;
  // The lookups and transforms of a value of class chain.front() are not all listed.
  bool lookupsOpen(const std::vector<std::string>& chain) const;
  const DjangoRegistry& registry_;
  const std::vector<LookupRegistration>& registrations_;
};

}  // namespace ormsight::django
