#include "django/static_index_view.h"

namespace ormsight::django {

namespace {

std::optional<std::string> nonEmpty(std::string_view s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

StaticIndex staticIndexOf(const DjangoRegistry& registry) {
  StaticIndex index;
  for (const DjangoModel& m : registry.models) {
    ModelCandidate c;
    c.appLabel = m.appLabel;
    c.objectName = m.objectName;
    c.label = m.label;
    c.module = m.module;
    c.filePath = m.filePath;
    c.line = m.line;
    c.column = m.column;
    c.source = RecordSource::Static;
    index.modelCandidates.push_back(std::move(c));
  }
  std::vector<FieldEntry> reverse;
  for (const DjangoModel& m : registry.models) {
    for (const DjangoField& f : m.fields) {
      if (f.hidden) continue;
      FieldEntry e;
      e.modelLabel = m.label;
      e.name = f.name;
      e.filePath = f.filePath;
      e.line = f.line;
      e.column = f.column;
      e.isRelation = f.isRelation && f.djangoClass != "GenericForeignKey";
      e.source = RecordSource::Static;
      if (f.isReverse) {
        e.fieldKind = "reverse_" + std::string(f.internalType);
        e.relationDirection = RelationDirection::Reverse;
        e.relatedModelLabel = nonEmpty(f.relatedModel);
        e.declaredModelLabel = nonEmpty(f.relatedModel);
        e.relatedName = nonEmpty(f.accessorName);
        e.relatedQueryName = nonEmpty(f.name);
        reverse.push_back(std::move(e));
        continue;
      }
      e.fieldKind = f.djangoClass;
      if (e.isRelation) {
        e.relationDirection = RelationDirection::Forward;
        e.relatedModelLabel = nonEmpty(f.relatedModel);
        e.relatedName = nonEmpty(f.relatedName);
        e.relatedQueryName = nonEmpty(f.relatedQueryName);
      }
      index.fields.push_back(std::move(e));
    }
  }
  // Forward entries first, then the reverse ones, as every index keeps them.
  index.fields.insert(index.fields.end(), std::make_move_iterator(reverse.begin()), std::make_move_iterator(reverse.end()));
  return index;
}

StaticIndex takeStaticIndex(DjangoAnalysis& analysis) {
  StaticIndex index = staticIndexOf(analysis.registry);
  analysis.classes.reset();
  if (analysis.parse) {
    index.modules = std::move(analysis.parse->index.modules);
    index.methods = std::move(analysis.parse->index.methods);
  }
  return index;
}

}  // namespace ormsight::django
