#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then builds. Idempotent: when everything
# is present it only checks and runs an incremental build.
#   scripts/setup.sh run    what building and running the program needs; builds the
#                           program only (BUILD_TARGETS: other targets; `all`: every one
#                           the build directory has)
#   scripts/setup.sh test   (the default) that and every test tool; builds every target
set -euo pipefail
cd "$(dirname "$0")/.."
MODE=${1:-test}
[[ $MODE == run || $MODE == test ]] || { echo "setup.sh: run or test, not $MODE" >&2; exit 2; }

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libssl-dev libsodium-dev libargon2-dev libicu-dev nlohmann-json3-dev libbrotli-dev libasio-dev
  libgtk-3-dev libepoxy-dev libwebkit2gtk-4.1-dev
  # The page's build (web/) and the pinned SQLCipher sources.
  nodejs npm
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev dbus-daemon
  # The fuzz targets' libFuzzer; clang 14 and 15 can't compile libstdc++'s <expected>.
  clang-16 libclang-rt-16-dev
  webkit2gtk-driver xvfb xauth xdotool x11-utils
  # What the program asks of the kernel, counted by the window tests (strace -c).
  strace
  # The window tests' desktop settings (light and dark) on the test display.
  xsettingsd
  # The accessibility bus and its Python client (what a screen reader receives from the window),
  # the window tests' stand-in screensaver, and GDK's bindings for reading the screen (pop-overs
  # GTK draws outside the page).
  at-spi2-core python3-pyatspi python3-dbus python3-gi gir1.2-gtk-3.0
  # The install's checks: the desktop entry, the metainfo, the Debian package's dependencies,
  # the package as Debian judges it (lintian) and its hardening (devscripts' hardening-check).
  desktop-file-utils appstream dpkg-dev file lintian devscripts
  chromium
)
packages=("${RUN_PACKAGES[@]}")
[[ $MODE == test ]] && packages+=("${TEST_PACKAGES[@]}")

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Node may come from elsewhere than Debian (a newer build on PATH): keep it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]:-}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

npm_install() {  # dir: runs npm ci only when package-lock.json changed since the last one
  local dir=$1 stamp=$1/node_modules/.tovarelle-lock.sha
  [[ -f $dir/package-lock.json ]] || return 0
  local sum; sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$sum" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts)
    echo "$sum" >"$stamp"
  fi
}
npm_install .
npm_install web

# BUILD_TYPE and CMAKE_ARGS apply when the build directory is first configured; the run's
# leaves out the tests and the benchmarks.
if [[ $MODE == run ]]; then
  BUILD_DIR=${BUILD_DIR:-build-release}
  BUILD_TYPE=${BUILD_TYPE:-Release}
  CMAKE_ARGS="-DTOVARELLE_BUILD_TESTS=OFF -DTOVARELLE_BUILD_BENCH=OFF ${CMAKE_ARGS:-}"
else
  BUILD_DIR=${BUILD_DIR:-build}
fi
if [[ ! -f $BUILD_DIR/build.ninja ]]; then
  read -r -a cmake_args <<<"${CMAKE_ARGS:-}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "${cmake_args[@]}"
fi
# The program with its page and the helper WebKit loads into the page's process.
read -r -a targets <<<"${BUILD_TARGETS:-$([[ $MODE == run ]] && echo tovarelle || echo all)}"
cmake --build "$BUILD_DIR" --target "${targets[@]}"
