#!/usr/bin/env bash
# Hardening checks of the native side, each in a build directory of its own (Ninja,
# incremental):
#  1. the native tests built with ThreadSanitizer (g++), the multi-threaded stress test of
#     the dispatcher among them; any race report fails;
#  2. the fuzz targets in fuzz/ (libFuzzer, clang, with AddressSanitizer and
#     UndefinedBehaviorSanitizer), each for FUZZ_SECONDS from its seed corpus in
#     fuzz/corpus/<target>, as many at once as there are cores, with inputs of up to 40 KB
#     (long enough to nest a value some 20,000 levels deep); any crash, hang (an input
#     running over 30 s: a few key derivations on a busy machine take a while), leak or
#     sanitizer report fails. The inputs found on the way go to
#     a scratch directory: the committed corpus stays as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
TSAN_DIR=${TSAN_BUILD_DIR:-build-tsan}
FUZZ_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-45}
JOBS=$(nproc)
export LANG=en_US.UTF-8 NO_COLOR=1

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# ---- ThreadSanitizer ----------------------------------------------------------------------
if [[ ! -f $TSAN_DIR/build.ninja ]]; then
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVARELLE_TSAN=ON \
    -DTOVARELLE_BUILD_SHELL=OFF -DTOVARELLE_BUILD_BENCH=OFF
fi
cmake --build "$TSAN_DIR"
echo "== ThreadSanitizer: native tests"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan.supp" \
  ctest --test-dir "$TSAN_DIR" --output-on-failure -j"$JOBS"

# ---- fuzzing ------------------------------------------------------------------------------
if [[ ! -f $FUZZ_DIR/build.ninja ]]; then
  cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DTOVARELLE_FUZZ=ON \
    -DTOVARELLE_BUILD_SHELL=OFF -DTOVARELLE_BUILD_TESTS=OFF -DTOVARELLE_BUILD_BENCH=OFF
fi
cmake --build "$FUZZ_DIR"

# A small quarantine: freed memory is still checked for a while, but reused soon enough
# that the targets don't spend their time in page faults.
export ASAN_OPTIONS="quarantine_size_mb=16:detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
fi
# The dispatcher target keeps its workspace here; a memory file system spares it the
# commits' waits for the disk.
FUZZ_TMP=$SCRATCH
[[ -d /dev/shm && -w /dev/shm ]] && FUZZ_TMP=$(mktemp -d /dev/shm/tovarelle-fuzz-XXXXXX)
trap 'rm -rf "$SCRATCH" "$FUZZ_TMP"' EXIT

fuzz_one() {  # target: runs it, answers its exit status; its output is in $SCRATCH/<t>.log
  local t=$1 out=$SCRATCH/$1
  mkdir -p "$out/corpus" "$out/artifacts"
  TMPDIR=$FUZZ_TMP "$FUZZ_DIR/fuzz/fuzz_$t" "$out/corpus" "fuzz/corpus/$t" \
    -max_total_time="$FUZZ_SECONDS" -max_len=40960 -timeout=30 -rss_limit_mb=2048 \
    -entropic_scale_per_exec_time=1 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/" >"$SCRATCH/$t.log" 2>&1
}

targets=()
for f in fuzz/fuzz_*.cpp; do
  t=${f#fuzz/fuzz_}
  targets+=("${t%.cpp}")
done
echo "== fuzzing ${targets[*]}: ${FUZZ_SECONDS} s each, $JOBS at a time"
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= JOBS)); do wait -n || true; done
  (
    rc=0
    fuzz_one "$t" || rc=$?
    echo "$rc" >"$SCRATCH/$t.rc"
  ) &
done
wait
failed=()
for t in "${targets[@]}"; do
  if [[ $(cat "$SCRATCH/$t.rc") == 0 ]]; then
    echo "fuzz_$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$SCRATCH/$t.log" | tail -1)"
  else
    failed+=("$t")
  fi
done
for t in "${failed[@]}"; do
  echo "== fuzz_$t FAILED; the end of its output:"
  tail -60 "$SCRATCH/$t.log"
  for a in "$SCRATCH/$t/artifacts/"*; do
    [[ -e $a ]] || continue
    echo "-- input $(basename "$a") (base64):"
    base64 -w 100 "$a" | head -40
  done
done
((${#failed[@]} == 0))
