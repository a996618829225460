"""What Django itself registers for a fixture project: the reference the "django" analysis is
compared with.

    python3 django_registry.py PROJECT_DIR SETTINGS_MODULE [LOOKUPS_JSON]
    python3 django_registry.py --apps PROJECT_DIR SETTINGS_MODULE
    python3 django_registry.py --models PROJECT_DIR SETTINGS_MODULE
    python3 django_registry.py --fields PROJECT_DIR SETTINGS_MODULE
    python3 django_registry.py --managers PROJECT_DIR SETTINGS_MODULE
    python3 django_registry.py --verdicts PROJECT_DIR SETTINGS_MODULE LOOKUPS_JSON

Boots Django on the project (PROJECT_DIR first on sys.path, as manage.py would put it), then
prints one JSON document (with --apps, --models, --fields or --managers, only that part, one line each): the installed apps, every model Django registers (auto-created
many-to-many tables included) with every field `_meta.get_fields(include_hidden=True)` gives,
the managers, and, when LOOKUPS_JSON names a file holding [[label, path], ...], Django's verdict
on each lookup path in `filter`, `order_by`, `values` and `select_related`. A verdict comes from compiling the
query to SQL (nothing is executed but the creation of the tables in an in-memory database), because some paths pass QuerySet construction and only
fail when the SQL is built.
"""
import json
import os
import sys


def label_of(model):
    if model is None:
        return None
    if isinstance(model, str):
        return model
    return model._meta.label


def field_record(field):
    rec = {
        "name": field.name,
        "attname": getattr(field, "attname", None),
        "class": type(field).__name__,
        # GenericForeignKey is a virtual field without a column type.
        "internalType": field.get_internal_type() if hasattr(field, "get_internal_type") else None,
        "primaryKey": bool(getattr(field, "primary_key", False)),
        "concrete": bool(getattr(field, "concrete", False)),
        "autoCreated": bool(field.auto_created),
        "isRelation": bool(field.is_relation),
        "relatedModel": label_of(field.related_model) if field.is_relation else None,
        "cardinality": None,
        "accessorName": None,
        "queryName": None,
        "hidden": False,
    }
    if field.is_relation:
        for kind in ("many_to_many", "many_to_one", "one_to_many", "one_to_one"):
            if getattr(field, kind):
                rec["cardinality"] = kind
    if hasattr(field, "get_accessor_name"):  # a reverse relation (ForeignObjectRel)
        rec["accessorName"] = field.get_accessor_name()
        rec["queryName"] = field.field.related_query_name()
        rec["hidden"] = field.is_hidden()
    return rec


def django_class(field):
    """The Django class a field class derives from: the first of its MRO defined by Django."""
    for cls in type(field).__mro__:
        if cls.__module__.startswith("django."):
            return cls.__name__
    return type(field).__name__


def model_record(model):
    opts = model._meta
    fields = [field_record(f) for f in opts.get_fields(include_hidden=True)]
    return {
        "label": opts.label,
        "appLabel": opts.app_label,
        "objectName": opts.object_name,
        "module": model.__module__,
        "abstract": opts.abstract,
        "proxy": opts.proxy,
        "autoCreated": bool(opts.auto_created),
        "concreteModel": label_of(opts.concrete_model),
        "parents": [label_of(p) for p in opts.parents],
        "pk": opts.pk.name if opts.pk is not None else None,
        "managers": [m.name for m in opts.managers],
        "defaultManager": opts.default_manager.name if opts.default_manager else None,
        "fields": sorted(fields, key=lambda f: f["name"]),
    }


def verdicts(model, path):
    from django.core.exceptions import FieldError

    manager = model._base_manager

    def compiles(make):
        try:
            str(make().query)
            return True
        except FieldError:
            return False

    def filter_ok():
        # The value only has to be acceptable to the final lookup; a FieldError (an unknown
        # field, transform or lookup) comes before any value is looked at.
        errors = []
        for value in (1, "1", "2020-01-02", [1], (1, 2), True):
            try:
                str(manager.filter(**{path: value}).query)
                return True
            except FieldError:
                return False
            except Exception as e:  # a value the lookup refuses: try the next one
                errors.append(repr(e))
        return "no value accepted: " + "; ".join(errors)

    return {
        "filter": filter_ok(),
        "order_by": compiles(lambda: manager.order_by(path)),
        "values": compiles(lambda: manager.values(path)),
        "select_related": compiles(lambda: manager.select_related(path)),
    }


def main(argv):
    mode = argv[1] if len(argv) > 1 and argv[1] in ("--apps", "--models", "--fields", "--managers", "--verdicts") else None
    if mode:
        argv = argv[1:]
    project, settings_module = argv[1], argv[2]
    sys.path.insert(0, os.path.abspath(project))
    os.environ["DJANGO_SETTINGS_MODULE"] = settings_module
    import django
    from django.apps import apps

    django.setup()
    if mode == "--apps":
        # One line per installed app, in registration order: label, name, default_auto_field.
        for c in apps.get_app_configs():
            sys.stdout.write("%s\t%s\t%s\n" % (c.label, c.name, c.default_auto_field))
        return
    if mode == "--fields":
        # One line per field of every model (auto-created many-to-many tables included), sorted;
        # "-" for what a field lacks:
        # label, name, attname, class, Django class, internal type, primary key, cardinality,
        # related model, accessor name, hidden.
        lines = []
        for m in apps.get_models(include_auto_created=True):
            for f in m._meta.get_fields(include_hidden=True):
                r = field_record(f)
                lines.append("\t".join(str(x) for x in (
                    m._meta.label, r["name"], r["attname"] or "-", r["class"], django_class(f),
                    r["internalType"] or "-", int(r["primaryKey"]), r["cardinality"] or "-",
                    r["relatedModel"] or "-", r["accessorName"] or "-", int(r["hidden"]))))
        sys.stdout.write("".join(line + "\n" for line in sorted(lines)))
        return
    if mode == "--managers":
        # One line per manager of every declared model, in Django's order: label, name,
        # 1 for the default manager.
        for m in sorted(apps.get_models(), key=lambda m: m._meta.label):
            default = m._meta.default_manager.name if m._meta.default_manager else None
            for manager in m._meta.managers:
                sys.stdout.write("%s\t%s\t%d\n" % (m._meta.label, manager.name, manager.name == default))
        return
    if mode == "--models":
        # One line per model declared in a class statement (no auto-created tables): label, module.
        for m in sorted(apps.get_models(), key=lambda m: m._meta.label):
            sys.stdout.write("%s\t%s\n" % (m._meta.label, m.__module__))
        return
    out = {
        "django": ".".join(str(p) for p in django.VERSION[:3]),
        "apps": [
            {"label": c.label, "name": c.name, "defaultAutoField": getattr(c, "default_auto_field", None)}
            for c in apps.get_app_configs()
        ],
        "models": sorted((model_record(m) for m in apps.get_models(include_auto_created=True)),
                         key=lambda m: m["label"]),
    }
    if len(argv) > 3:
        # Generic relations look their content type up while the SQL is built, so the
        # in-memory database gets its tables first.
        from django.core.management import call_command

        call_command("migrate", run_syncdb=True, verbosity=0)
        with open(argv[3]) as f:
            table = json.load(f)
        out["lookups"] = [
            {"model": label, "path": path, **verdicts(apps.get_model(label), path)} for label, path in table
        ]
        if mode == "--verdicts":
            # One line per lookup path: label, path, then 1 or 0 for filter, order_by, values,
            # select_related.
            def flag(v):
                return "1" if v is True else "0" if v is False else "?"

            for v in out["lookups"]:
                sys.stdout.write("\t".join((v["model"], v["path"], flag(v["filter"]), flag(v["order_by"]),
                                            flag(v["values"]), flag(v["select_related"]))) + "\n")
            return
    json.dump(out, sys.stdout, indent=1, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv)
