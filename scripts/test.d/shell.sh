#!/usr/bin/env bash
# The window's tests: the real program under Xvfb, driven through WebKitWebDriver (each
# test process gets its own temporary home). A screenshot of the window is left in
# $BUILD_DIR/shell-tests/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
if [[ ! -x $BUILD_DIR/tovarelle ]]; then
  echo "shell tests: $BUILD_DIR/tovarelle is not built" >&2
  exit 1
fi
export TOVARELLE_BIN=$BUILD_DIR/tovarelle TOVARELLE_TEST_OUT=$BUILD_DIR/shell-tests
export LANG=en_US.UTF-8 NO_COLOR=1
# One test file at a time: the focus test needs the display to itself.
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 tests/shell/*.test.mjs
