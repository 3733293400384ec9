#!/usr/bin/env bash
# shellcheck disable=SC2317  # the parts below are called by run_parts
# The whole program under AddressSanitizer and UndefinedBehaviorSanitizer (g++), in a
# build directory of its own (Ninja, incremental): the window, the bridge, single
# instance, the dialogs, the web-process helper, tovarelle-pipe and the native tests. Run
# against it side by side (the longest first, as many at once as there are cores but at
# least three), each window on a display of its own:
#  1. the native tests (ctest);
#  2. the window's tests (tests/shell);
#  3. the page's flows in Chromium against its tovarelle-pipe (web/e2e/run.mjs);
#  4. the window's checks of the page: the window, the CSV import and the look, and
#     beside them the keyboard's and what a screen reader receives.
# Any sanitizer report of any of their processes fails, leaks included: every report goes
# to a file of its own and is printed at the end, after what failed in each part. Leaks inside the desktop's libraries
# are suppressed by the list in tests/support/lsan.supp; the program's own are not.
#
# WebKit's web process, which is not instrumented, loads the helper, which is: the
# program is started with the sanitizers' runtime preloaded ($ASAN_DIR/tovarelle-preloaded),
# so that the web process WebKit starts from it has the runtime first, as the helper
# needs.
set -euo pipefail
source "$(dirname "$0")/../window-checks.sh"
cd "$TOVARELLE_ROOT"
ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}

configure_once "$ASAN_DIR" "${TOVARELLE_SANITIZER_FLAGS[@]}" -DTOVARELLE_ASAN=ON -DTOVARELLE_BUILD_BENCH=OFF
cmake --build "$ASAN_DIR"

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
REPORTS=$SCRATCH/reports
mkdir -p "$REPORTS"

# Mesa's software driver too: the program's GL probe loads and unloads it, and the leak
# check could then neither name nor suppress what it kept. Loaded from the start, it stays.
preload=$(g++ -print-file-name=libasan.so)
driver=/usr/lib/$(g++ -print-multiarch)/dri/swrast_dri.so
[[ -f $driver ]] && preload+=:$driver
wrapper=$PWD/$ASAN_DIR/tovarelle-preloaded
cat >"$wrapper" <<EOF
#!/bin/sh
# The sanitizer build of the program, with the sanitizers' runtime preloaded into the
# processes it starts (WebKit's web process loads the instrumented helper).
LD_PRELOAD=$preload\${LD_PRELOAD:+:\$LD_PRELOAD} exec "\$(dirname "\$0")/tovarelle" "\$@"
EOF
chmod 755 "$wrapper"

# A small quarantine keeps freed memory checked for a while without the window's processes
# growing by gigabytes.
export ASAN_OPTIONS="log_path=$REPORTS/report:detect_leaks=1:quarantine_size_mb=64:detect_stack_use_after_return=0:allocator_may_return_null=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$REPORTS/report:print_stacktrace=1:halt_on_error=1"
use_symbolizer
export BUILD_DIR=$ASAN_DIR TOVARELLE_BIN=$wrapper TOVARELLE_TEST_OUT=$PWD/$ASAN_DIR/shell-tests

# A few native tests at a time: the window checks beside them wait for the page and its
# keys, and a machine kept busy by every core's test would make them wait in vain.
native() {
  ctest --test-dir "$ASAN_DIR" --output-on-failure -j"$((($(nproc) + 2) / 3))"
}
shell_tests() {
  on_display 50 node --test --test-concurrency=1 tests/shell/*.test.mjs
}
flows() {
  (cd web && node e2e/run.mjs)
}

# The longest first, as many at once as there are cores but never fewer than three:
# the parts that drive a window leave a core idle much of the time.
window_row_parts 60
status=0
run_parts "$(parts_at_once 3)" "$SCRATCH/parts" native=native shell=shell_tests "${WINDOW_PARTS[@]}" \
  flows=flows || status=1

reports=("$REPORTS"/report.*)
if [[ -e ${reports[0]} ]]; then
  status=1
  echo "== asan: ${#reports[@]} sanitizer reports"
  for r in "${reports[@]}"; do
    echo "-- $(basename "$r")"
    head -80 "$r"
  done
fi
[[ -n ${KEEP_REPORTS:-} ]] && rm -rf "$KEEP_REPORTS" && cp -r "$SCRATCH" "$KEEP_REPORTS"
exit "$status"
