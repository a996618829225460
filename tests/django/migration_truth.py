"""What a real project's migrations say Django saw, read without importing the project.

    /usr/bin/python3 migration_truth.py PROJECT_DIR [--user-model app.Model] [--default-auto-field PATH]

Finds every `migrations` package under PROJECT_DIR, reads each migration module with `ast`
only (the project's code and its dependencies are never imported, so a project whose
requirements are not installed can still be measured), and replays the operations of each
app in dependency order. Prints one JSON document:

    {"app_label": {"Model": {"proxy": bool, "fields": {"name": {"type": "ForeignKey",
        "to": "app.Model" | null, "related_name": str | null, "related_query_name": ...}}}}}

The app label of a migrations package is its app directory's name unless the app's
apps.py sets `label = "..."` on its AppConfig. Packages a settings module names in a literal
`MIGRATION_MODULES = {"label": "pkg.other_name"}` are read too, under that label. A relation target written as
`settings.AUTH_USER_MODEL` becomes --user-model (default auth.User), and a field class read
from `settings.DEFAULT_AUTO_FIELD` becomes --default-auto-field (default AutoField).
"""
import ast
import json
import os
import sys

SKIP_DIRS = {"node_modules", ".git", "site-packages", "dist-packages", "venv", ".venv", "env"}


ENV = {}  # the module-level names of the migration being read
ALIASES = {}  # names imported under another name by the migration being read
RENAMED = {}  # old label -> new label (lowercase) of every RenameModel replayed
DEFAULT_AUTO_FIELD = ["AutoField"]


def deref(node):
    seen = 0
    while isinstance(node, ast.Name) and node.id in ENV and seen < 8:
        node, seen = ENV[node.id], seen + 1
    return node


def call_name(node):
    """The dotted name a call is made through (`models.ForeignKey` -> "models.ForeignKey")."""
    parts = []
    while isinstance(node, ast.Attribute):
        parts.append(node.attr)
        node = node.value
    if isinstance(node, ast.Name):
        parts.append(node.id)
    return ".".join(reversed(parts))


def literal(node, user_model):
    if isinstance(node, ast.Attribute) and node.attr == "AUTH_USER_MODEL":
        return user_model
    try:
        return ast.literal_eval(node)
    except (ValueError, TypeError, SyntaxError, MemoryError, RecursionError):
        return None


def app_label_of(app_dir):
    """The label an app directory registers under: `label = "x"` in its apps.py, else its name."""
    apps_py = os.path.join(app_dir, "apps.py")
    if os.path.isfile(apps_py):
        try:
            tree = ast.parse(open(apps_py, encoding="utf-8").read())
        except SyntaxError:
            tree = None
        for node in ast.walk(tree) if tree else ():
            if isinstance(node, ast.ClassDef):
                for stmt in node.body:
                    if (isinstance(stmt, ast.Assign) and len(stmt.targets) == 1
                            and isinstance(stmt.targets[0], ast.Name) and stmt.targets[0].id == "label"
                            and isinstance(stmt.value, ast.Constant)):
                        return stmt.value.value
    return os.path.basename(app_dir.rstrip("/"))


def read_migration(path):
    tree = ast.parse(open(path, encoding="utf-8").read())
    # Names bound at module or class level (`state_operations = [...]`, `models_AutoField =
    # import_string(settings.DEFAULT_AUTO_FIELD)`) stand for their values where operations use them.
    env = {}
    ALIASES.clear()
    for node in tree.body:
        if isinstance(node, ast.ImportFrom):
            for a in node.names:
                if a.asname:
                    ALIASES[a.asname] = a.name  # `GenericIPAddressField as IPAddressField`
    for node in tree.body + [b for n in tree.body if isinstance(n, ast.ClassDef) for b in n.body]:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            env[node.targets[0].id] = node.value
    ENV.clear()
    ENV.update(env)
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name == "Migration":
            found = {"dependencies": [], "operations": [], "replaces": [], "env": env, "aliases": dict(ALIASES)}
            for stmt in node.body:
                if isinstance(stmt, ast.Assign) and isinstance(stmt.targets[0], ast.Name):
                    key = stmt.targets[0].id
                    value = deref(stmt.value)
                    if key in found and isinstance(value, (ast.List, ast.Tuple)):
                        found[key] = [deref(e) for e in value.elts]
            return found
    return None


def field_record(call, user_model, model_label_app):
    name = call_name(call.func)
    bound = deref(call.func)
    if isinstance(bound, ast.Call) and call_name(bound.func).endswith("import_string") and bound.args and \
            isinstance(bound.args[0], ast.Attribute) and bound.args[0].attr == "DEFAULT_AUTO_FIELD":
        name = DEFAULT_AUTO_FIELD[0]
    last = name.rsplit(".", 1)[-1]
    rec = {"type": ALIASES.get(last, last) if "." not in name else last, "to": None, "related_name": None, "related_query_name": None}
    kwargs = {kw.arg: kw.value for kw in call.keywords if kw.arg}
    to = kwargs.get("to")
    if to is None and call.args and rec["type"] in RELATED_TYPES:
        to = call.args[0]
    to = deref(to) if to is not None else None
    if isinstance(to, ast.Call) and call_name(to.func) == "getattr" and len(to.args) == 3:
        to = to.args[2]  # an app's own setting read with a default: the default
    if to is not None:
        target = literal(to, user_model)
        if isinstance(target, str):
            if "." not in target:
                target = model_label_app + "." + target
            rec["to"] = target
    for key in ("related_name", "related_query_name"):
        if key in kwargs:
            value = literal(kwargs[key], user_model)
            rec[key] = value if isinstance(value, str) else None
    return rec


def expand_templates(rec, app, model):
    """Django fills %(class)s and %(app_label)s of a concrete model's related names when the
    field joins its class; a migration can still hold them as written."""
    for key in ("related_name", "related_query_name"):
        if rec[key] and "%(" in rec[key]:
            try:
                rec[key] = rec[key] % {"class": model.lower(), "model_name": model.lower(), "app_label": app.lower()}
            except (KeyError, ValueError, TypeError):
                pass
    return rec


RELATED_TYPES = {"ForeignKey", "OneToOneField", "ManyToManyField", "TreeForeignKey", "TreeOneToOneField",
                 "TreeManyToManyField", "ParentalKey", "ParentalManyToManyField"}


def kw(call, name, pos=None):
    for k in call.keywords:
        if k.arg == name:
            return k.value
    if pos is not None and len(call.args) > pos:
        return call.args[pos]
    return None


def apply(op, state, app, user_model):
    if not isinstance(op, ast.Call):
        return
    kind = call_name(op.func).rsplit(".", 1)[-1]
    models = state.setdefault(app, {})
    if kind == "SeparateDatabaseAndState":
        node = deref(kw(op, "state_operations", 0))
        for sub in getattr(node, "elts", []):
            apply(deref(sub), state, app, user_model)
    elif kind == "CreateModel":
        name = literal(kw(op, "name", 0), user_model)
        options = literal(kw(op, "options", 2), user_model) if kw(op, "options", 2) is not None else {}
        fields = {}
        for pair in getattr(deref(kw(op, "fields", 1)), "elts", []):
            if isinstance(pair, ast.Tuple) and len(pair.elts) == 2 and isinstance(pair.elts[1], ast.Call):
                fname = literal(pair.elts[0], user_model)
                if isinstance(fname, str):  # a name computed at run time is not read
                    fields[fname] = field_record(pair.elts[1], user_model, app)
        models[name.lower()] = {"name": name, "proxy": bool((options or {}).get("proxy")), "fields": fields}
    elif kind == "DeleteModel":
        models.pop(literal(kw(op, "name", 0), user_model).lower(), None)
    elif kind == "RenameModel":
        old = literal(kw(op, "old_name", 0), user_model).lower()
        new = literal(kw(op, "new_name", 1), user_model)
        if old in models:
            model = models.pop(old)
            old_label = (app + "." + model["name"]).lower()
            model["name"] = new
            models[new.lower()] = model
            RENAMED[old_label] = (app + "." + new).lower()
            # The migration state repoints every relation to the renamed model, in every app.
            for other in state.values():
                for m in other.values():
                    for f in m["fields"].values():
                        if f["to"] and f["to"].lower() == old_label:
                            f["to"] = app + "." + new
    elif kind in ("AddField", "AlterField"):
        model = models.get(literal(kw(op, "model_name", 0), user_model).lower())
        call = kw(op, "field", 2)
        fname = literal(kw(op, "name", 1), user_model)
        if model is not None and isinstance(call, ast.Call) and isinstance(fname, str):
            model["fields"][fname] = field_record(call, user_model, app)
    elif kind == "RemoveField":
        model = models.get(literal(kw(op, "model_name", 0), user_model).lower())
        if model is not None:
            model["fields"].pop(literal(kw(op, "name", 1), user_model), None)
    elif kind == "RenameField":
        model = models.get(literal(kw(op, "model_name", 0), user_model).lower())
        old, new = literal(kw(op, "old_name", 1), user_model), literal(kw(op, "new_name", 2), user_model)
        if model is not None and old in model["fields"]:
            model["fields"][new] = model["fields"].pop(old)
    elif kind == "AlterModelOptions":
        model = models.get(literal(kw(op, "name", 0), user_model).lower())
        options = literal(kw(op, "options", 1), user_model) or {}
        if model is not None and "proxy" in options:
            model["proxy"] = bool(options["proxy"])


def moved_migration_modules(root):
    """{directory: app label} of the packages settings name in `MIGRATION_MODULES = {...}` (an
    app's migrations kept under another name, `{"dojo": "dojo.db_migrations"}`), found under
    the root or its src/."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith(".") and d != "node_modules"]
        in_settings = "settings" in os.path.basename(dirpath)
        for f in filenames:
            if not (f.endswith(".py") and (in_settings or "settings" in f)):
                continue
            try:
                tree = ast.parse(open(os.path.join(dirpath, f), encoding="utf-8").read())
            except (SyntaxError, UnicodeDecodeError, ValueError):
                continue
            for node in ast.walk(tree):
                if (isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "MIGRATION_MODULES" for t in node.targets)
                        and isinstance(node.value, ast.Dict)):
                    for k, v in zip(node.value.keys, node.value.values):
                        if isinstance(k, ast.Constant) and isinstance(v, ast.Constant) and isinstance(v.value, str):
                            for base in (root, os.path.join(root, "src")):
                                d = os.path.join(base, *v.value.split("."))
                                if os.path.basename(d) != "migrations" and os.path.isfile(os.path.join(d, "__init__.py")):
                                    found[d] = k.value
    return found


def migration_packages(root):
    """(directory, app label, migration files) of every migrations package."""
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith(".")]
        if os.path.basename(dirpath) == "migrations" and "__init__.py" in filenames:
            yield dirpath, app_label_of(os.path.dirname(dirpath)), \
                sorted(f for f in filenames if f.endswith(".py") and f != "__init__.py")
    for dirpath, label in moved_migration_modules(root).items():
        yield dirpath, label, sorted(f for f in os.listdir(dirpath) if f.endswith(".py") and f != "__init__.py")


def replay(root, user_model):
    per_app = {}  # label -> {migration name: parsed}
    for package, app, files in migration_packages(root):
        migrations = per_app.setdefault(app, {})
        for f in files:
            try:
                parsed = read_migration(os.path.join(package, f))
            except SyntaxError:
                parsed = None
            if parsed is not None:
                migrations[f[:-3]] = parsed
    state = {}
    # Replay all apps together in a dependency order, as the migration graph does: an app's
    # migration may depend on another app's, and squashed migrations stand in for those they replace.
    nodes = {}
    for app, migrations in per_app.items():
        for name, mig in migrations.items():
            pairs = [literal(r, user_model) for r in mig["replaces"]]
            pairs = [p for p in pairs if isinstance(p, tuple) and len(p) == 2]
            # A squashed migration stands in for the ones it replaces only where they are gone
            # (a migration replacing those of an app's former label replaces nothing here).
            if pairs and all(p[1] in per_app.get(p[0], {}) for p in pairs):
                continue
            nodes[(app, name)] = mig
    done, order = set(), []

    def visit(key, stack=()):
        if key in done or key not in nodes or key in stack:
            return
        for dep in nodes[key]["dependencies"]:
            pair = literal(dep, user_model)
            if isinstance(pair, tuple) and len(pair) == 2:
                dep_app, dep_name = pair
                if dep_name == "__first__":
                    candidates = sorted(n for (a, n) in nodes if a == dep_app)
                    dep_name = candidates[0] if candidates else None
                elif dep_name == "__latest__":
                    candidates = sorted(n for (a, n) in nodes if a == dep_app)
                    dep_name = candidates[-1] if candidates else None
                if dep_name:
                    visit((dep_app, dep_name), stack + (key,))
        # Within an app, earlier-numbered migrations are applied first when not ordered otherwise.
        done.add(key)
        order.append(key)

    for key in sorted(nodes):
        visit(key)
    for app, name in order:
        ENV.clear()
        ENV.update(nodes[(app, name)]["env"])
        ALIASES.clear()
        ALIASES.update(nodes[(app, name)]["aliases"])
        for op in nodes[(app, name)]["operations"]:
            apply(op, state, app, user_model)
    # A relation written after its target was renamed (by a migration the graph orders after
    # the rename only through dependencies this replay does not see) still means the new name.
    existing = {(a + "." + n).lower(): a + "." + m["name"] for a, ms in state.items() for n, m in ms.items()}
    for ms in state.values():
        for m in ms.values():
            for f in m["fields"].values():
                target, hops = (f["to"] or "").lower(), 0
                while f["to"] and target not in existing and target in RENAMED and hops < 8:
                    target, hops = RENAMED[target], hops + 1
                if target in existing:
                    f["to"] = existing[target]
    return {app: {m["name"]: {"proxy": m["proxy"],
                              "fields": {n: expand_templates(f, app, m["name"]) for n, f in m["fields"].items()}}
                  for m in models.values()}
            for app, models in state.items() if models}


def main(argv):
    root = argv[1]
    user_model = "auth.User"
    if "--user-model" in argv:
        user_model = argv[argv.index("--user-model") + 1]
    if "--default-auto-field" in argv:
        DEFAULT_AUTO_FIELD[0] = argv[argv.index("--default-auto-field") + 1].rsplit(".", 1)[-1]
    json.dump(replay(root, user_model), sys.stdout, indent=1, sort_keys=True)
    print()


if __name__ == "__main__":
    main(sys.argv)
