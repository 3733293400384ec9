# Sourced by the test stages that run the real window's checks (web/e2e/<check>.mjs).

# Runs the checks one after the other, each window on an X display numbered from `first`
# (callers running rows at once start them apart, so that two never take the same one);
# fails when one of them fails.
window_checks() {  # first display number, checks...
  local first=$1 rc=0 check
  shift
  for check in "$@"; do
    echo "== $check"
    # The accessibility check reads the window's tree on a session bus of its own.
    local bus=()
    [[ $check == window-atspi ]] && bus=(dbus-run-session --)
    (cd "$(dirname "${BASH_SOURCE[0]}")/../web" &&
      xvfb-run -a -n "$first" -s "-screen 0 1600x1000x24" "${bus[@]}" node "e2e/$check.mjs") || rc=1
  done
  return "$rc"
}
