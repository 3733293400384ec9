# shellcheck shell=bash
# Sourced by scripts/test.sh and every stage in scripts/test.d/: the environment the tests
# run in and the helpers the stages share (the X displays, configuring a build directory
# once, the sanitizers' symbolizer, one runner of parts side by side, and what a failed
# part's output says failed).

TOVARELLE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export LANG=en_US.UTF-8 NO_COLOR=1

# Every window of a run is on a display of its own, numbered from this base plus the
# offset its stage or part asks for: another run on the same machine given another base
# (TOVARELLE_DISPLAY_BASE=500) never takes the same numbers.
export TOVARELLE_DISPLAY_BASE=${TOVARELLE_DISPLAY_BASE:-100}
TOVARELLE_SCREEN="-screen 0 1600x1000x24"

# Runs a command under Xvfb on the first free display from `first`.
at_display() {  # first display number, command...
  local first=$1
  shift
  xvfb-run -a -n "$first" -s "$TOVARELLE_SCREEN" "$@"
}
# The same from the run's base plus `offset`.
on_display() {  # offset, command...
  local offset=$1
  shift
  at_display "$((TOVARELLE_DISPLAY_BASE + offset))" "$@"
}

# Configures a build directory (Ninja) the first time only; later runs build incrementally
# with what it was configured with.
configure_once() {  # build directory, cmake arguments...
  local dir=$1
  shift
  [[ -f $dir/build.ninja ]] || cmake -S "$TOVARELLE_ROOT" -B "$dir" -G Ninja "$@"
}

# The sanitizer builds keep line tables only: their reports name file and line, and the
# compiler spends far less on what nothing reads.
# shellcheck disable=SC2034  # for the stages that source this
TOVARELLE_SANITIZER_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

use_symbolizer() {
  local symbolizer
  if symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer); then
    export ASAN_SYMBOLIZER_PATH=$symbolizer
  fi
}

# What a log says failed, whatever its length: TAP's `not ok` lines with their YAML
# diagnostics, ctest's list of failed tests, GoogleTest's failed cases and their failure
# lines, the window checks' and flows' failed rows, vitest's failed tests, sanitizer and
# fuzzer findings; but a runner's own summary, which repeats what came before it.
failures_of() {  # log file
  awk '
    function indent(line) { match(line, /^[[:space:]]*/); return RLENGTH }
    # The summary of a runner of parts repeats what they printed before it.
    /^== what failed, part by part$/ { summary = 1; next }
    /^== end of what failed$/ { summary = 0; next }
    summary { next }
    # TAP: a failed test and its diagnostics but the stack and the duration.
    /^[[:space:]]*not ok [0-9]+/ { print; intap = 1; inyaml = 0; next }
    intap && !inyaml && /^[[:space:]]*---[[:space:]]*$/ { inyaml = 1; base = indent($0); skip = 0; shown = 0; next }
    intap && inyaml && /^[[:space:]]*\.\.\.[[:space:]]*$/ && indent($0) == base { intap = 0; inyaml = 0; next }
    intap && inyaml {
      if (indent($0) == base) skip = ($0 ~ /^[[:space:]]*(stack|duration_ms|type):/)
      if (!skip && shown++ < 40) print "  " $0
      next
    }
    intap { intap = 0 }
    # ctest: the list it ends with.
    /^The following tests FAILED:/ { inctest = 1; print; next }
    inctest && /^[[:space:]]*$/ { inctest = 0; next }
    inctest { print; next }
    # GoogleTest: the failure lines and the failed cases.
    /: Failure$/ { print; getline; print "    " $0; next }
    /^\[  FAILED  \] [A-Za-z_]/ && !/ms\)$/ { print; next }
    # The window checks, the flows, the install checks.
    /✗ FAIL|✗ pending/ { print; next }
    # vitest.
    /^[[:space:]]*(FAIL|×) / { print; next }
    # Sanitizers and fuzzers.
    /^==[0-9]+==ERROR:|^SUMMARY: (Address|Undefined|Leak|Thread)Sanitizer|runtime error:|WARNING: ThreadSanitizer|^==[0-9]+== ERROR: libFuzzer|deadly signal|FAILED; the end/ { print; next }
  ' "$1"
}

# Runs parts side by side, at most `jobs` at once, in the order given (the longest first
# serves a small machine best). Each part is `name=command`: a script under the
# repository (run with bash) or a command or function of the caller's. Each part's output
# goes to <dir>/<name>.log and is shown whole once the part ends (RUN_PARTS_SHOW=failed:
# only a failed part's), then, once all have ended, a line each with its status and time,
# and what failed in each failed part. Answers 1 when any part failed.
run_parts() {  # jobs, log directory, name=command...
  local jobs=$1 dir=$2 part name
  shift 2
  mkdir -p "$dir"
  local names=()
  for part in "$@"; do
    name=${part%%=*}
    names+=("$name")
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    (
      local command=${part#*=} began=$SECONDS rc=0
      if [[ -f $TOVARELLE_ROOT/$command ]]; then
        bash "$TOVARELLE_ROOT/$command" >"$dir/$name.log" 2>&1 </dev/null || rc=$?
      else
        $command >"$dir/$name.log" 2>&1 </dev/null || rc=$?
      fi
      echo "$((SECONDS - began))" >"$dir/$name.time"
      echo "$rc" >"$dir/$name.rc"
      [[ ${RUN_PARTS_SHOW:-all} == failed && $rc == 0 ]] && exit 0
      # One part's whole output at a time, never two interleaved.
      {
        flock 9
        echo "==== $name (status $rc, $((SECONDS - began)) s)"
        cat "$dir/$name.log"
        echo "==== $name: end"
      } 9>"$dir/.print.lock"
    ) &
  done
  wait
  local failed=0 rc
  for name in "${names[@]}"; do
    rc=$(cat "$dir/$name.rc" 2>/dev/null || echo "?")
    printf '== %-16s %-7s %5s s\n' "$name" "$([[ $rc == 0 ]] && echo passed || echo FAILED)" \
      "$(cat "$dir/$name.time" 2>/dev/null || echo "?")"
    [[ $rc == 0 ]] || failed=1
  done
  ((failed)) || return 0
  echo "== what failed, part by part"
  for name in "${names[@]}"; do
    [[ $(cat "$dir/$name.rc" 2>/dev/null) == 0 ]] && continue
    echo "== $name FAILED:"
    failures_of "$dir/$name.log"
    echo "-- the last lines of $name's output:"
    tail -25 "$dir/$name.log"
  done
  echo "== end of what failed"
  return 1
}

# How many parts to run at once: the cores, but never fewer than `least` (parts that wait
# for windows leave a core idle much of the time).
parts_at_once() {  # least
  local n
  n=$(nproc)
  ((n < $1)) && n=$1
  echo "$n"
}
