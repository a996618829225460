#!/usr/bin/env bash
# Installs the Debian packages the build (`setup.sh build`) or the tests (`setup.sh`, the
# default) need, when they are missing. Django's own source, packaged Django apps and the Unicode data serve as
# test corpora; Graphviz renders diagrams; clang and its runtime libraries build the fuzz targets.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev)
if [ "${1:-test}" != build ]; then
  packages+=(clang libclang-rt-14-dev python3-django unicode-data graphviz)
  # The editor the language server is tested in end to end.
  packages+=(neovim)
  # Django apps whose models the Django analysis is checked against.
  packages+=(python3-django-model-utils python3-django-mptt python3-django-taggit python3-django-polymorphic
    python3-django-treebeard)
  # Django imports its PostgreSQL field classes only with psycopg2 present.
  packages+=(python3-psycopg2)
fi
need=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "ormsight setup: missing packages ${need[*]}; install them with: sudo apt-get install -y ${need[*]}" >&2
  exit 2
fi
echo "ormsight setup: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq "${need[@]}" >/dev/null
