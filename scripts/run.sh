#!/usr/bin/env bash
# Sets up, builds and starts Tovarelle.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
if [[ -x $BUILD_DIR/tovarelle ]]; then
  exec "$BUILD_DIR/tovarelle" "$@"
fi
echo "The window is not built yet; starting the headless command runner on stdin/stdout."
exec "$BUILD_DIR/tovarelle-pipe"
