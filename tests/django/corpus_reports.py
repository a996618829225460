"""The check reports of a corpus run, each with its source line, for reading them by hand.

    /usr/bin/python3 corpus_reports.py WORK_DIR CORPUS_DIR [PROJECT_SUBSTRING] [--sample N] [--context N]

WORK_DIR is measure_corpus.js's --work directory. Prints, per project (largest report count
first), its reports as `file:line:column CODE message` followed by the source line (and N lines
of context around it with --context). With --sample N, N reports per project drawn evenly over
its rule codes and files, in a fixed order.
"""
import collections
import json
import os
import sys


def main(argv):
    work, corpus = argv[1], argv[2]
    rest = [a for a in argv[3:] if not a.startswith("--")]
    only = rest[0] if rest else None
    sample = int(argv[argv.index("--sample") + 1]) if "--sample" in argv else None
    context = int(argv[argv.index("--context") + 1]) if "--context" in argv else 0
    projects = []
    for name in sorted(os.listdir(work)):
        path = os.path.join(work, name, "check.out")
        if only and only not in name or not os.path.isfile(path):
            continue
        try:
            reports = json.load(open(path)) if os.path.getsize(path) else []
        except ValueError:
            continue
        projects.append((name, reports))
    projects.sort(key=lambda p: -len(p[1]))
    for name, reports in projects:
        root = os.path.join(corpus, name)
        print("== %s: %d reports" % (name, len(reports)))
        chosen = reports
        if sample is not None:
            # Round-robin over (code, file) groups so one noisy file does not fill the sample.
            groups = collections.OrderedDict()
            for r in sorted(reports, key=lambda r: (r["code"], r["filename"], r["location"]["row"])):
                groups.setdefault((r["code"], r["filename"]), []).append(r)
            chosen, queues = [], list(groups.values())
            while queues and len(chosen) < sample:
                for q in list(queues):
                    if len(chosen) >= sample:
                        break
                    chosen.append(q.pop(0))
                    if not q:
                        queues.remove(q)
        for r in chosen:
            rel = os.path.relpath(r["filename"], root)
            row = r["location"]["row"]
            print("%s:%d:%d %s %s" % (rel, row, r["location"]["column"], r["code"], r["message"]))
            try:
                lines = open(r["filename"], encoding="utf-8", errors="replace").read().split("\n")
            except OSError:
                continue
            for i in range(max(1, row - context), min(len(lines), row + context) + 1):
                print("    %s%5d  %s" % (">" if i == row else " ", i, lines[i - 1].rstrip()[:160]))


if __name__ == "__main__":
    main(sys.argv)
