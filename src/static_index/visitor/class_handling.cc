// Class statements: base refs, model candidates with their Meta options, pending fields and
// methods.
#include "static_index/visitor/collector.h"
#include "static_index/visitor/dotted_name.h"
#include "static_index/visitor/field_classes.h"

namespace ormsight::visitor {

using namespace python;

namespace {

// The kind is tested before the cast, because the node's type is known only from it. Null in gives
// null out, so callers need no check of their own.
const ConstantExpr* asConstant(const Expr* e, ConstantKind kind) {
  if (e == nullptr || e->kind != ExprKind::Constant) return nullptr;
  const auto* c = static_cast<const ConstantExpr*>(e);
  return c->constant == kind ? c : nullptr;
}

// The name of a plain assignment's first target, or empty.
std::string_view firstTargetName(const Stmt* stmt) {
  // For `a = b = CharField()` the answer is "a"; a tuple or attribute target gives the empty text.
  // A non-empty answer also proves that the statement is an AssignStmt, which readMeta and
  // collectFields rely on for their casts.
  if (stmt->kind != StmtKind::Assign) return {};
  const auto* assign = static_cast<const AssignStmt*>(stmt);
  if (assign->targets.empty() || assign->targets[0]->kind != ExprKind::Name) return {};
  return static_cast<const NameExpr*>(assign->targets[0])->id;
}

// Goes by spelling alone, without following imports: `Model` and `db.Model` both match,
// `BaseModel` does not. Classes that reach a model through another class are left to the
// expandModels pass.
bool isModelBase(std::string_view ref) {
  return lastSegment(ref) == "Model" || ref == "models.Model";
}

// A related model reference: a string constant, else a non-empty dotted name.
bool readModelRef(const Expr* e, PendingField& field) {
  // The string is kept as written, so "self" or "shop.Order" is stored unresolved with its kind
  // beside it. When neither form fits, the field is left untouched and the caller may try another
  // expression.
  if (const ConstantExpr* s = asConstant(e, ConstantKind::String)) {
    field.relatedModelRefKind = ModelRefKind::String;
    field.relatedModelRefValue = std::string(s->value);
    return true;
  }
  std::string dotted = dottedName(e);
  if (dotted.empty()) return false;
  field.relatedModelRefKind = ModelRefKind::Name;
  field.relatedModelRefValue = std::move(dotted);
  return true;
}

const Keyword* firstKeyword(const CallExpr& call, std::string_view name) {
  for (const Keyword& kw : call.keywords) {
    if (kw.name == name) return &kw;
  }
  return nullptr;
}

// An absent keyword and one whose value is not a string literal both give nothing, while
// `related_name=""` gives a present but empty string.
std::optional<std::string> stringKeyword(const CallExpr& call, std::string_view name) {
  const Keyword* kw = firstKeyword(call, name);
  if (kw == nullptr) return std::nullopt;
  const ConstantExpr* s = asConstant(kw->value, ConstantKind::String);
  if (s == nullptr) return std::nullopt;
  return std::string(s->value);
}

// Decorators are tried in source order and the first recognised one decides, matched by last
// segment, so `@functools.cached_property` counts. A decorator that is itself a call has no
// segment and is passed over. Being async matters only when none is recognised: an async function
// under `@property` is still a Property.
MethodKind methodKind(const FunctionDefStmt& fn) {
  for (const Expr* decorator : fn.decorators) {
    const std::string_view last = lastSegmentOf(decorator);
    if (last == "property") return MethodKind::Property;
    if (last == "classmethod") return MethodKind::ClassMethod;
    if (last == "staticmethod") return MethodKind::StaticMethod;
    if (last == "cached_property") return MethodKind::CachedProperty;
  }
  return fn.isAsync ? MethodKind::AsyncMethod : MethodKind::Method;
}

}  // namespace

// Each nested class named Meta is read, and for each option the first usable value stands.
Collector::MetaOptions Collector::readMeta(const ClassDefStmt& cls) {
  MetaOptions options;
  bool abstractFound = false;
  for (const Stmt* stmt : cls.body) {
    if (stmt->kind != StmtKind::ClassDef) continue;
    const auto* meta = static_cast<const ClassDefStmt*>(stmt);
    if (meta->name != "Meta") continue;
    for (const Stmt* inner : meta->body) {
      const std::string_view target = firstTargetName(inner);
      if (target.empty()) continue;
      const Expr* value = static_cast<const AssignStmt*>(inner)->value;
      // A literal True or False settles the option, so `abstract = False` followed by `abstract =
      // True` stays false. Any other value, such as a name, leaves it open for a later assignment.
      if (!abstractFound && target == "abstract") {
        if (asConstant(value, ConstantKind::True)) {
          options.isAbstract = true;
          abstractFound = true;
        } else if (asConstant(value, ConstantKind::False)) {
          abstractFound = true;
        }
      } else if (!options.appLabel && target == "app_label") {
        if (const ConstantExpr* s = asConstant(value, ConstantKind::String)) {
          options.appLabel = std::string(s->value);
        }
      }
    }
  }
  return options;
}

void Collector::collectFields(const ClassDefStmt& cls, const ModelCandidate& model) {
  for (const Stmt* stmt : cls.body) {
    const std::string_view target = firstTargetName(stmt);
    if (target.empty()) continue;
    const Expr* value = static_cast<const AssignStmt*>(stmt)->value;
    if (value->kind != ExprKind::Call) continue;
    const auto& call = *static_cast<const CallExpr*>(value);

    // The kind is the call's last segment; the whole dotted name is built only for fields.
    const std::string_view kind = lastSegmentOf(call.func);
    if (kind.empty() || !isFieldClassName(kind)) continue;
    std::string callRef = dottedName(call.func);

    PendingField field;
    field.modelLabel = model.label;
    field.appLabel = model.appLabel;
    field.name = std::string(target);
    const Position pos = position(stmt->begin);
    field.line = pos.line;
    field.column = pos.column;
    field.fieldKind = std::string(kind);
    field.isRelation = isRelationFieldClassName(kind);
    field.fieldCallRef = std::move(callRef);
    if (field.isRelation) {
      // The first positional argument wins: `ForeignKey(Order, to="Item")` refers to Order. The
      // `to` keyword is consulted only when there is no positional argument or it cannot be read
      // as a reference; if that fails too, the field is still recorded, without a reference.
      const bool fromPositional = !call.args.empty() && readModelRef(call.args[0], field);
      if (!fromPositional) {
        if (const Keyword* to = firstKeyword(call, "to")) readModelRef(to->value, field);
      }
      field.relatedName = stringKeyword(call, "related_name");
      field.relatedQueryName = stringKeyword(call, "related_query_name");
    }
    facts_.pendingFields.push_back(std::move(field));
  }
}

void Collector::collectMethods(const ClassDefStmt& cls, const ModelCandidate& model) {
  for (const Stmt* stmt : cls.body) {
    if (stmt->kind != StmtKind::FunctionDef) continue;
    const auto& fn = *static_cast<const FunctionDefStmt*>(stmt);
    // A plain `def Meta` is skipped; an `async def Meta` is kept.
    if (!fn.isAsync && fn.name == "Meta") continue;
    ModelMethod method;
    method.modelLabel = model.label;
    method.name = std::string(fn.name);
    method.filePath = facts_.filePath;
    const Position pos = position(stmt->begin);
    method.line = pos.line;
    method.column = pos.column;
    method.kind = methodKind(fn);
    // Only names and attribute chains are kept: `-> models.QuerySet` is stored, while a subscript
    // or a quoted annotation has no dotted name and leaves returnAnnotation unset.
    if (fn.returns != nullptr) {
      std::string annotation = dottedName(fn.returns);
      if (!annotation.empty()) method.returnAnnotation = std::move(annotation);
    }
    facts_.methods.push_back(std::move(method));
  }
}

void Collector::handleClass(const ClassDefStmt& cls, uint32_t depth) {
  recordName(cls.name, cls.begin);

  std::vector<std::string> baseRefs;
  baseRefs.reserve(cls.bases.size);
  bool candidate = false;
  for (const Expr* base : cls.bases) {
    // A base without a dotted name is kept as an empty entry, so refs stay aligned with the bases:
    // `class A(make(), Model)` gives "" and "Model".
    baseRefs.push_back(dottedName(base));
    candidate = candidate || isModelBase(baseRefs.back());
  }
  // Recorded for every class, candidate or not. The refs are copied here because a candidate takes
  // the vector itself further down.
  facts_.classBaseRefs.push_back(ClassBaseRefs{std::string(cls.name), baseRefs});

  if (candidate) {
    // Meta has to be read first: its app_label becomes part of the label that each field and
    // method copies.
    MetaOptions meta = readMeta(cls);
    ModelCandidate model;
    if (meta.appLabel) {
      model.appLabel = std::move(*meta.appLabel);
    } else {
      const std::string& module = facts_.moduleName;
      // For "shop.models" this gives "shop". A module name without a dot is taken whole, since
      // find then returns npos.
      model.appLabel = module.substr(0, module.find('.'));
    }
    model.objectName = std::string(cls.name);
    model.label = model.appLabel + "." + model.objectName;
    model.module = facts_.moduleName;
    model.filePath = facts_.filePath;
    const Position pos = position(cls.begin);
    model.line = pos.line;
    model.column = pos.column;
    model.isAbstract = meta.isAbstract;
    model.baseClassRefs = std::move(baseRefs);
    model.source = RecordSource::Static;
    // Fields and methods come first; the candidate is appended after them.
    collectFields(cls, model);
    collectMethods(cls, model);
    // The move comes last because both collectors read the label from model.
    facts_.modelCandidates.push_back(std::move(model));
  }

  // The body is walked for non-candidates as well, so models nested in plain classes are still
  // reached.
  walkBody(cls.body, depth + 1);
}

}  // namespace ormsight::visitor
