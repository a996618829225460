#!/bin/bash
# The django analysis on one real project, against its migrations and on its own lookup paths.
#
#   tests/django/measure_real.sh ROOT SOURCES [TRUTH_OPTIONS...] [-- --python-path DIR...]
#
# ROOT is the directory the project is analysed from (where manage.py is); SOURCES the
# directory whose migrations packages and modules are read (the project, or its src/ package);
# TRUTH_OPTIONS go to migration_truth.py (--user-model app.Model, --default-auto-field PATH);
# after "--", the options of the analysis (--python-path DIR, repeatable; Debian's
# dist-packages is always added). Set ORMSIGHT_BUILD_DIR to the build to measure. Work files go
# to a fresh temporary directory, whose name is printed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$1"; sources="$2"; shift 2
truth_options=(); analysis_options=(--python-path /usr/lib/python3/dist-packages)
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; analysis_options+=("$@"); break; fi
  truth_options+=("$1"); shift
done
work="$(mktemp -d)"
echo "work files: $work"
/usr/bin/python3 "$here/migration_truth.py" "$sources" "${truth_options[@]}" > "$work/truth.json"
node "$here/../../bin/ormsight.js" models --json --root "$root" "${analysis_options[@]}" > "$work/models.json"
/usr/bin/python3 "$here/measure_project.py" "$work/truth.json" "$work/models.json" --misses \
  --sources "$sources" "$root" /usr/lib/python3/dist-packages > "$work/models.txt"
/usr/bin/python3 "$here/real_lookups.py" "$sources" "$work/models.json" > "$work/lookups.json"
node "$here/measure_lookups.js" "$root" "$work/lookups.json" "${analysis_options[@]}" --misses > "$work/lookups.txt"
grep -v '^  miss' "$work/models.txt" "$work/lookups.txt" | sed 's/^[^:]*://'
