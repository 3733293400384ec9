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

echo "== set up and built: $SECONDS s"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"

stage() {  # script: its status
  local started=$SECONDS rc=0
  echo "== $1"
  bash "$1" || rc=$?
  echo "== $1: status $rc in $((SECONDS - started)) s"
  return "$rc"
}
# The sanitizer build's stage judges no time, nor do the install's checks and the window
# benchmark's small form, and none of them keeps the cores busy all along: they run
# together, the sanitizer stage's output shown once it ends. The other stages, the ones
# that time the window among them, run one at a time afterwards.
together=(scripts/test.d/install.sh scripts/test.d/window-bench.sh)
asan_log=$TEST_HOME/asan.log
bash scripts/test.d/asan.sh >"$asan_log" 2>&1 &
asan=$!
together_rc=0
for t in "${together[@]}"; do stage "$t" || together_rc=$?; done
asan_rc=0
wait "$asan" || asan_rc=$?
echo "== scripts/test.d/asan.sh"
cat "$asan_log"
((together_rc == 0 && asan_rc == 0))
for t in scripts/test.d/*.sh; do
  [[ -e $t && $t != scripts/test.d/asan.sh && " ${together[*]} " != *" $t "* ]] || continue
  stage "$t"
done
