"""The lookup paths a real project writes on a receiver whose model is certain.

    /usr/bin/python3 real_lookups.py PROJECT_DIR ENGINE_MODELS_JSON > lookups.json

Reads every .py file under PROJECT_DIR with `ast` (nothing is imported) and keeps the paths of
calls on `Model.objects` (through filter, exclude, select_related, prefetch_related, order_by,
all, distinct, only, defer, using, none, which keep the model and add no names): keyword
names of filter, exclude and get (and of Q(...) inside them), and string arguments of
order_by, values, values_list, select_related and prefetch_related. `Model` must be a name
that exactly one model of ENGINE_MODELS_JSON has (`node bin/ormsight.js models --json`);
migrations, tests of other packages and names that several models share are left out.

Prints [[label, path, method, "file:line"], ...] with method one of filter, order_by,
values, select_related, prefetch_related.
"""
import ast
import json
import os
import sys

KEEP_MODEL = {"filter", "exclude", "select_related", "prefetch_related", "order_by", "all", "distinct",
              "only", "defer", "using", "none"}
KEYWORD_METHODS = {"filter": "filter", "exclude": "filter", "get": "filter"}
STRING_METHODS = {"order_by": "order_by", "values": "values", "values_list": "values",
                  "select_related": "select_related", "prefetch_related": "prefetch_related"}


def receiver_model(node):
    """The model name of `Model.objects.<keep>()...` or None."""
    while True:
        if isinstance(node, ast.Attribute) and node.attr == "objects" and isinstance(node.value, ast.Name):
            return node.value.id
        if (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                and node.func.attr in KEEP_MODEL):
            node = node.func.value
            continue
        return None


def q_keywords(node, out):
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "Q":
        out.extend(k.arg for k in node.keywords if k.arg)
        for a in node.args:
            q_keywords(a, out)
    elif isinstance(node, ast.BinOp):
        q_keywords(node.left, out)
        q_keywords(node.right, out)
    elif isinstance(node, ast.UnaryOp):
        q_keywords(node.operand, out)


def main(argv):
    root = argv[1]
    names = {}
    for m in json.load(open(argv[2])):
        names.setdefault(m["label"].split(".", 1)[1], []).append(m["label"])
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and d not in ("migrations", "node_modules")]
        for f in sorted(filenames):
            if not f.endswith(".py"):
                continue
            path = os.path.join(dirpath, f)
            try:
                tree = ast.parse(open(path, encoding="utf-8").read())
            except (SyntaxError, UnicodeDecodeError, ValueError):
                continue
            for node in ast.walk(tree):
                if not (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)):
                    continue
                method = node.func.attr
                if method not in KEYWORD_METHODS and method not in STRING_METHODS:
                    continue
                model = receiver_model(node.func.value)
                labels = names.get(model, [])
                if len(labels) != 1:
                    continue
                where = "%s:%d" % (os.path.relpath(path, root), node.lineno)
                if method in KEYWORD_METHODS:
                    paths = [k.arg for k in node.keywords if k.arg]
                    for a in node.args:
                        q_keywords(a, paths)
                    kind = KEYWORD_METHODS[method]
                else:
                    paths = [a.value for a in node.args if isinstance(a, ast.Constant) and isinstance(a.value, str)]
                    kind = STRING_METHODS[method]
                for p in paths:
                    if p == "?" or not p:
                        continue
                    out.append([labels[0], p, kind, where])
    json.dump(out, sys.stdout, indent=0)
    print()


if __name__ == "__main__":
    main(sys.argv)
