#!/usr/bin/env bash
# The hardening steps of CI, after the normal build and test run:
#   1. the test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (g++) in a build
#      directory of its own, and run there;
#   2. the layout's tests built with ThreadSanitizer (g++), only what they need, in a build
#      directory of their own: two hosts of one process make and lay out their models from two
#      threads there;
#   3. the libFuzzer targets built with clang (fuzz/ is a project of its own), every seed and
#      regression corpus replayed once, then each target fuzzed for a bounded time.
# Any sanitizer report, crash, leak or fuzzer finding fails the script.
#
# Environment: ZEP_HARDENING_BUILD_DIR (default <tree>/build-ci-hardening), ZEP_FUZZ_SECONDS
# (default 30 per target), ZEP_FUZZ_CXX (default clang++-14), ZEP_JOBS (default: all cores),
# ZEP_HARDENING_ONLY (tests: steps 1 and 2, tsan: step 2, fuzz: step 3).
# On a 2-core machine the whole script takes about 17 minutes from empty build directories;
# the sanitized build dominates (step 2 adds about 2 minutes).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZEP_HARDENING_BUILD_DIR:-$root/build-ci-hardening}
seconds=${ZEP_FUZZ_SECONDS:-30}
fuzz_cxx=${ZEP_FUZZ_CXX:-clang++-14}
jobs=${ZEP_JOBS:-$(nproc)}
targets=(xml graphml graphml_import plugin paste property_text)
only=${ZEP_HARDENING_ONLY:-}
case $only in
  '' | tests | tsan | fuzz) ;;
  *) echo "ZEP_HARDENING_ONLY must be tests, tsan or fuzz, not '$only'" >&2; exit 2 ;;
esac

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

# configure_sanitized <build dir> <zepgraph: ON or OFF> <compile flags> <link flags>
configure_sanitized() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEP_BUILD_TESTS=ON -DZEP_BUILD_BENCH=OFF -DZEP_BUILD_TOOLS="$2" \
    -DCMAKE_CXX_FLAGS="$3" -DCMAKE_EXE_LINKER_FLAGS="$4" -DCMAKE_SHARED_LINKER_FLAGS="$4"
}

# halt_on_error makes UBSan findings fatal; leaks are reported by LeakSanitizer at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [[ $only != fuzz ]]; then
source "$root/scripts/deps.sh"
zep_install_packages "${ZEP_PACKAGES[@]}" clang-14 libclang-rt-14-dev
fi

if [[ -z $only || $only == tests ]]; then
step "test suite with ASan and UBSan"
configure_sanitized "$build/sanitize" ON \
  "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" "-fsanitize=address,undefined"
cmake --build "$build/sanitize" -j "$jobs"
# valgrind cannot run sanitized programs, the install tests build a separate unsanitized host
# against the libraries, and the Allocation tests count allocations through a replaced
# operator new, which the sanitizer's allocator takes over; the normal test run covers them all.
ctest --test-dir "$build/sanitize" -j "$jobs" --output-on-failure --timeout 600 \
  -E '_under_valgrind$|^install\.|^Allocation\.'
fi

if [[ $only != fuzz ]]; then
step "layout tests with ThreadSanitizer"
configure_sanitized "$build/thread" OFF "-fsanitize=thread -fno-omit-frame-pointer" "-fsanitize=thread"
# Without address randomisation (the build lists the tests by running them): this TSan cannot
# map its shadow memory on kernels that randomise with many bits.
norandom=(setarch "$(uname -m)" -R)
"${norandom[@]}" cmake --build "$build/thread" -j "$jobs" --target layout_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  timeout 300 "${norandom[@]}" "$build/thread/tests/layout/layout_tests" --gtest_brief=1
fi
[[ -n $only && $only != fuzz ]] && { step "hardening steps passed"; exit 0; }

step "fuzz targets (clang)"
CXX=$fuzz_cxx cmake -S "$root/fuzz" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build/fuzz" -j "$jobs"

fuzz_options=(-timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1)
for target in "${targets[@]}"; do
  step "replay of the $target corpora"
  inputs=("$root/fuzz/corpus/$target")
  [[ -d $root/fuzz/regression/$target ]] && inputs+=("$root/fuzz/regression/$target")
  mkdir -p "$build/fuzz/artifacts/$target"
  "$build/fuzz/zep_fuzz_$target" "${fuzz_options[@]}" -runs=0 \
    -artifact_prefix="$build/fuzz/artifacts/$target/" "${inputs[@]}"
done

for target in "${targets[@]}"; do
  step "fuzzing $target for ${seconds}s"
  # New inputs go to a corpus in the build directory, never into the source tree.
  corpus="$build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  inputs=("$root/fuzz/corpus/$target")
  [[ -d $root/fuzz/regression/$target ]] && inputs+=("$root/fuzz/regression/$target")
  if ! "$build/fuzz/zep_fuzz_$target" "${fuzz_options[@]}" -max_total_time="$seconds" \
      -dict="$root/fuzz/dict/$target.dict" -artifact_prefix="$build/fuzz/artifacts/$target/" \
      "$corpus" "${inputs[@]}"; then
    echo "fuzzing $target found a fault; reproducer in $build/fuzz/artifacts/$target/" >&2
    echo "add it to fuzz/regression/$target/ once it is fixed" >&2
    exit 1
  fi
done
step "hardening steps passed"
