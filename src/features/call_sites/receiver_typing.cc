// Receiver typing: what an expression certainly is (a model class, manager, queryset, related
// manager or instance of a model of the installed state), or nothing. Names are resolved
// through the module's imports (following re-exports) and through names bound exactly once.
#include "features/call_sites/finder_internal.h"
#include "features/call_sites/manager_table.h"
#include "features/module_queries.h"
#include "static_index/export_origins.h"

namespace ormsight::call_sites {

using namespace python;

namespace {

// Gives the last part of a plain or dotted name, so `apps` and `django.apps.apps` both give
// `apps`. Another kind of expression gives an empty view, which equals none of the names callers
// compare with. `e` must not be null.
std::string_view lastName(const Expr* e) {
  if (e->kind == ExprKind::Name) return static_cast<const NameExpr*>(e)->id;
  if (e->kind == ExprKind::Attribute) return static_cast<const AttributeExpr*>(e)->attr;
  return {};
}

// Accepts ASCII identifiers only: `Post` passes, while `blog.Post`, `List[Post]` and an empty
// string do not.
bool isIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char ch : s) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Turns an import's dots and module text into a full module name. In module `blog.views`, `from
// .models import Post` has level 1, so `blog.views` is cut to `blog` and gives `blog.models`. In
// the `__init__` of `blog` nothing is cut and the result is the same.
std::string Finder::absoluteModule(uint32_t level, std::string_view module) const {
  // Returning here for absolute imports also keeps `level - 1` below from wrapping around at zero.
  if (level == 0) return std::string(module);
  std::string base = context_.moduleName;
  // A module's package is its parent; a package's __init__ is its own package.
  uint32_t up = context_.isPackageInit ? level - 1 : level;
  for (uint32_t i = 0; i < up; ++i) {
    size_t dot = base.rfind('.');
    if (dot == std::string::npos) {
      // Cutting a top-level module such as `views` leaves an empty base, which is still valid;
      // only a further step up goes too far and gives an empty name.
      if (base.empty()) return {};  // beyond the top-level package
      base.clear();
    } else {
      base.resize(dot);
    }
  }
  if (module.empty()) return base;
  // An empty base must not add a leading dot.
  return base.empty() ? std::string(module) : base + "." + std::string(module);
}

// Tries a model defined in the module, then a submodule, then a re-export. The order matters when
// a package has both a model and a submodule of that name: the model wins. The result fills either
// the model label or the module name, and callers tell them apart by which one is empty.
std::optional<ImportTarget> Finder::resolveSymbol(std::string_view module, std::string_view name) {
  if (const std::string* label = index_.modelAt(module, name)) return ImportTarget{*label, {}};
  std::string sub = std::string(module) + "." + std::string(name);
  // This is the case of `from blog import models`, which yields the module `blog.models` for later
  // attribute access.
  if (index_.hasModule(sub)) return ImportTarget{{}, std::move(sub)};
  if (!index_.hasModule(module)) return std::nullopt;
  // The module list uses the state's own names while the index uses imported names, so the module
  // is translated on the way in and its origin translated back before `modelAt` is asked. Skipping
  // either step would miss models in projects where the two differ, such as `src.pkg.models` and
  // `pkg.models`.
  ExportOrigin origin = resolveExportOrigin(moduleListOf(state_), index_.stateNameOf(module), name, exportCache_);
  if (origin.resolved && origin.originModule && origin.originSymbol) {
    if (const std::string* label = index_.modelAt(index_.importedNameOf(*origin.originModule), *origin.originSymbol)) {
      return ImportTarget{*label, {}};
    }
  }
  return std::nullopt;
}

// The nearest enclosing scope that binds the name wins, even if that binding turns out to have no
// known type. Callers then give up instead of looking further out, because the inner binding hides
// the outer one.
Scope* Finder::bindingScope(std::string_view id, Scope* scope) const {
  for (Scope* s = scope; s; s = s->parent) {
    if (s->bindings.contains(id)) return s;
  }
  return nullptr;
}

// Resolves a name or dotted path to a model or module through imports. With `from blog import
// models`, `models.Post` first resolves `models` to the module `blog.models`, then looks up `Post`
// in it.
std::optional<ImportTarget> Finder::resolveRef(const Expr* e, const WalkContext& ctx) {
  // `typeOf` counts against the same `typeDepth_`, so the limit holds for the two functions
  // calling each other, not for each alone.
  Deeper deeper(typeDepth_, kMaxTypeDepth);
  if (!deeper.ok) return std::nullopt;
  if (e->kind == ExprKind::Name) {
    std::string_view id = static_cast<const NameExpr*>(e)->id;
    Scope* s = bindingScope(id, ctx.scope);
    if (!s) {
      // Not bound here: a star import may provide it.
      for (const std::string& m : moduleScope_.starModules) {
        if (auto t = resolveSymbol(m, id)) return t;
      }
      return std::nullopt;
    }
    // A name bound more than once could hold either value at the point of use, so it is left
    // unresolved.
    if (s->bindings[id] != 1) return std::nullopt;
    auto it = s->imports.find(id);
    if (it == s->imports.end()) {
      // A class defined in this module.
      if (s == &moduleScope_) {
        // Only the module's own scope qualifies: a class or variable of the same name inside a
        // function must not pass for the module's model.
        if (const std::string* label = index_.modelAt(context_.moduleName, id)) return ImportTarget{*label, {}};
      }
      return std::nullopt;
    }
    return it->second;
  }
  if (e->kind == ExprKind::Attribute) {
    auto* a = static_cast<const AttributeExpr*>(e);
    std::optional<ImportTarget> base = resolveRef(a->value, ctx);
    // Only a module can be followed by attribute here. Attributes of a model class, such as
    // `Post.objects`, are left to `typeOf`.
    if (!base || base->module.empty()) return std::nullopt;
    return resolveSymbol(base->module, a->attr);
  }
  return std::nullopt;
}

// A name bound once uses its recorded type. A name bound several times is typed only if every
// binding is a plain assignment: with two bindings and one plain assignment the counts differ and
// it stays untyped, as it does when its agreed type is poisoned.
std::optional<OrmType> Finder::typeOfName(std::string_view id, const WalkContext& ctx) {
  Scope* s = bindingScope(id, ctx.scope);
  if (s && s->bindings[id] == 1) {
    if (auto it = s->types.find(id); it != s->types.end()) return it->second;
  }
  // Bound several times, each by a plain assignment: what the ones walked so far agree on.
  if (s && s->bindings[id] > 1 && s->bindings[id] == s->plainAssigns[id]) {
    if (auto it = s->agreed.find(id); it != s->agreed.end() && !it->second.poisoned) return it->second.type;
  }
  return std::nullopt;
}

// Types an expression from the inside out and gives nothing whenever a step is uncertain. For
// `Post.objects.filter(a=1)[0]` the steps are model class `Post`, its manager, a queryset and
// finally an instance, each branch typing its inner expression first.
std::optional<OrmType> Finder::typeOf(const Expr* e, const WalkContext& ctx) {
  Deeper deeper(typeDepth_, kMaxTypeDepth);
  if (!deeper.ok) return std::nullopt;
  if (!e) return std::nullopt;
  switch (e->kind) {
    case ExprKind::Name: {
      // The recorded type goes first, so a variable holding a queryset is read as one; import
      // resolution is the fallback for names that refer to a model class.
      if (auto t = typeOfName(static_cast<const NameExpr*>(e)->id, ctx)) return t;
      auto ref = resolveRef(e, ctx);
      if (ref && !ref->model.empty()) return OrmType{Receiver::ModelClass, ref->model, {}, {}};
      return std::nullopt;
    }
    case ExprKind::Attribute: {
      auto* a = static_cast<const AttributeExpr*>(e);
      // self.model / self.queryset / self.<annotated> in a method of a class that sets them.
      if (a->value->kind == ExprKind::Name) {
        std::string_view id = static_cast<const NameExpr*>(a->value)->id;
        Scope* s = bindingScope(id, ctx.scope);
        // Requiring a single binding means a `self` that is assigned again in the method no longer
        // counts as the class's own object.
        if (s && s->selfClass && s->selfName == id && s->bindings[id] == 1) {
          const ClassInfo& cls = *s->selfClass;
          if (a->attr == "model" && cls.modelAttr) return cls.modelAttr;
          if (a->attr == "queryset" && cls.querysetAttr) return cls.querysetAttr;
          if (auto it = cls.annotated.find(a->attr); it != cls.annotated.end()) return it->second;
        }
      }
      // When the class sets none of these attributes, `self` is typed like any other name.
      std::optional<OrmType> base = typeOf(a->value, ctx);
      if (!base) {
        // For `models.Post` the base is a module, which has no type, so the whole dotted path is
        // resolved through the imports instead.
        auto ref = resolveRef(e, ctx);
        if (ref && !ref->model.empty()) return OrmType{Receiver::ModelClass, ref->model, {}, {}};
        return std::nullopt;
      }
      if (base->receiver == Receiver::ModelClass) {
        // Without a manager table only the two built-in names are accepted. The manager's name is
        // kept in the type and passed along the chain.
        if (a->attr == "objects" || a->attr == "_default_manager" ||
            (managers_ && managers_->declares(base->model, a->attr))) {
          return OrmType{Receiver::Manager, base->model, std::string(a->attr), {}};
        }
        return std::nullopt;
      }
      if (base->receiver == Receiver::Instance) {
        if (a->attr == "__class__") return OrmType{Receiver::ModelClass, base->model, {}, {}};
        // A to-many accessor gives a related manager that can be chained further; a to-one
        // accessor gives an instance whose own relations can be followed next. Other attributes
        // have no type.
        if (const RelationAccessor* r = index_.relation(base->model, a->attr)) {
          return OrmType{r->toMany ? Receiver::RelatedManager : Receiver::Instance, r->target, {}, {}};
        }
      }
      return std::nullopt;
    }
    case ExprKind::Call: {
      auto* c = static_cast<const CallExpr*>(e);
      if (c->func->kind == ExprKind::Attribute) {
        auto* f = static_cast<const AttributeExpr*>(c->func);
        // apps.get_model("blog", "Post") and apps.get_model("blog.Post") with literal arguments.
        if (f->attr == "get_model" && lastName(f->value) == "apps" && c->keywords.empty()) {
          // An `apps` bound in a function (RunPython's parameter, passed on to helpers) is a
          // migration's historical registry, whose models need not be today's: not typed.
          if (state_.isDjango() && f->value->kind == ExprKind::Name) {
            // A scope with a parent is not the module's own, so a module-level import of `apps`
            // passes this test and a parameter named `apps` does not.
            const Scope* bound = bindingScope("apps", ctx.scope);
            if (bound && bound->parent) return std::nullopt;
          }
          // Both call forms end in the same label: `"blog", "Post"` and `"blog.Post"` each give
          // `blog.Post`. Non-literal arguments leave it empty and the call untyped.
          std::string label;
          if (c->args.size == 2 && asString(c->args[0]) && asString(c->args[1])) {
            label = std::string(asString(c->args[0])->value) + "." + std::string(asString(c->args[1])->value);
          } else if (c->args.size == 1 && asString(c->args[0])) {
            label = std::string(asString(c->args[0])->value);
          }
          if (!label.empty() && index_.hasLabel(label)) return OrmType{Receiver::ModelClass, label, {}, {}};
          return std::nullopt;
        }
        const OrmMethod* method = findOrmMethod(f->attr);
        // An async method gives a coroutine here, not its result; the `await` branch below types
        // it.
        if (!method || method->isAsync) return std::nullopt;
        std::optional<OrmType> recv = typeOf(f->value, ctx);
        // Only managers, related managers and querysets continue a chain; these methods are not
        // followed on a model class or an instance.
        if (!recv || recv->receiver == Receiver::ModelClass || recv->receiver == Receiver::Instance) return std::nullopt;
        if (method->managerOnly && recv->receiver == Receiver::Queryset) return std::nullopt;
        if (method->returns == Returns::Instance) return OrmType{Receiver::Instance, recv->model, {}, {}};
        // Results such as the number from `count()` or the tuple from `get_or_create()` end the
        // chain.
        if (method->returns != Returns::Queryset) return std::nullopt;
        // Annotations made earlier are copied forward, so in `annotate(n=...).order_by("n")` the
        // name `n` is still known after later links.
        OrmType out{Receiver::Queryset, recv->model, recv->manager, recv->annotations};
        if (method->rule == ArgRule::OutputKeywords) {
          for (const Keyword& k : c->keywords) {
            if (!k.name.empty()) out.annotations.emplace_back(k.name);
          }
          // Django also names positional aggregates by itself: `Count("tags")` becomes
          // `tags__count`, a name no keyword shows.
          if (state_.isDjango()) addDefaultAliases(c, out.annotations);
        } else if (state_.isDjango() && (f->attr == "values" || f->attr == "values_list")) {
          // values(name=expr) names a column of its own.
          for (const Keyword& k : c->keywords) {
            if (!k.name.empty()) out.annotations.emplace_back(k.name);
          }
        } else if (f->attr == "extra") {
          // The keys of the `select` dict become extra columns on the queryset, so they are
          // recorded like annotations.
          std::vector<const Expr*> selects;
          for (const Keyword& k : c->keywords) {
            if (k.name == "select") selects.push_back(k.value);
          }
          if (state_.isDjango() && !c->args.empty()) selects.push_back(c->args[0]);  // extra(select, ...)
          for (const Expr* select : selects) {
            if (select->kind != ExprKind::Other) continue;
            auto* d = static_cast<const OtherExpr*>(select);
            // The search covers the raw source text, so `**` inside a value skips the dict too;
            // that loses some names but never records a wrong one from shifted parts.
            std::string_view text = src_.substr(d->begin, d->end - d->begin);
            // Keys are every other part only when no **mapping shifts them.
            if (d->other != OtherExprKind::Dict || text.find("**") != std::string_view::npos) continue;
            auto parts = static_cast<const NestedExpr*>(d)->parts;
            // Keys and values alternate: `{"a": x, "b": y}` has four parts, and positions 0 and 2
            // are read. A key that is not a string literal is passed over.
            for (uint32_t i = 0; i < parts.size; i += 2) {
              if (const ConstantExpr* key = asString(parts[i])) out.annotations.emplace_back(key->value);
            }
          }
        }
        return out;
      }
      // get_user_model(): the model AUTH_USER_MODEL names, as the django analysis read it.
      if (c->args.size == 0 && c->keywords.empty() && lastName(c->func) == "get_user_model") {
        // Dotted calls such as `auth.get_user_model()` arrive here too, since only the last part
        // of the name is compared.
        if (const std::string* user = index_.userModel()) return OrmType{Receiver::ModelClass, *user, {}, {}};
        return std::nullopt;
      }
      // type(instance) is its model class.
      if (c->func->kind == ExprKind::Name && static_cast<const NameExpr*>(c->func)->id == "type" &&
          c->args.size == 1 && c->keywords.empty() && !bindingScope("type", ctx.scope)) {
        // This is reached only when no scope in reach binds `type`, so a parameter or function of
        // that name is not mistaken for the builtin.
        auto t = typeOf(c->args[0], ctx);
        if (t && t->receiver == Receiver::Instance) return OrmType{Receiver::ModelClass, t->model, {}, {}};
      }
      return std::nullopt;
    }
    case ExprKind::Subscript: {
      auto* s = static_cast<const SubscriptExpr*>(e);
      auto t = typeOf(s->value, ctx);
      if (!t || t->receiver != Receiver::Queryset) return std::nullopt;
      // A slice such as `qs[:5]` is still a queryset, so the whole type is returned with its
      // manager and annotations.
      if (s->slice->kind == ExprKind::Other && static_cast<const OtherExpr*>(s->slice)->other == OtherExprKind::Slice) {
        return t;
      }
      // A literal number picks one row. With `qs[i]` the index could itself be a slice object, so
      // it stays untyped.
      if (s->slice->kind == ExprKind::Constant &&
          static_cast<const ConstantExpr*>(s->slice)->constant == ConstantKind::Number) {
        return OrmType{Receiver::Instance, t->model, {}, {}};
      }
      return std::nullopt;
    }
    case ExprKind::Other: {
      auto* o = static_cast<const OtherExpr*>(e);
      if (o->other != OtherExprKind::Await) return std::nullopt;
      auto parts = static_cast<const NestedExpr*>(e)->parts;
      if (parts.empty() || parts[0]->kind != ExprKind::Call) return std::nullopt;
      auto* c = static_cast<const CallExpr*>(parts[0]);
      if (c->func->kind != ExprKind::Attribute) return std::nullopt;
      auto* f = static_cast<const AttributeExpr*>(c->func);
      const OrmMethod* method = findOrmMethod(f->attr);
      // The mirror of the plain call: `await qs.aget(pk=1)` gives an instance, while awaiting
      // `acount()` or a method not marked async gives nothing.
      if (!method || !method->isAsync || method->returns != Returns::Instance) return std::nullopt;
      auto recv = typeOf(f->value, ctx);
      if (!recv || recv->receiver == Receiver::ModelClass || recv->receiver == Receiver::Instance) return std::nullopt;
      return OrmType{Receiver::Instance, recv->model, {}, {}};
    }
    default: return std::nullopt;
  }
}

// An annotation naming a model (an instance), QuerySet[Model], Manager[Model] or
// type[Model]; a string annotation holding one identifier is read as that name.
std::optional<OrmType> Finder::typeOfAnnotation(const Expr* e, const WalkContext& ctx) {
  if (!e) return std::nullopt;
  // The text of a string annotation is not parsed; the name is looked up directly among the
  // imports and then among this module's models, under the same single-binding rule as unquoted
  // names.
  if (const ConstantExpr* s = asString(e)) {
    if (!isIdentifier(s->value)) return std::nullopt;
    Scope* scope = bindingScope(s->value, ctx.scope);
    if (!scope || scope->bindings[s->value] != 1) return std::nullopt;
    auto it = scope->imports.find(s->value);
    // An import that leads to a module has an empty model label and cannot serve as an annotation.
    if (it != scope->imports.end() && !it->second.model.empty()) {
      return OrmType{Receiver::Instance, it->second.model, {}, {}};
    }
    if (scope == &moduleScope_) {
      if (const std::string* label = index_.modelAt(context_.moduleName, s->value)) {
        return OrmType{Receiver::Instance, *label, {}, {}};
      }
    }
    return std::nullopt;
  }
  if (e->kind == ExprKind::Name || e->kind == ExprKind::Attribute) {
    auto t = typeOf(e, ctx);  // an imported model, or a name bound once to a model class
    // The annotation names the class but the annotated value is an instance of it, hence the
    // change of receiver.
    if (t && t->receiver == Receiver::ModelClass) return OrmType{Receiver::Instance, t->model, {}, {}};
    return std::nullopt;
  }
  if (e->kind == ExprKind::Subscript) {
    auto* s = static_cast<const SubscriptExpr*>(e);
    std::string_view generic = lastName(s->value);
    // The inner part is read as an annotation itself, so `QuerySet[Post]` first gives an instance
    // of `Post` and the outer name then turns that into a queryset. Quoted inner names work as
    // well, while `QuerySet[QuerySet[Post]]` fails the check below because its inner type is not
    // an instance.
    auto inner = typeOfAnnotation(s->slice, ctx);
    if (!inner || inner->receiver != Receiver::Instance) return std::nullopt;
    if (generic == "QuerySet") return OrmType{Receiver::Queryset, inner->model, {}, {}};
    if (generic == "Manager" || generic == "BaseManager") return OrmType{Receiver::Manager, inner->model, {}, {}};
    if (generic == "type" || generic == "Type") return OrmType{Receiver::ModelClass, inner->model, {}, {}};
  }
  return std::nullopt;
}

}  // namespace ormsight::call_sites
