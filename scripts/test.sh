#!/usr/bin/env bash
# Sets up, builds and runs every test: native tests, page tests, end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
export LANG=en_US.UTF-8 NO_COLOR=1

# Nothing of the tests may touch the user's own data or profile.
TEST_HOME=$(mktemp -d)
trap 'rm -rf "$TEST_HOME"' EXIT
export XDG_DATA_HOME=$TEST_HOME/data XDG_CONFIG_HOME=$TEST_HOME/config \
  XDG_CACHE_HOME=$TEST_HOME/cache XDG_RUNTIME_DIR=$TEST_HOME/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
for t in scripts/test.d/*.sh; do
  [[ -e $t ]] || continue
  echo "== $t"
  bash "$t"
done
