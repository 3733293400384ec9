#!/usr/bin/env bash
# The window's tests: the real program under Xvfb, driven through WebKitWebDriver (each
# test process gets its own temporary home). A screenshot of the window is left in
# $BUILD_DIR/shell-tests/main-window.png.
set -euo pipefail
source "$(dirname "$0")/../lib/stages.sh"
cd "$TOVARELLE_ROOT"
BUILD_DIR=${BUILD_DIR:-build}
if [[ ! -x $BUILD_DIR/tovarelle ]]; then
  echo "shell tests: $BUILD_DIR/tovarelle is not built" >&2
  exit 1
fi
export TOVARELLE_BIN=${TOVARELLE_BIN:-$BUILD_DIR/tovarelle} TOVARELLE_TEST_OUT=$BUILD_DIR/shell-tests
# One test file at a time: the focus test needs the display to itself.
on_display "${SHELL_DISPLAY:-0}" node --test --test-concurrency=1 tests/shell/*.test.mjs
