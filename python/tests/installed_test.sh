#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and uses the package from there alone: the
# module finds the installed libraries and base configuration, not the build tree's.
#   installed_test.sh CMAKE BUILD_DIR PYTHON SOURCE_DIR [SITE_DIR]
# Without SITE_DIR (a ZEP_PYTHON_INSTALL_DIR of the build) the package is looked for in the
# prefix's site directory as the interpreter names it.
set -euo pipefail
cmake=$1 build=$2 python=$3 source=$4 site=${5:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
if [ -n "$site" ]; then
  site_dir="$prefix/$site"
else
  site_dir=$("$python" -c 'import sys, sysconfig; print(sysconfig.get_path("platlib", "posix_prefix", {"base": sys.argv[1], "platbase": sys.argv[1]}))' "$prefix")
fi
[ -d "$site_dir/zepgraph" ] || { echo "the package is not in $site_dir" >&2; exit 1; }
env -u PYTHONPATH PYTHONPATH="$site_dir" PYTHONDONTWRITEBYTECODE=1 "$python" - "$prefix" "$source" <<'PY'
import os
import sys

import zepgraph

prefix, source = sys.argv[1:]
assert zepgraph.__file__.startswith(prefix), zepgraph.__file__
model = zepgraph.load(os.path.join(source, "examples/models/demo.graphml"), config=os.path.join(source, "examples/config"))
assert model.graphs.names() == ["control", "pipeline", "subgraph_0"]
assert ("zep", "subgraph_node") in model.node_types
with open("/proc/self/maps") as maps:
    libraries = {line.split()[-1] for line in maps if "libzep_" in line}
assert libraries and all(path.startswith(prefix) for path in libraries), libraries
print("installed package:", os.path.dirname(zepgraph.__file__))
PY
