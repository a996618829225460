// The Django analysis in the records every query already reads: model candidates and field
// entries of a static index, from which the model graph is built as for the other analysis.
// Forward fields carry the Django class they derive from as their kind (a TenantForeignKey
// is a ForeignKey), implicit primary keys and parent links included. A reverse relation is
// named by its query name, the name lookups use; its relatedName holds the accessor, the name
// instances use. Hidden reverse relations ("+") have no entry, as no lookup can name them.
#pragma once

#include "django/django_analysis.h"
#include "static_index/module_facts.h"

namespace ormsight::django {

// The model candidates and field entries of `registry` (modules and methods left empty).
StaticIndex staticIndexOf(const DjangoRegistry& registry);

// Moves the workspace's module facts out of `analysis` into the result. The analysis's class
// table still points at them and is not to be used afterwards (only freed); its app and model
// registries stay.
StaticIndex takeStaticIndex(DjangoAnalysis& analysis);

// Methods under the registry's labels (the module pass labels a model by its file's package),
// with each multi-table child and proxy given its ancestors' methods it does not define.
void relabelMethods(const DjangoRegistry& registry, std::vector<ModelMethod>& methods);

// Methods (and a custom __init__) of every class a model derives from that `table` loads, the
// model's own first, added under the model's label where the module pass has none of the name.
void addChainMethods(ClassTable& table, const DjangoRegistry& registry, std::vector<ModelMethod>& methods);

}  // namespace ormsight::django
