#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and uses the package from there alone: the
# module finds the installed libraries and base configuration, not the build tree's.
#   installed_test.sh CMAKE BUILD_DIR PYTHON SITE_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 python=$3 site=$4 source=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
env -u PYTHONPATH PYTHONPATH="$prefix/$site" PYTHONDONTWRITEBYTECODE=1 "$python" - "$prefix" "$source" <<'PY'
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
