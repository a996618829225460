"""How much of what a real project's migrations record the django analysis finds.

    /usr/bin/python3 measure_project.py TRUTH_JSON ENGINE_MODELS_JSON [--misses] [--sources DIR...]

TRUTH_JSON is migration_truth.py's output; ENGINE_MODELS_JSON is
`node bin/ormsight.js models --json --root PROJECT --python-path DIR...`. Prints four figures:

  models     models of the migrations found under the same label (app label + name);
  fields     fields of those migrations found on that model with the same field class; for
             a field class of the project's or a library's own (NullCharField) the analysis
             names the Django class it derives from, which counts when the class statements
             under the --sources directories lead from the one to the other by name;
  relations  relation fields whose target is the model the migration names;
  reverse    reverse accessors (related_name, or model_set / model for a one-to-one) found on
             the target with the source model as their target; hidden ones (`+`) are left out.

With --misses, every miss follows on its own line.
"""
import json
import os
import re
import sys

CLASS_RE = re.compile(r"^\s*class\s+(\w+)\s*\(([^)]*)\)", re.M)


def class_bases(dirs):
    """{class name: [base names]} of every class statement under `dirs` (names only)."""
    bases = {}
    for d in dirs:
        for dirpath, dirnames, filenames in os.walk(d):
            dirnames[:] = [x for x in dirnames if not x.startswith(".") and x != "node_modules"]
            for f in filenames:
                if not f.endswith(".py"):
                    continue
                try:
                    text = open(os.path.join(dirpath, f), encoding="utf-8", errors="replace").read()
                except OSError:
                    continue
                for name, written in CLASS_RE.findall(text):
                    names = [b.strip().rsplit(".", 1)[-1] for b in written.split(",") if b.strip() and "=" not in b]
                    bases.setdefault(name, []).extend(names)
    return bases


def derives(cls, target, bases, depth=0):
    if cls == target:
        return True
    if depth > 12:
        return False
    return any(b != cls and derives(b, target, bases, depth + 1) for b in bases.get(cls, []))


def norm(label):
    if label is None:
        return None
    app, _, name = label.partition(".")
    return app + "." + name.lower()


def main(argv):
    truth = json.load(open(argv[1]))
    engine = json.load(open(argv[2]))
    show = "--misses" in argv
    sources = argv[argv.index("--sources") + 1:] if "--sources" in argv else []
    bases = None
    by_label = {norm(m["label"]): m for m in engine}
    counts = {k: [0, 0] for k in ("models", "fields", "relations", "reverse")}
    misses = []

    def score(kind, ok, what):
        counts[kind][1] += 1
        if ok:
            counts[kind][0] += 1
        else:
            misses.append(kind + ": " + what)

    for app, models in sorted(truth.items()):
        for name, model in sorted(models.items()):
            label = app + "." + name
            found = by_label.get(norm(label))
            score("models", found is not None, label)
            fields = {f["name"]: f for f in found["fields"]} if found else {}
            for fname, rec in sorted(model["fields"].items()):
                got = fields.get(fname)
                ok = got is not None and got["memberKind"] != "reverse_relation" and got["kind"] == rec["type"]
                if not ok and got is not None and got["memberKind"] != "reverse_relation" and sources:
                    if bases is None:
                        bases = class_bases(sources)
                        django_classes = class_bases([os.path.dirname(os.path.dirname(__import__("django").__file__)) + "/django"])
                    # Django's own field classes (ArrayField) are named as they are.
                    ok = rec["type"] in bases and rec["type"] not in django_classes and \
                        derives(rec["type"], got["kind"], bases)
                score("fields", ok, "%s.%s %s, analysis has %s" % (label, fname, rec["type"], got and got["kind"]))
                if rec["to"] is None:
                    continue
                ok = got is not None and norm(got.get("target")) == norm(rec["to"])
                score("relations", ok, "%s.%s -> %s, analysis has %s" % (label, fname, rec["to"], got and got.get("target")))
                related = rec["related_name"]
                if related is not None and related.endswith("+"):
                    continue
                if related is None:
                    related = name.lower() + ("" if rec["type"] in ("OneToOneField", "TreeOneToOneField") else "_set")
                target = by_label.get(norm(rec["to"]))
                ok = target is not None and any(
                    f["name"] == related and f["memberKind"] == "reverse_relation" and norm(f["target"]) == norm(label)
                    for f in target["fields"])
                score("reverse", ok, "%s.%s from %s.%s" % (rec["to"], related, label, fname))
    for kind, (good, total) in counts.items():
        print("%-10s %5d / %5d  %6.2f%%" % (kind, good, total, 100.0 * good / total if total else 100.0))
    if show:
        for m in misses:
            print("  miss " + m)


if __name__ == "__main__":
    main(sys.argv)
