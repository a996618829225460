#include "django/library_knowledge.h"

#include <array>

namespace ormsight::django {

namespace {

// django-taggit: TaggableManager(RelatedField) reports itself as a many-to-many to Tag
// through TaggedItem and adds a `tagged_items` generic relation to the through model.
constexpr std::array<KnownFieldClass, 1> kFieldClasses{{
    {"taggit.managers.TaggableManager", {"RelatedField", "ManyToManyField", Cardinality::ManyToMany}, "taggit.Tag",
     "tagged_items", "taggit.TaggedItem"},
}};

// django-mptt: MPTTModelBase.register adds the four tree fields (their default names; a model
// renaming them in MPTTMeta is not followed).
constexpr std::array<ContributedField, 4> kMpttFields{{
    {"lft", "PositiveIntegerField"},
    {"rght", "PositiveIntegerField"},
    {"tree_id", "PositiveIntegerField"},
    {"level", "PositiveIntegerField"},
}};

}  // namespace

const KnownFieldClass* knownFieldClass(std::string_view qualifiedName) {
  for (const KnownFieldClass& k : kFieldClasses) {
    if (k.qualifiedName == qualifiedName) return &k;
  }
  return nullptr;
}

std::span<const ContributedField> fieldsAddedByBase(std::string_view qualifiedBase) {
  if (qualifiedBase == "mptt.models.MPTTModel") return kMpttFields;
  return {};
}

}  // namespace ormsight::django
