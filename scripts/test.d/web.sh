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
  xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/window.mjs
  xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/window-csv.mjs
  # Every page's look in light and dark, at 1280×820 and 960×640; screenshots in
  # $BUILD_DIR/web-tests/look/.
  xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/window-look.mjs
  # Every screen from the keyboard, with real X key events; pictures of failed stops
  # in $BUILD_DIR/web-tests/keyboard/.
  xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/window-keyboard.mjs
  # What a screen reader receives: the window's tree on an accessibility bus of its own;
  # trees of failed checks in $BUILD_DIR/web-tests/atspi/.
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node e2e/window-atspi.mjs
fi
