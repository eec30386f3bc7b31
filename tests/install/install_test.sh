#!/usr/bin/env bash
# Installs the project into a temporary prefix from a fresh Release build and checks the result
# the way a host developer meets it:
#   - the installed tree holds the versioned libraries (SONAME and links), the headers, the
#     package files, the base configuration and (when built) zepgraph;
#   - every installed header compiles on its own;
#   - the documentation is installed, and the installed zepgraph's --help names its manual there;
#   - examples/embed configures with find_package against the prefix only, builds with
#     -Wall -Wextra -Werror and runs; the same source builds through pkg-config with the flags
#     pkg-config gives alone (they must ask for C++20, which the headers need);
#   - nothing installed names the build trees or the source tree, and every RUNPATH is relative
#     ($ORIGIN), checked after the fresh build tree is gone.
#
# install_test.sh <source dir> <outer build dir> <generator> <c++ compiler> <launcher or ""> <tools ON/OFF>
set -euo pipefail

source_dir=$1
outer_build=$2
generator=$3
compiler=$4
launcher=$5
tools=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/zep-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
build=$work/build
prefix=$work/prefix
jobs=$(nproc 2>/dev/null || echo 2)

fail() {
  echo "install test: $*" >&2
  exit 1
}

launcher_args=()
if [[ -n $launcher ]]; then launcher_args=("-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"); fi

echo "== configure, build and install into $prefix"
cmake -S "$source_dir" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" "${launcher_args[@]}" \
  -DZEP_BUILD_TESTS=OFF -DZEP_BUILD_BENCH=OFF -DZEP_BUILD_TOOLS="$tools" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" || { cat "$work/configure.log"; fail "configure failed"; }
cmake --build "$build" -j "$jobs" >"$work/build.log" || { tail -50 "$work/build.log"; fail "build failed"; }
cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
# From here on only the installed tree may be used.
rm -rf "$build"

libdir=
for candidate in "$prefix"/lib "$prefix"/lib64 "$prefix"/lib/*-linux-gnu; do
  if [[ -e $candidate/libzep_graph_model.so ]]; then libdir=${candidate#"$prefix"/}; break; fi
done
[[ -n $libdir ]] || fail "libzep_graph_model.so is not installed"

echo "== layout"
expected=(
  include/zep/zep.h include/zep/base.h include/zep/ptr.h include/zephost/host.h
  "$libdir/cmake/zep_graph_model/zep_graph_model-config.cmake"
  "$libdir/cmake/zep_graph_model/zep_graph_model-config-version.cmake"
  "$libdir/cmake/zep_graph_model/zep_graph_model-targets.cmake"
  "$libdir/pkgconfig/zep_graph_model.pc" "$libdir/pkgconfig/zep_host.pc" "$libdir/pkgconfig/zep_common.pc"
  share/zep_graph_model/config/plugins/zep.xml
  share/zep_graph_model/examples/config/plugins/math.xml
  share/doc/zep_graph_model/guide.md share/doc/zep_graph_model/plugin-format.md
  share/doc/zep_graph_model/data-types.md
)
if [[ $tools == ON ]]; then expected+=(bin/zepgraph share/zepgraph/zep.xml share/doc/zep_graph_model/cli.md); fi
for file in "${expected[@]}"; do
  [[ -e $prefix/$file ]] || fail "$file is not installed"
done
for header in "$source_dir"/include/zep/*.h "$source_dir"/host/include/zephost/*.h; do
  relative=${header#"$source_dir"/}
  relative=${relative#host/}
  [[ -e $prefix/$relative ]] || fail "the public header $relative is not installed"
done

for lib in zep_graph_model zep_host zep_common; do
  link=$prefix/$libdir/lib$lib.so
  [[ -L $link ]] || fail "lib$lib.so is not a link to the versioned library"
  real=$(readlink -f "$link")
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname =~ ^lib$lib\.so\.[0-9]+$ ]] || fail "lib$lib has the SONAME '$soname'"
  [[ -L $prefix/$libdir/$soname ]] || fail "the SONAME link $soname is missing"
  [[ $real == *.so.*.*.* ]] || fail "lib$lib is not versioned: $real"
done

echo "== every installed binary finds its libraries relative to itself"
while IFS= read -r -d '' file; do
  if ! head -c 4 "$file" | grep -q $'\x7fELF'; then continue; fi
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  IFS=: read -r -a entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    [[ $entry == '$ORIGIN'* ]] || fail "${file#"$prefix"/} has the search path '$entry'"
  done
  if [[ $file == */bin/* ]]; then
    [[ -n $runpath ]] || fail "${file#"$prefix"/} has no RUNPATH"
  fi
done < <(find "$prefix" -type f -print0)

echo "== nothing refers to the build trees or the source tree"
for tree in "$build" "$outer_build"; do
  if grep -rlaF -- "$tree" "$prefix" >"$work/refs"; then
    fail "installed files name the build tree $tree: $(tr '\n' ' ' <"$work/refs")"
  fi
done
# zepgraph still carries the source tree's zep.xml as its last-resort fallback; every other
# installed file must not name the source tree.
if grep -rlaF --exclude=zepgraph -- "$source_dir/" "$prefix" >"$work/refs"; then
  fail "installed files name the source tree $source_dir: $(tr '\n' ' ' <"$work/refs")"
fi

echo "== every installed header compiles on its own"
while IFS= read -r header; do
  unit=$work/header_unit.cpp
  printf '#include <%s>\n#include <%s>\n' "$header" "$header" >"$unit"
  "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$unit" ||
    fail "the installed header $header does not compile on its own"
done < <(cd "$prefix/include" && find zep zephost -name '*.h' | sort)

echo "== examples/embed against the package"
embed_build=$work/embed-build
cmake -S "$source_dir/examples/embed" -B "$embed_build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" "${launcher_args[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/embed.log" ||
  { cat "$work/embed.log"; fail "the example does not configure"; }
cmake --build "$embed_build" >"$work/embed-build.log" || { cat "$work/embed-build.log"; fail "the example does not build"; }
mkdir -p "$work/out-cmake"
"$embed_build/zep_embed" "$work/out-cmake" || fail "the example failed"
[[ -s $work/out-cmake/pipeline.graphml && -s $work/out-cmake/pipeline.metaxml ]] || fail "the example saved no documents"

echo "== examples/embed through pkg-config"
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  pc_libdir=$(pkg-config --variable=libdir zep_graph_model)
  base=$(pkg-config --variable=baseconfigdir zep_graph_model)
  example=$(pkg-config --variable=exampleconfigdir zep_graph_model)
  for package in zep_graph_model zep_host zep_common; do
    [[ " $(pkg-config --cflags "$package") " == *" -std=c++20 "* ]] ||
      fail "pkg-config --cflags $package does not ask for C++20: $(pkg-config --cflags "$package")"
  done
  # No -std of our own: a compiler whose default is older must get C++20 from pkg-config.
  # shellcheck disable=SC2046
  "$compiler" -Wall -Wextra -Werror \
    -DZEP_EMBED_BASE_CONFIG_DIR="\"$base\"" -DZEP_EMBED_EXAMPLE_CONFIG_DIR="\"$example\"" \
    $(pkg-config --cflags zep_graph_model zep_host) "$source_dir/examples/embed/embed.cpp" \
    -o "$work/zep_embed_pc" $(pkg-config --libs zep_graph_model zep_host) -Wl,-rpath,"$pc_libdir" ||
    fail "the example does not build through pkg-config"
  mkdir -p "$work/out-pc"
  "$work/zep_embed_pc" "$work/out-pc" || fail "the example built through pkg-config failed"
else
  echo "(pkg-config is not installed; skipped)"
fi

if [[ $tools == ON ]]; then
  echo "== the installed zepgraph runs from the install tree"
  "$prefix/bin/zepgraph" --version >/dev/null || fail "zepgraph --version failed"
  manual=$(readlink -f "$prefix/share/doc/zep_graph_model/cli.md")
  "$prefix/bin/zepgraph" --help >"$work/help.txt" || fail "zepgraph --help failed"
  grep -qF "The manual: $manual." "$work/help.txt" ||
    { cat "$work/help.txt"; fail "zepgraph --help does not name the installed manual $manual"; }
  "$prefix/bin/zepgraph" --config "$prefix/share/zep_graph_model/examples/config" \
    info "$work/out-cmake/pipeline.graphml" >"$work/info.txt" 2>&1 ||
    { cat "$work/info.txt"; fail "the installed zepgraph cannot read the example's document"; }
  grep -q "pipeline: 4 nodes, 3 edges" "$work/info.txt" || { cat "$work/info.txt"; fail "zepgraph info shows another graph"; }
fi

echo "install test: passed"
