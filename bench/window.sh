#!/usr/bin/env bash
# The real window's benchmark: builds the program, the floor helper and the bare window,
# then runs bench/window.mjs under Xvfb: a generated workspace (20,000 clients x 8 fields,
# 100,000 visits, 15,000 planned), the program driven through WebKitWebDriver, and one
# table of what the user does, each beside its floor from the same run.
#
#   bench/window.sh            the full run (a few minutes)
#   bench/window.sh --smoke    300 clients, one or two repetitions of each (under a
#                              minute); shows every step runs, judges no figure
#   bench/window.sh --clients N  a workspace of N clients (5 visits and 0.75 planned
#                              visits per client); the import brings in N rows
#
# The machine should be quiet: check `uptime` first; other work skews every figure.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/stages.sh"
cd "$TOVARELLE_ROOT"
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
if [[ ${TOVARELLE_BENCH_NO_BUILD:-} != 1 ]]; then
  cmake --build "$BUILD_DIR" --target tovarelle tovarelle-pipe tovarelle_window_floor \
    bare_window >/dev/null
fi
on_display "${BENCH_DISPLAY:-20}" node bench/window.mjs "$@"
