#!/usr/bin/env bash
# The whole program under AddressSanitizer and UndefinedBehaviorSanitizer (g++), in a
# build directory of its own (Ninja, incremental): the window, the bridge, single
# instance, the dialogs, the web-process helper, tovarelle-pipe and the native tests. Run
# against it, all at once, each window on a display of its own:
#  1. the native tests (ctest);
#  2. the window's tests (tests/shell);
#  3. the page's flows in Chromium against its tovarelle-pipe (web/e2e/run.mjs);
#  4. the window's checks of the page: the window, the CSV import and the look, and
#     beside them the keyboard's and what a screen reader receives.
# Any sanitizer report of any of their processes fails, leaks included: every report goes
# to a file of its own and is printed at the end. Leaks inside the desktop's libraries
# are suppressed by the list in tests/support/lsan.supp; the program's own are not.
#
# WebKit's web process, which is not instrumented, loads the helper, which is: the
# program is started with the sanitizers' runtime preloaded ($ASAN_DIR/tovarelle-preloaded),
# so that the web process WebKit starts from it has the runtime first, as the helper
# needs.
set -euo pipefail
cd "$(dirname "$0")/../.."
ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
export LANG=en_US.UTF-8 NO_COLOR=1

if [[ ! -f $ASAN_DIR/build.ninja ]]; then
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVARELLE_ASAN=ON \
    -DTOVARELLE_BUILD_BENCH=OFF
fi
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
if symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
fi
export BUILD_DIR=$ASAN_DIR TOVARELLE_BIN=$wrapper TOVARELLE_TEST_OUT=$PWD/$ASAN_DIR/shell-tests

# Each part's displays are numbered from a start of its own, so that two parts starting at
# once never take the same one.
display() {  # first number, command...
  local first=$1
  shift
  xvfb-run -a -n "$first" -s "-screen 0 1600x1000x24" "$@"
}
part() {  # name, command...: runs it, its output in $SCRATCH/<name>.log, status in .rc
  local name=$1
  shift
  local started=$SECONDS rc=0
  "$@" >"$SCRATCH/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$SCRATCH/$name.rc"
  echo "== asan: $name: status $rc in $((SECONDS - started)) s"
}
# A few at a time: the window checks beside them wait for the page and its keys, and a
# machine kept busy by every core's test would make them wait in vain.
native() {
  ctest --test-dir "$ASAN_DIR" --output-on-failure -j"$(((($(nproc) + 2) / 3)))"
}
shell_tests() {
  display 140 node --test --test-concurrency=1 tests/shell/*.test.mjs
}
flows() {
  (cd web && node e2e/run.mjs)
}
source scripts/window-checks.sh

echo "== asan: native tests, window tests, Chromium flows and window checks at once"
part native native &
part shell shell_tests &
part flows flows &
part window window_checks 160 window window-csv window-look &
part keyboard window_checks 180 window-keyboard window-atspi &
wait

failed=0
for name in native shell flows window keyboard; do
  if [[ $(cat "$SCRATCH/$name.rc") != 0 ]]; then
    failed=1
    echo "== asan: $name FAILED; the end of its output:"
    tail -150 "$SCRATCH/$name.log"
  fi
done
reports=("$REPORTS"/report.*)
if [[ -e ${reports[0]} ]]; then
  failed=1
  echo "== asan: ${#reports[@]} sanitizer reports"
  for r in "${reports[@]}"; do
    echo "-- $(basename "$r")"
    head -80 "$r"
  done
fi
[[ -n ${KEEP_REPORTS:-} ]] && rm -rf "$KEEP_REPORTS" && cp -r "$SCRATCH" "$KEEP_REPORTS"
exit "$failed"
