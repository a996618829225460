#!/usr/bin/env python3
"""Writes CPython's verdict on every .py file under the given roots, as compact text:

    F <path>
    E                      (rejected: SyntaxError or ValueError from ast.parse)
    S <kind> <line> <col>  (accepted: one line per statement, pre-order)

Statements are listed at every nesting level in source order: bodies of functions and
classes, both branches of if, loop bodies and their else, with bodies, try bodies with their
handlers, else and finally, and match cases. Columns count characters, not bytes.
Files that are not valid UTF-8 are skipped (the engine drops them before parsing).

usage: cpython_dump.py OUTPUT ROOT... [--jobs N]
"""
import ast
import os
import sys
from concurrent.futures import ProcessPoolExecutor

CHILD_LISTS = ("body", "orelse", "finalbody")


def walk(stmts, lines, out):
    for node in stmts:
        line = lines[node.lineno - 1] if node.lineno - 1 < len(lines) else b""
        col = len(line[:node.col_offset].decode("utf-8", "replace"))
        out.append("S %s %d %d" % (type(node).__name__, node.lineno, col))
        if isinstance(node, ast.Match):
            for case in node.cases:
                walk(case.body, lines, out)
            continue
        walk(getattr(node, "body", []) or [], lines, out)
        for handler in getattr(node, "handlers", []) or []:
            walk(handler.body, lines, out)
        walk(getattr(node, "orelse", []) or [], lines, out)
        walk(getattr(node, "finalbody", []) or [], lines, out)


def split_lines(data):
    # Lines as CPython numbers them: "\r\n", "\r" and "\n" each end a line.
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")


def dump_file(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    out = ["F " + path]
    try:
        source = data if text.startswith("\ufeff") else text
        tree = ast.parse(source, path)
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        out.append("E")
        return "\n".join(out)
    lines = split_lines(data[3:] if text.startswith("\ufeff") else data)
    body = []
    walk(tree.body, lines, body)
    out.extend(body)
    return "\n".join(out)


def list_files(roots):
    files = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(".py"):
                    files.append(os.path.join(dirpath, name))
    return files


def main():
    args = sys.argv[1:]
    jobs = 2
    if "--jobs" in args:
        i = args.index("--jobs")
        jobs = int(args[i + 1])
        del args[i:i + 2]
    output, roots = args[0], args[1:]
    files = list_files(roots)
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(dump_file, files, chunksize=16))
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8", errors="surrogateescape") as f:
        for r in results:
            if r is not None:
                f.write(r + "\n")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
