#!/usr/bin/env python3
"""Peers of parse_bench: parse every file of a list, held in memory, on one thread, and
print "<name> <seconds>" (best of the rounds) per peer.

    parse_peers.py FILE_LIST [--rounds N]

Peers: CPython's ast.parse (this interpreter); when a scratch directory with node_modules
is given in ORMSIGHT_PEERS_DIR, also the ruff parser compiled to WebAssembly
(@astral-sh/ruff-wasm-nodejs) and tree-sitter-python, run by bench/parse_peers.js.
"""
import ast
import os
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    rounds = 3
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    paths = [p for p in open(args[0]).read().splitlines() if p]
    sources = []
    for p in paths:
        with open(p, "rb") as f:
            sources.append((p, f.read()))
    best = None
    for _ in range(rounds):
        t0 = time.thread_time()  # CPU time of this thread, as the C++ side measures
        for p, data in sources:
            try:
                ast.parse(data, p)
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                pass
        dt = time.thread_time() - t0
        best = dt if best is None else min(best, dt)
    print("cpython-3.13-ast.parse %.6f" % best, flush=True)
    peers = os.environ.get("ORMSIGHT_PEERS_DIR")
    if peers:
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parse_peers.js")
        r = subprocess.run(["node", script, args[0], str(rounds)], cwd=peers,
                           capture_output=True, text=True)
        sys.stdout.write(r.stdout)
        if r.returncode != 0:
            sys.stdout.write("node peers failed: " + r.stderr.strip().splitlines()[-1:][0] + "\n"
                             if r.stderr.strip() else "node peers failed\n")


if __name__ == "__main__":
    main()
