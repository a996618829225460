#include "django/static_index_view.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <map>
#include <set>

#include "static_index/record_kinds.h"
#include "support/huge_pages.h"
#include "support/task_pool.h"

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
  // Forward entries first, then the reverse ones, as every index keeps them. Each model's
  // entries have their own place in the two runs, so the models are converted in parallel
  // (hundreds of thousands of entries, each with its own strings, on large workspaces).
  const size_t modelCount = registry.models.size();
  std::vector<size_t> forwardAt(modelCount + 1, 0), reverseAt(modelCount + 1, 0);
  for (size_t i = 0; i < modelCount; ++i) {
    size_t forward = 0, reverse = 0;
    for (const DjangoField& f : registry.models[i].fields) {
      if (f.hidden) continue;
      (f.isReverse ? reverse : forward) += 1;
    }
    forwardAt[i + 1] = forwardAt[i] + forward;
    reverseAt[i + 1] = reverseAt[i] + reverse;
  }
  const size_t forwardTotal = forwardAt[modelCount];
  reserveOnHugePages(index.fields, forwardTotal + reverseAt[modelCount]);
  index.fields.resize(forwardTotal + reverseAt[modelCount]);
  TaskPool::instance().parallelFor(modelCount, [&](size_t i) {
    const DjangoModel& m = registry.models[i];
    size_t nextForward = forwardAt[i], nextReverse = forwardTotal + reverseAt[i];
    for (const DjangoField& f : m.fields) {
      if (f.hidden) continue;
      FieldEntry& e = index.fields[f.isReverse ? nextReverse++ : nextForward++];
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
      e.fieldKind = f.knowledge == FieldKnowledge::Unknown ? std::string_view("unknown") : f.djangoClass;
      if (e.isRelation) {
        e.relationDirection = RelationDirection::Forward;
        e.relatedModelLabel = nonEmpty(f.relatedModel);
        e.relatedName = nonEmpty(f.relatedName);
        e.relatedQueryName = nonEmpty(f.relatedQueryName);
      }
    }
  });
  return index;
}

StaticIndex takeStaticIndex(DjangoAnalysis& analysis) {
  StaticIndex index = staticIndexOf(analysis.registry);
  if (analysis.parse) {
    // While the class table can still read the modules it points into.
    relabelMethods(analysis.registry, analysis.parse->index.methods);
    if (analysis.classes) addChainMethods(*analysis.classes, analysis.registry, analysis.parse->index.methods);
    index.modules = std::move(analysis.parse->index.modules);
    index.methods = std::move(analysis.parse->index.methods);
  }
  return index;
}

void addChainMethods(ClassTable& table, const DjangoRegistry& registry, std::vector<ModelMethod>& methods) {
  // The module pass keeps the methods of the classes it takes for models; Django's model has
  // those of every class it derives from (abstract models, mixins, multi-table parents), and
  // a custom __init__ anywhere among them takes keywords create() passes on.
  std::set<std::pair<std::string, std::string>> have;
  for (const ModelMethod& m : methods) have.insert({m.modelLabel, m.name});
  std::unordered_map<std::string_view, int32_t> moduleByPath;
  for (size_t i = 0; i < table.modules().size(); ++i) moduleByPath.emplace(table.modules()[i]->filePath, static_cast<int32_t>(i));
  for (const DjangoModel& m : registry.models) {
    if (m.autoCreated) continue;
    auto found = moduleByPath.find(m.filePath);
    if (found == moduleByPath.end()) continue;
    const ClassTarget& own = table.resolve(static_cast<uint32_t>(found->second), m.objectName);
    if (!own.found()) continue;
    std::vector<std::pair<int32_t, int32_t>> queue{{own.module, own.cls}};
    for (size_t q = 0; q < queue.size() && q < 64; ++q) {
      const auto [module, cls] = queue[q];
      const LoadedModule& lm = *table.modules()[static_cast<size_t>(module)];
      const ClassFacts& c = lm.classes.classes[static_cast<size_t>(cls)];
      for (const MethodFacts& f : c.methods) {
        if (f.name.starts_with("__") && f.name != "__init__") continue;
        if (!have.insert({m.label, f.name}).second) continue;
        ModelMethod method;
        method.modelLabel = m.label;
        method.name = f.name;
        method.filePath = lm.filePath;
        method.line = f.line;
        method.column = f.column;
        method.kind = methodKindFromText(f.kind);
        methods.push_back(std::move(method));
      }
      for (const std::string& base : c.bases) {
        const ClassTarget& b = table.resolve(static_cast<uint32_t>(module), base);
        if (!b.found()) continue;
        const std::pair<int32_t, int32_t> key{b.module, b.cls};
        if (std::find(queue.begin(), queue.end(), key) == queue.end()) queue.push_back(key);
      }
    }
  }
}

void relabelMethods(const DjangoRegistry& registry, std::vector<ModelMethod>& methods) {
  // The module pass names a model by its file's package; Django by its app's label, which
  // may differ (an app config's label, a nested package). The class is the same: its file
  // and name.
  std::map<std::pair<std::string_view, std::string_view>, const DjangoModel*> byClass;
  for (const DjangoModel& m : registry.models) {
    if (!m.autoCreated) byClass.emplace(std::pair<std::string_view, std::string_view>{m.filePath, m.objectName}, &m);
  }
  for (ModelMethod& method : methods) {
    std::string_view declared = method.modelLabel;
    std::string_view objectName = declared.substr(declared.rfind('.') + 1);
    auto it = byClass.find({method.filePath, objectName});
    if (it != byClass.end() && it->second->label != declared) method.modelLabel = it->second->label;
  }
  // A multi-table child or a proxy has its parents' methods, its own winning.
  std::map<std::string_view, std::vector<const ModelMethod*>> byModel;
  for (const ModelMethod& method : methods) byModel[method.modelLabel].push_back(&method);
  std::vector<ModelMethod> inherited;
  for (const DjangoModel& m : registry.models) {
    std::vector<std::string_view> ancestors(m.parents.begin(), m.parents.end());
    if (m.proxy && m.concreteModel != m.label) ancestors.push_back(m.concreteModel);
    for (size_t i = 0; i < ancestors.size() && i < 64; ++i) {
      for (const DjangoModel& p : registry.models) {
        if (p.label == ancestors[i]) ancestors.insert(ancestors.end(), p.parents.begin(), p.parents.end());
      }
    }
    std::set<std::string_view> own;
    if (auto it = byModel.find(m.label); it != byModel.end()) {
      for (const ModelMethod* method : it->second) own.insert(method->name);
    }
    for (std::string_view parent : ancestors) {
      auto it = byModel.find(parent);
      if (it == byModel.end()) continue;
      for (const ModelMethod* method : it->second) {
        if (!own.insert(method->name).second) continue;
        ModelMethod copy = *method;
        copy.modelLabel = m.label;
        inherited.push_back(std::move(copy));
      }
    }
  }
  methods.insert(methods.end(), std::make_move_iterator(inherited.begin()), std::make_move_iterator(inherited.end()));
}

}  // namespace ormsight::django
