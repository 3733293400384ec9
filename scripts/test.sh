#!/usr/bin/env bash
# Sets up, builds and runs every test: native tests, page tests, end-to-end tests, the
# sanitizer builds, the install. Ends with a table of the stages, each with its status
# and time, after what failed in each failed stage.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/setup.sh test
source scripts/lib/stages.sh
export BUILD_DIR=${BUILD_DIR:-build}
setup_seconds=$((SECONDS - started))

# Nothing of the tests may touch the user's own data or profile.
TEST_HOME=$(mktemp -d)
trap 'rm -rf "$TEST_HOME"' EXIT
export XDG_DATA_HOME=$TEST_HOME/data XDG_CONFIG_HOME=$TEST_HOME/config \
  XDG_CACHE_HOME=$TEST_HOME/cache XDG_RUNTIME_DIR=$TEST_HOME/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The stages, in order: a name, its script, and whether it runs alone or beside the
# stages next to it that run beside others too (those start together). No test judges
# time, so a stage may share the machine; the ones alone keep every core busy by
# themselves. Each stage's windows take displays from the run's base plus offsets of its
# own (scripts/lib/stages.sh), so stages side by side never take the same one.
#
# The window's tests, its checks and the page's flows in Chromium run once, in the
# sanitizer stage, against the instrumented build of the same sources (the web process
# is WebKit's own, uninstrumented): a second run against the plain build would check
# nothing more. The plain build is the one the install and the window benchmark start.
# `shell` runs them against the plain build alone, for a look by hand:
# bash scripts/test.d/shell.sh, and window_checks (scripts/window-checks.sh).
STAGES=(
  "native        scripts/test.d/native.sh        alone"
  "asan          scripts/test.d/asan.sh          beside"
  "install       scripts/test.d/install.sh       beside"
  "window-bench  scripts/test.d/window-bench.sh  beside"
  "web           scripts/test.d/web.sh           beside"
  "harden        scripts/test.d/harden.sh        alone"
)

logs=$TEST_HOME/stages
ran=()
run_group() {  # name=script...
  (($#)) || return 0
  run_parts "$#" "$logs" "$@" || true
  local part
  for part in "$@"; do ran+=("${part%%=*}"); done
}
group=()
for line in "${STAGES[@]}"; do
  read -r name script how <<<"$line"
  if [[ $how == beside ]]; then
    group+=("$name=$script")
    continue
  fi
  run_group "${group[@]}"
  group=()
  run_group "$name=$script"
done
run_group "${group[@]}"

status=0
for name in "${ran[@]}"; do [[ $(cat "$logs/$name.rc") == 0 ]] || status=1; done
if ((status)); then
  echo
  echo "== what failed, stage by stage"
  for name in "${ran[@]}"; do
    [[ $(cat "$logs/$name.rc") == 0 ]] && continue
    echo "-- $name"
    failures_of "$logs/$name.log"
  done
  echo "== end of what failed"
fi
echo
printf '| %-13s | %-7s | %7s |\n' stage status time "-------------" "-------" "-------"
printf '| %-13s | %-7s | %5s s |\n' "set-up, build" passed "$setup_seconds"
for name in "${ran[@]}"; do
  rc=$(cat "$logs/$name.rc")
  printf '| %-13s | %-7s | %5s s |\n' "$name" "$([[ $rc == 0 ]] && echo passed || echo "FAILED")" \
    "$(cat "$logs/$name.time")"
done
printf '| %-13s | %-7s | %5s s |\n' "the whole run" "$( ((status)) && echo FAILED || echo passed)" "$((SECONDS - started))"
exit "$status"
