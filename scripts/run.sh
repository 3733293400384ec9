#!/usr/bin/env bash
# Sets up what building and running Tovarelle needs, builds the program alone (Release, in
# build-release/, which scripts/install.sh shares) and starts it. The tests' tools and
# targets are scripts/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}
BUILD_DIR=$BUILD_DIR bash scripts/setup.sh run
exec "$BUILD_DIR/tovarelle" "$@"
