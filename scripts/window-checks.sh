# shellcheck shell=bash
# Sourced by the test stages that run the real window's checks (web/e2e/<check>.mjs), and
# by hand: `source scripts/window-checks.sh; window_checks 300 window-look`.
source "$(dirname "${BASH_SOURCE[0]}")/lib/stages.sh"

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
    (cd "$TOVARELLE_ROOT/web" && at_display "$first" "${bus[@]}" node "e2e/$check.mjs") || rc=1
  done
  return "$rc"
}

# The real window's checks, which judge no time, in rows side by side, each window on a
# display of its own: a row's name, its display offset, its checks one after the other.
#   window, window-csv: the sign-in screen, the clipboard, a CSV file chosen in the window.
#   window-csv-files: the CSV files LibreOffice wrote (e2e/csv-files/), imported and read back.
#   window-look: every page's look in light and dark, at 1280×820 and 960×640;
#     screenshots in $BUILD_DIR/web-tests/look/.
#   window-keyboard: every screen from the keyboard, with real X key events; pictures of
#     failed stops in $BUILD_DIR/web-tests/keyboard/.
#   window-atspi: what a screen reader receives, the window's tree on an accessibility
#     bus of its own; trees of failed checks in $BUILD_DIR/web-tests/atspi/.
WINDOW_ROWS=(
  "window   0 window window-csv window-csv-files window-look"
  "keyboard 10 window-keyboard window-atspi"
)
# Makes each row a part for run_parts, its displays numbered from the run's base plus
# `offset` plus its own: fills WINDOW_PARTS with name=function.
window_row_parts() {  # offset
  local row name offset checks
  WINDOW_PARTS=()
  for row in "${WINDOW_ROWS[@]}"; do
    read -r name offset checks <<<"$row"
    eval "row_$name() { window_checks $((TOVARELLE_DISPLAY_BASE + $1 + offset)) $checks; }"
    WINDOW_PARTS+=("$name=row_$name")
  done
}
