// The models Django registers, with every field `_meta.get_fields()` gives, computed from the
// class facts: which classes are models (through any chain of bases, in the workspace or its
// libraries), abstract inheritance in Django's order (a child's declaration wins, `name = None`
// removes), multi-table parents with their `<parent>_ptr` link and the child's reverse
// one-to-one on the parent, proxies sharing their concrete model's fields, the implicit
// primary key, `<name>_id` attributes, relation targets as Django resolves them, and reverse
// relations named by related_name, related_query_name and Meta.default_related_name with
// their %(class)s and %(app_label)s templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "django/app_registry.h"
#include "django/django_fields.h"
#include "django/django_index.h"
#include "django/knowledge.h"
#include "support/text_pool.h"

namespace ormsight::django {

// Texts of a field are views into its registry's string pool (or static text): a registry
// holds hundreds of thousands of fields, and fourteen owned strings each made building and
// copying them the largest cost of the analysis.
struct DjangoField {
  std::string_view name;        // the name lookups use (for a reverse relation: its query name)
  std::string_view attname;     // forward fields: the attribute on instances (`author_id`)
  std::string_view fieldClass;  // the class as declared (`TenantForeignKey`); reverse: ManyToOneRel ...
  std::string_view djangoClass; // the Django class it derives from (`ForeignKey`)
  std::string_view fieldClassQualified;  // the declared class's qualified name when the project or a library defines it
  std::string_view internalType;
  Cardinality cardinality = Cardinality::None;
  bool isRelation = false;
  bool isReverse = false;
  bool primaryKey = false;
  bool autoCreated = false;
  bool hidden = false;          // a reverse relation with a name ending in "+"
  FieldKnowledge knowledge = FieldKnowledge::Known;
  // Its class, outside Django, adds itself to the model in code (contribute_to_class): it may
  // add fields named after it, as a money field adds `<name>_currency`.
  bool addsFields = false;
  std::string_view relatedModel;     // label of the model at the other end; empty when unknown
  std::string_view accessorName;     // reverse relations: the attribute on instances (`book_set`)
  std::string_view relatedName;      // forward relations: the formatted related_name (or default_related_name), if any
  std::string_view relatedQueryName; // forward relations: the formatted related_query_name, if any
  std::string_view declaredIn;       // qualified name of the class whose body declares it
  std::string_view filePath;
  uint32_t line = 0;
  uint32_t column = 0;
};

struct DjangoMethod {
  std::string name;
  std::string kind;       // method | async_method | property | classmethod | staticmethod | cached_property
  std::string signature;  // "(self, amount)"
  std::string docstring;
  std::string declaredIn;  // qualified name of the class that defines it
  std::string filePath;
  uint32_t line = 0;
  uint32_t column = 0;
};

// A manager as Django's Options.managers lists it: declared in the model or any model base
// (abstract or concrete) in MRO order, the first of a name winning; `objects` only when none is.
struct DjangoManager {
  std::string name;
  std::string managerClass;   // qualified, e.g. django.db.models.Manager
  std::string querySetClass;  // qualified; empty for Django's own QuerySet
  bool isDefault = false;     // Meta.default_manager_name, else the first
  // Open when the manager's or its queryset's class chain is not fully found.
  NameSet memberSet = NameSet::Closed;
  std::vector<DjangoMethod> methods;  // the project's and libraries' methods, not Django's ORM core's
};

struct DjangoModel {
  std::string label;
  std::string appLabel;
  std::string objectName;
  std::string module;
  std::string filePath;
  uint32_t line = 0;
  uint32_t column = 0;
  bool proxy = false;
  bool fromLibrary = false;
  bool autoCreated = false;          // the table of a many-to-many without `through`
  std::string concreteModel;         // label; itself unless proxy
  std::vector<std::string> parents;  // labels of multi-table parents
  std::string pk;                    // name of the primary key field
  std::vector<DjangoField> fields;   // forward fields, then reverse relations
  std::vector<DjangoManager> managers;
  // Open when a base of the model is not found: it may add fields, managers and methods.
  NameSet fieldSet = NameSet::Closed;
  // Open also when a class-body assignment of the model or its bases could not be identified
  // (it may be a manager), or a manager's class chain is not fully found.
  NameSet managerSet = NameSet::Closed;

  bool hasUnknownField() const {
    for (const DjangoField& f : fields) {
      if (f.knowledge == FieldKnowledge::Unknown) return true;
    }
    return false;
  }
};

struct DjangoRegistry {
  std::vector<DjangoModel> models;    // concrete and proxy models, sorted by label
  std::vector<std::string> problems;  // what could not be resolved, one line each
  // Names a relation of unknown kind (a field whose class is not found, a model base that is
  // not found) may give some model as its reverse query name, sorted: never "missing" anywhere.
  std::vector<std::string> openReverseNames;
  // The public members of the installed Django's QuerySet and Manager (sorted; empty when no
  // Django was found): members whatever the catalogue lists.
  std::vector<std::string> installedQuerySetMembers;
  std::vector<std::string> installedManagerMembers;

  DjangoRegistry() = default;
  DjangoRegistry(DjangoRegistry&&) = default;  // the pool's blocks move with it; views stay valid
  DjangoRegistry& operator=(DjangoRegistry&&) = default;
  DjangoRegistry(const DjangoRegistry&) = delete;  // a copy's fields would point into this pool
  DjangoRegistry& operator=(const DjangoRegistry&) = delete;

  // A view of `text` that lives as long as the registry. Most texts repeat (class names,
  // labels, file paths), so each is copied once.
  std::string_view intern(std::string_view text) { return pool_.intern(text); }

 private:
  TextPool pool_;
};

DjangoRegistry buildDjangoRegistry(ClassTable& table, const AppRegistry& apps);

}  // namespace ormsight::django
