#!/usr/bin/env bash
# The native tests (CTest) of the tests' build directory, as many at once as there are
# cores.
set -euo pipefail
source "$(dirname "$0")/../lib/stages.sh"
cd "$TOVARELLE_ROOT"
BUILD_DIR=${BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
