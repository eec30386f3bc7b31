#!/usr/bin/env bash
# Rebuilds the example model demo.* from demo-seed.graphml with zepgraph itself:
#   collapse the blur and blend nodes of "pipeline" into a subgraph node, then load and save the
#   result once more so that it is settled (a further load and save changes nothing).
#   examples/models/make-demo.sh              uses build/tools/zepgraph/zepgraph
#   ZEPGRAPH=path/to/zepgraph examples/models/make-demo.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
zepgraph="${ZEPGRAPH:-$root/build/tools/zepgraph/zepgraph}"
config="$root/examples/config"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/collapsed" "$work/settled"

"$zepgraph" -q --config "$config" collapse "$here/demo-seed.graphml" --graph pipeline --nodes n3,n5 \
  -o "$work/collapsed/demo.graphml"
"$zepgraph" -q --config "$config" convert "$work/collapsed/demo.graphml" "$work/settled/demo.graphml"

# Replace the previous documents (the subgraph documents are named after their nodes).
find "$here" -maxdepth 1 \( -name '*.graphml' -o -name '*.metaxml' \) ! -name 'demo-seed.graphml' -delete
cp "$work/settled/"* "$here/"
ls "$work/settled"
