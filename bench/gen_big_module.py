#!/usr/bin/env python3
"""Writes a one-package workspace whose single module is large, in one of several shapes.

Real projects carry generated modules (tables of constants, long settings files, huge
schemas); every pass must stay linear in their size. Shapes:

  assignments  N top-level assignments and 2,000 functions (the first case users hit)
  attributes   one model class with N attribute fields
  classes      N model classes of three fields each
  imports      N import statements (plain, from-imports, aliased)
  elif         one function holding an if/elif chain of N branches
  nesting      N functions each nested 20 levels deep in if/for/with blocks

Usage: gen_big_module.py OUT_DIR --shape assignments --n 30000
Writes OUT_DIR/bigpkg/__init__.py and OUT_DIR/bigpkg/big.py; output is deterministic.
"""

import argparse
import os


def assignments(n, out):
    out.append("from django.db import models\n\n")
    for i in range(n):
        # Repeated names, as in real generated tables that rebind a value.
        out.append(f"SETTING_NAME_{i % (n // 2 + 1)} = {{\"key\": \"value_{i}\", \"limits\": [1, 2, {i}], \"label\": \"a longer text\"}}\n")
    for i in range(2000):
        out.append(f"def func_{i}(a, b=SETTING_NAME_{i}):\n    x = a + b\n    return x * {i}\n\n")


def attributes(n, out):
    out.append("from django.db import models\n\n\nclass Big(models.Model):\n")
    for i in range(n):
        out.append(f"    f{i} = models.IntegerField(default={i})\n")


def classes(n, out):
    out.append("from django.db import models\n\n")
    for i in range(n):
        out.append(f"class M{i}(models.Model):\n"
                   f"    name = models.CharField(max_length=10)\n"
                   f"    parent = models.ForeignKey('self', on_delete=models.CASCADE, related_name='c{i}')\n"
                   f"    n = models.IntegerField()\n\n")


def imports(n, out):
    for i in range(n):
        k = i % 3
        if k == 0:
            out.append(f"import pkg{i}.sub\n")
        elif k == 1:
            out.append(f"from pkg{i} import name{i}\n")
        else:
            out.append(f"from .rel{i} import thing as alias{i}\n")


def elif_chain(n, out):
    out.append("def pick(x):\n    if x == 0:\n        return 0\n")
    for i in range(1, n):
        out.append(f"    elif x == {i}:\n        return {i}\n")
    out.append("    else:\n        return -1\n")


def nesting(n, out):
    for i in range(n):
        out.append(f"def deep_{i}(a):\n")
        indent = "    "
        for d in range(20):
            kind = d % 3
            if kind == 0:
                out.append(f"{indent}if a > {d}:\n")
            elif kind == 1:
                out.append(f"{indent}for v{d} in a:\n")
            else:
                out.append(f"{indent}with a as w{d}:\n")
            indent += "    "
        out.append(f"{indent}return {i}\n\n")


SHAPES = {"assignments": assignments, "attributes": attributes, "classes": classes,
          "imports": imports, "elif": elif_chain, "nesting": nesting}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--shape", choices=sorted(SHAPES), default="assignments")
    parser.add_argument("--n", type=int, default=30000)
    args = parser.parse_args()
    pkg = os.path.join(args.out, "bigpkg")
    os.makedirs(pkg, exist_ok=True)
    with open(os.path.join(pkg, "__init__.py"), "w") as f:
        f.write("")
    out = []
    SHAPES[args.shape](args.n, out)
    with open(os.path.join(pkg, "big.py"), "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
