#!/usr/bin/env bash
# The main job on the shipped example: installs what is missing, builds zepgraph in release mode
# and runs info, check, sort, render and view on examples/models/demo.graphml with
# examples/config.
#   scripts/demo.sh                    builds in ./build-release; the picture goes to
#                                      ./build-release/demo/demo.svg, the interactive page to
#                                      ./build-release/demo/demo.html
#   ZEP_BUILD_DIR=dir scripts/demo.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEP_BUILD_DIR:-$root/build-release}"
source "$root/scripts/deps.sh"

zep_install_packages "${ZEP_PACKAGES[@]}" libcli11-dev nlohmann-json3-dev graphviz

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEP_BUILD_TESTS=OFF -DZEP_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target zepgraph --parallel

zepgraph="$build/tools/zepgraph/zepgraph"
model="$root/examples/models/demo.graphml"
config="$root/examples/config"
out="$build/demo"
mkdir -p "$out"

step() {
  echo
  echo "\$ zepgraph $*"
  "$zepgraph" "$@"
}

step --config "$config" info "$model"
# The example carries a type mismatch (a level-2 finding), so check exits 1 by design.
status=0
step --config "$config" check "$model" || status=$?
if [ "$status" -ne 1 ]; then
  echo "check exited $status; expected 1 (findings at level 2)" >&2
  exit 1
fi
step --config "$config" sort "$model"
step --config "$config" render "$model" -o "$out/demo.svg"
step --config "$config" view "$model" -o "$out/demo.html"

echo
echo "The picture: $out/demo.svg"
echo "The interactive page (open it in a browser): $out/demo.html"
