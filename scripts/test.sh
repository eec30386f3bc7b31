#!/usr/bin/env bash
# Installs what the build needs, configures, builds and runs every test.
#   scripts/test.sh            build in ./build and run the whole suite
#   ZEP_BUILD_DIR=dir scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEP_BUILD_DIR:-$root/build}"
source "$root/scripts/deps.sh"

zep_install_packages "${ZEP_PACKAGES[@]}"
zep_ensure_test_locale

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_WARNINGS_AS_ERRORS=ON -DZEP_BUILD_PYTHON=ON
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
