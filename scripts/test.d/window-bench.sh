#!/usr/bin/env bash
# The window benchmark in its small form (300 clients, one or two repetitions of each,
# under a minute): every step of bench/window.sh still runs against the real window. It
# judges no figure.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v xvfb-run >/dev/null; then
  echo "window bench: skipped (no xvfb-run)"
  exit 0
fi
bash bench/window.sh --smoke
