"""Seeds one-segment typos at a real project's own lookup call sites, in a copy of the project.

    /usr/bin/python3 seed_typos.py PROJECT_DIR TRUTH_JSON COPY_DIR [--max N] [--seed TEXT] > seeds.json

Where a typo may go is decided without the analysis being measured: from the project's source
read with `ast` and its migrations (TRUTH_JSON, migration_truth.py's output). A site is a call
of filter, exclude, get, order_by, values, values_list, select_related or prefetch_related on
`Model.objects` (through methods that keep the model), where `Model` is a class name exactly one
concrete model of the migrations has and the module binds it by a class statement or a
non-Django import. Its lookup path (a keyword, also inside Q(...), or a string argument) must be
valid by the migrations: each segment before the one changed is a field of the model reached so
far (a relation leads on to its target), and the changed segment is such a field, or a lookup
of a field whose class is one of Django's plain ones (not JSON, HStore, Array, range or a
class of the project's). The changed name is a near miss (two letters swapped, one dropped or
doubled) that no model, field, related name or lookup in the project has, so Django certainly
raises FieldError there.

At most one typo per line, at most N (default 20) per project, spread over modules in an order
fixed by --seed (default: the project directory's name). COPY_DIR must be a copy of PROJECT_DIR
whose files may share storage with it (`cp -al`): a changed file is unlinked and written anew.
Prints [{"file": relative path, "line": 1-based, "column": 0-based character, "endColumn",
"path": original, "typo": changed path, "segment": index, "kind": "field" | "lookup"}].
"""
import ast
import json
import os
import random
import sys

KEEP_MODEL = {"filter", "exclude", "select_related", "prefetch_related", "order_by", "all", "distinct",
              "only", "defer", "using", "none"}
KEYWORD_METHODS = {"filter", "exclude", "get"}
STRING_METHODS = {"order_by", "values", "values_list", "select_related", "prefetch_related"}
# Methods whose paths may end in a lookup; the others take field paths only.
LOOKUP_METHODS = KEYWORD_METHODS
SKIP_DIRS = {"node_modules", "migrations", "site-packages", "dist-packages", "venv", ".venv", "env"}

# Field classes whose lookups and transforms are exactly Django's built-in ones.
PLAIN_FIELDS = {
    "AutoField", "BigAutoField", "SmallAutoField", "BigIntegerField", "BooleanField", "CharField",
    "DateField", "DateTimeField", "DecimalField", "DurationField", "EmailField", "FileField", "FilePathField",
    "FloatField", "ImageField", "IntegerField", "GenericIPAddressField", "NullBooleanField",
    "PositiveBigIntegerField", "PositiveIntegerField", "PositiveSmallIntegerField", "SlugField",
    "SmallIntegerField", "TextField", "TimeField", "URLField", "UUIDField", "ForeignKey", "OneToOneField",
}
RELATION_FIELDS = {"ForeignKey", "OneToOneField", "ManyToManyField"}
# Every lookup and transform name of Django and its contrib apps: a typo must be none of them.
LOOKUP_NAMES = {
    "exact", "iexact", "contains", "icontains", "in", "gt", "gte", "lt", "lte", "startswith", "istartswith",
    "endswith", "iendswith", "range", "isnull", "regex", "iregex", "date", "time", "year", "iso_year",
    "month", "day", "week", "week_day", "iso_week_day", "quarter", "hour", "minute", "second",
    "search", "unaccent", "trigram_similar", "trigram_word_similar", "contained_by", "overlap",
    "has_key", "has_keys", "has_any_keys", "len", "keys", "values", "lower", "upper", "isempty",
    "lower_inc", "lower_inf", "upper_inc", "upper_inf", "startswith", "adjacent_to", "fully_lt",
    "fully_gt", "not_lt", "not_gt", "bbcontains", "bboverlaps", "contained", "coveredby", "covers",
    "crosses", "disjoint", "distance_gt", "distance_gte", "distance_lt", "distance_lte", "dwithin",
    "equals", "intersects", "isvalid", "left", "right", "overlaps", "overlaps_left", "overlaps_right",
    "overlaps_above", "overlaps_below", "relate", "same_as", "strictly_above", "strictly_below",
    "touches", "within", "pk", "id",
}


def near_misses(name, rng):
    """Candidate one-edit variants of `name`, in an order drawn from `rng`."""
    out = []
    for i in range(len(name) - 1):
        if name[i] != name[i + 1] and name[i].isalpha() and name[i + 1].isalpha():
            out.append(name[:i] + name[i + 1] + name[i] + name[i + 2:])  # swapped
    for i in range(1, len(name)):
        if name[i].isalpha() and len(name) > 3:
            out.append(name[:i] + name[i + 1:])  # dropped
    for i in range(1, len(name)):
        if name[i].isalpha():
            out.append(name[:i] + name[i] + name[i:])  # doubled
    rng.shuffle(out)
    return [o for o in out if o.isidentifier() and not o.startswith("_") and not o.endswith("_")]


class Truth:
    def __init__(self, truth):
        self.models = {}  # label -> fields
        self.by_name = {}  # class name -> [labels]
        self.names = set()  # every name a lookup could mean in this project
        for app, models in truth.items():
            for name, model in models.items():
                label = app + "." + name
                self.names.add(name.lower())
                if model.get("proxy"):
                    continue
                self.models[label] = model["fields"]
                self.by_name.setdefault(name, []).append(label)
                for fname, rec in model["fields"].items():
                    self.names.update((fname, fname + "_id"))
                    for key in ("related_name", "related_query_name"):
                        if rec.get(key):
                            self.names.add(rec[key])
        self.lower = {label.lower(): label for label in self.models}

    def label(self, name):
        labels = self.by_name.get(name, [])
        return labels[0] if len(labels) == 1 else None

    def target(self, to):
        return self.lower.get((to or "").lower())


def receiver_model(node):
    while True:
        if isinstance(node, ast.Attribute) and node.attr == "objects" and isinstance(node.value, ast.Name):
            return node.value.id
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr in KEEP_MODEL:
            node = node.func.value
            continue
        return None


def bound_names(tree):
    """Class names a module binds itself or imports from a module that is not Django's."""
    names = set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names.add(node.name)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and (node.module or "").split(".")[0] == "django":
            continue
        elif isinstance(node, ast.ImportFrom):
            names.update(a.name for a in node.names if a.asname is None)
    return names


def q_keywords(node, out):
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "Q":
        out.extend(k for k in node.keywords if k.arg)
        for a in node.args:
            q_keywords(a, out)
    elif isinstance(node, ast.BinOp):
        q_keywords(node.left, out)
        q_keywords(node.right, out)
    elif isinstance(node, ast.UnaryOp):
        q_keywords(node.operand, out)


RELATED_LOOKUPS = {"exact", "in", "gt", "gte", "lt", "lte", "isnull"}


def changeable(truth, label, path, lookups_allowed):
    """[(segment index, kind)] of the segments of a valid path a typo may replace, or None when
    the path is not certainly valid by the migrations."""
    segments = path.split("__")
    fields = truth.models.get(label)
    out = []
    for i, seg in enumerate(segments):
        rest = segments[i + 1:]
        rec = fields.get(seg) if fields is not None else None
        if rec is None:
            # A lookup right after a relation (author__in), the last segment of the path.
            if i > 0 and out[-1][1] == "relation" and not rest and seg in RELATED_LOOKUPS and lookups_allowed:
                return [(j, "field") for j, _ in out] + [(i, "lookup")]
            return None  # a reverse relation, an inherited field, pk or an attname: left alone
        if rec["type"] in RELATION_FIELDS and rec.get("to"):
            out.append((i, "relation"))
            fields = truth.models.get(truth.target(rec["to"]) or "")
            continue
        out.append((i, "field"))
        if not rest:
            break
        if not lookups_allowed or rec["type"] not in PLAIN_FIELDS or any(r not in LOOKUP_NAMES for r in rest):
            return None
        out.extend((i + 1 + j, "lookup") for j in range(len(rest)))
        break
    return [(j, "lookup" if k == "lookup" else "field") for j, k in out]


def char_column(line_bytes, byte_col):
    return len(line_bytes[:byte_col].decode("utf-8", "replace"))


def candidates(root, truth):
    """Every place a typo may go: (relative file, line, byte column, path, [(segment, kind)])."""
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d not in SKIP_DIRS)
        for f in sorted(filenames):
            if not f.endswith(".py"):
                continue
            full = os.path.join(dirpath, f)
            try:
                source = open(full, "rb").read()
                tree = ast.parse(source)
            except (SyntaxError, ValueError, OSError):
                continue
            lines = source.split(b"\n")
            bound = bound_names(tree)
            rel = os.path.relpath(full, root)
            for node in ast.walk(tree):
                if not (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)):
                    continue
                method = node.func.attr
                if method not in KEYWORD_METHODS and method not in STRING_METHODS:
                    continue
                name = receiver_model(node.func.value)
                label = truth.label(name) if name in bound else None
                if label is None:
                    continue
                spots = []  # (line, byte column, text as written)
                if method in KEYWORD_METHODS:
                    kws = [k for k in node.keywords if k.arg]
                    for a in node.args:
                        q_keywords(a, kws)
                    for k in kws:
                        spots.append((k.lineno, k.col_offset, k.arg))
                else:
                    for a in node.args:
                        if isinstance(a, ast.Constant) and isinstance(a.value, str) and a.lineno == a.end_lineno:
                            text = lines[a.lineno - 1][a.col_offset:a.end_col_offset]
                            # Only a plain one-piece literal: its text is the path between quotes.
                            if text[:1] in (b"'", b'"') and text[1:-1].decode("utf-8", "replace") == a.value:
                                spots.append((a.lineno, a.col_offset + 1, a.value))
                for line, col, path in spots:
                    p = path[1:] if method == "order_by" and path.startswith("-") else path
                    offset = len(path) - len(p)
                    if lines[line - 1][col:col + len(path.encode())].decode("utf-8", "replace") != path:
                        continue
                    segs = changeable(truth, label, p, method in LOOKUP_METHODS)
                    if segs:
                        found.append((rel, line, col + offset, p, segs, label))
    return found


def main(argv):
    root, truth_file, copy = argv[1], argv[2], argv[3]
    limit = int(argv[argv.index("--max") + 1]) if "--max" in argv else 20
    seed = argv[argv.index("--seed") + 1] if "--seed" in argv else os.path.basename(os.path.abspath(root))
    truth = Truth(json.load(open(truth_file)))
    rng = random.Random(seed)
    found = candidates(root, truth)
    # Spread the typos over modules: one module's sites in turn, modules in a drawn order.
    by_file = {}
    for c in found:
        by_file.setdefault(c[0], []).append(c)
    files = sorted(by_file)
    rng.shuffle(files)
    for f in files:
        rng.shuffle(by_file[f])
    order = []
    while any(by_file[f] for f in files):
        for f in files:
            if by_file[f]:
                order.append(by_file[f].pop())
    seeds, used_lines, edits = [], set(), {}
    for rel, line, col, path, segs, label in order:
        if len(seeds) >= limit:
            break
        if (rel, line) in used_lines:
            continue
        index, kind = segs[rng.randrange(len(segs))]
        segments = path.split("__")
        typo = next((t for t in near_misses(segments[index], rng) if t not in truth.names and t not in LOOKUP_NAMES), None)
        if typo is None:
            continue
        start = col + sum(len(s.encode()) + 2 for s in segments[:index])
        used_lines.add((rel, line))
        edits.setdefault(rel, []).append((line, start, segments[index], typo))
        wrong = segments[:]
        wrong[index] = typo
        seeds.append({"file": rel, "line": line, "model": label, "path": path, "typo": "__".join(wrong),
                      "segment": index, "kind": kind, "_col": col})
    for rel, changes in edits.items():
        src = os.path.join(root, rel)
        lines = open(src, "rb").read().split(b"\n")
        for line, start, old, new in changes:
            text = lines[line - 1]
            assert text[start:start + len(old.encode())] == old.encode(), (rel, line)
            lines[line - 1] = text[:start] + new.encode() + text[start + len(old.encode()):]
        dest = os.path.join(copy, rel)
        os.unlink(dest)  # the copy may share the original's storage: never write through it
        with open(dest, "wb") as out:
            out.write(b"\n".join(lines))
    # Columns in characters of the changed line, as `check` reports them.
    for s in seeds:
        text = open(os.path.join(copy, s["file"]), "rb").read().split(b"\n")[s["line"] - 1]
        s["column"] = char_column(text, s.pop("_col"))
        s["endColumn"] = s["column"] + len(s["typo"])
    json.dump({"candidates": len(found), "seeds": seeds}, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main(sys.argv)
