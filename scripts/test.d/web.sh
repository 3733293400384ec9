#!/usr/bin/env bash
# The page's own tests: the unit tests of its logic, and the built page (web/dist, which
# the native build makes with the type check) named for this platform only. Its flows in
# Chromium and the real window's checks run in the sanitizer stage (scripts/test.d/asan.sh);
# by hand against the plain build: `cd web && node e2e/run.mjs`, and window_checks
# (scripts/window-checks.sh).
set -euo pipefail
source "$(dirname "$0")/../lib/stages.sh"
cd "$TOVARELLE_ROOT/web"
[[ -d node_modules ]] || npm ci --no-audit --no-fund --ignore-scripts
npm test
node e2e/bundle.mjs
