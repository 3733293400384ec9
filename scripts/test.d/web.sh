#!/usr/bin/env bash
# The page's tests: unit tests of its logic, the end-to-end flows in Chromium against the
# real native side (tovarelle-pipe), then the real window under Xvfb.
set -euo pipefail
source "$(dirname "$0")/../window-checks.sh"
cd "$TOVARELLE_ROOT/web"
[[ -d node_modules ]] || npm ci --no-audit --no-fund --ignore-scripts
npm test
npm run build
node e2e/bundle.mjs
node e2e/run.mjs
command -v xvfb-run >/dev/null || exit 0

# The real window's checks, their rows side by side (scripts/window-checks.sh).
rows=$(mktemp -d)
trap 'rm -rf "$rows"' EXIT
window_row_parts 30
run_parts "${#WINDOW_PARTS[@]}" "$rows" "${WINDOW_PARTS[@]}"
