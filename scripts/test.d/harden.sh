#!/usr/bin/env bash
# Hardening checks of the native side, each in a build directory of its own (Ninja,
# incremental):
#  1. the native tests built with ThreadSanitizer (g++), the multi-threaded stress test of
#     the dispatcher among them; any race report fails;
#  2. the fuzz targets in fuzz/ (libFuzzer, clang, with AddressSanitizer and
#     UndefinedBehaviorSanitizer), each for FUZZ_SECONDS from its seed corpus in
#     fuzz/corpus/<target>, as many at once as there are cores (by default each target
#     gets 45 s on a machine that runs them all at once, its share of that on a smaller
#     one, and never less than 15 s), with inputs of up to 40 KB
#     (long enough to nest a value some 20,000 levels deep); any crash, hang (an input
#     running over 30 s: a few key derivations on a busy machine take a while), leak or
#     sanitizer report fails. The inputs found on the way go to
#     a scratch directory: the committed corpus stays as it is.
set -euo pipefail
source "$(dirname "$0")/../lib/stages.sh"
cd "$TOVARELLE_ROOT"
TSAN_DIR=${TSAN_BUILD_DIR:-build-tsan}
FUZZ_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=$(nproc)

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# ---- ThreadSanitizer ----------------------------------------------------------------------
configure_once "$TSAN_DIR" "${TOVARELLE_SANITIZER_FLAGS[@]}" -DTOVARELLE_TSAN=ON \
  -DTOVARELLE_BUILD_SHELL=OFF -DTOVARELLE_BUILD_BENCH=OFF
cmake --build "$TSAN_DIR"
echo "== ThreadSanitizer: native tests"
# A failure here still lets the fuzzing run: the stage reports both.
# Left out: the search of the pipe's whole memory for secrets, a check of what memory holds,
# not of threads: it reads every writable mapping, ThreadSanitizer's own among them, again
# and again (past ctest's five minutes here); the plain and AddressSanitizer builds run it.
status=0
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan.supp" \
  ctest --test-dir "$TSAN_DIR" --output-on-failure -j"$JOBS" -E '^PipeMemory\.' || status=1

# ---- fuzzing ------------------------------------------------------------------------------
configure_once "$FUZZ_DIR" "${TOVARELLE_SANITIZER_FLAGS[@]}" \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DTOVARELLE_FUZZ=ON \
  -DTOVARELLE_BUILD_SHELL=OFF -DTOVARELLE_BUILD_TESTS=OFF -DTOVARELLE_BUILD_BENCH=OFF
cmake --build "$FUZZ_DIR"

# A small quarantine: freed memory is still checked for a while, but reused soon enough
# that the targets don't spend their time in page faults.
export ASAN_OPTIONS="quarantine_size_mb=16:detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
use_symbolizer
# The dispatcher target keeps its workspace here; a memory file system spares it the
# commits' waits for the disk.
FUZZ_TMP=$SCRATCH
[[ -d /dev/shm && -w /dev/shm ]] && FUZZ_TMP=$(mktemp -d /dev/shm/tovarelle-fuzz-XXXXXX)
trap 'rm -rf "$SCRATCH" "$FUZZ_TMP"' EXIT

# shellcheck disable=SC2317  # called by run_parts
fuzz_one() {  # target: runs it; libFuzzer's output goes to the part's log
  local t=$1 out=$SCRATCH/$1
  mkdir -p "$out/corpus" "$out/artifacts"
  TMPDIR=$FUZZ_TMP "$FUZZ_DIR/fuzz/fuzz_$t" "$out/corpus" "fuzz/corpus/$t" \
    -max_total_time="$FUZZ_SECONDS" -max_len=40960 -timeout=30 -rss_limit_mb=2048 \
    -entropic_scale_per_exec_time=1 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/"
}

targets=()
parts=()
for f in fuzz/fuzz_*.cpp; do
  t=${f#fuzz/fuzz_}
  t=${t%.cpp}
  targets+=("$t")
  parts+=("fuzz_$t=fuzz_one $t")
done
if [[ -z ${FUZZ_SECONDS:-} ]]; then
  FUZZ_SECONDS=$((45 * JOBS / ${#targets[@]}))
  ((FUZZ_SECONDS > 45)) && FUZZ_SECONDS=45
  ((FUZZ_SECONDS < 15)) && FUZZ_SECONDS=15
fi
echo "== fuzzing ${targets[*]}: ${FUZZ_SECONDS} s each, $JOBS at a time"
RUN_PARTS_SHOW=failed run_parts "$JOBS" "$SCRATCH/logs" "${parts[@]}" || status=1
for t in "${targets[@]}"; do
  log=$SCRATCH/logs/fuzz_$t.log
  if [[ $(cat "$SCRATCH/logs/fuzz_$t.rc") == 0 ]]; then
    echo "fuzz_$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
    continue
  fi
  for a in "$SCRATCH/$t/artifacts/"*; do
    [[ -e $a ]] || continue
    echo "-- fuzz_$t: input $(basename "$a") (base64):"
    base64 -w 100 "$a" | head -40
  done
done
exit "$status"
