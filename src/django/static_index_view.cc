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
  // Forward entries first, then the reverse ones, as every index keeps them: two passes
  // over the registry straight into storage reserved once.
  size_t count = 0;
  for (const DjangoModel& m : registry.models) {
    for (const DjangoField& f : m.fields) count += f.hidden ? 0 : 1;
  }
  index.fields.reserve(count);
  for (const bool reversePass : {false, true}) {
    for (const DjangoModel& m : registry.models) {
      for (const DjangoField& f : m.fields) {
        if (f.hidden || f.isReverse != reversePass) continue;
        FieldEntry& e = index.fields.emplace_back();
        e.modelLabel = m.label;
        e.name = f.name;
        e.filePath = f.filePath;
        e.line = f.line;
        e.column = f.column;
        e.isRelation = f.isRelation && f.djangoClass != "GenericForeignKey";
        e.source = RecordSource::Static;
        if (f.isReverse) {
          e.fieldKind.reserve(8 + f.internalType.size());
          e.fieldKind.append("reverse_").append(f.internalType);
          e.relationDirection = RelationDirection::Reverse;
          e.relatedModelLabel = nonEmpty(f.relatedModel);
          e.declaredModelLabel = e.relatedModelLabel;
          e.relatedName = nonEmpty(f.accessorName);
          e.relatedQueryName = nonEmpty(f.name);
          continue;
        }
        e.fieldKind = f.djangoClass;
        if (e.isRelation) {
          e.relationDirection = RelationDirection::Forward;
          e.relatedModelLabel = nonEmpty(f.relatedModel);
          e.relatedName = nonEmpty(f.relatedName);
          e.relatedQueryName = nonEmpty(f.relatedQueryName);
        }
      }
    }
  }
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
