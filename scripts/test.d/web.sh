#!/usr/bin/env bash
# The page's tests: unit tests of its logic, the end-to-end flows in Chromium
# against the real native side (tovarelle-pipe), then the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../../web"
export LANG=en_US.UTF-8 NO_COLOR=1
[[ -d node_modules ]] || npm ci --no-audit --no-fund --ignore-scripts
npm test
npm run build
node e2e/bundle.mjs
node e2e/run.mjs
if command -v xvfb-run >/dev/null; then
  # The real window's checks, which judge no time, in two rows at once, each window on a
  # display of its own (numbered from the row's own start, so that the two never take the
  # same one); each row's output is shown once both have ended.
  #   window, window-csv: the sign-in screen, the clipboard, a CSV file chosen in the window.
  #   window-csv-files: the CSV files LibreOffice wrote (e2e/csv-files/), imported and read back.
  #   window-look: every page's look in light and dark, at 1280×820 and 960×640;
  #     screenshots in $BUILD_DIR/web-tests/look/.
  #   window-keyboard: every screen from the keyboard, with real X key events; pictures of
  #     failed stops in $BUILD_DIR/web-tests/keyboard/.
  #   window-atspi: what a screen reader receives, the window's tree on an accessibility
  #     bus of its own; trees of failed checks in $BUILD_DIR/web-tests/atspi/.
  source ../scripts/window-checks.sh
  rows=$(mktemp -d)
  window_checks 60 window window-csv window-csv-files window-look >"$rows/look.log" 2>&1 &
  look=$!
  window_checks 80 window-keyboard window-atspi >"$rows/keyboard.log" 2>&1 &
  keyboard=$!
  rc=0
  wait "$look" || rc=1
  wait "$keyboard" || rc=1
  cat "$rows/look.log" "$rows/keyboard.log"
  rm -rf "$rows"
  exit "$rc"
fi
