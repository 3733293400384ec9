#!/usr/bin/env bash
# The window benchmark in its small form (300 clients, one or two repetitions of each,
# under a minute): every step of bench/window.sh still runs against the real window. It
# judges no figure.
set -euo pipefail
source "$(dirname "$0")/../lib/stages.sh"
cd "$TOVARELLE_ROOT"
if ! command -v xvfb-run >/dev/null; then
  echo "window bench: skipped (no xvfb-run)"
  exit 0
fi
BENCH_DISPLAY=20 bash bench/window.sh --smoke
