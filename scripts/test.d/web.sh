#!/usr/bin/env bash
# The page's tests: unit tests of its logic, then the end-to-end flows in Chromium
# against the real native side (tovarelle-pipe).
set -euo pipefail
cd "$(dirname "$0")/../../web"
export LANG=en_US.UTF-8 NO_COLOR=1
[[ -d node_modules ]] || npm ci --no-audit --no-fund --ignore-scripts
npm test
npm run build
node e2e/run.mjs
