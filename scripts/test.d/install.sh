#!/usr/bin/env bash
# The install for one user and the Debian package, from the tests' build directory (its
# RelWithDebInfo program, stripped on install, as scripts/install.sh does with its Release
# one): scripts/install.sh into a temporary prefix that already holds other files and a
# user's data, the desktop entry and metainfo validated, the installed program started
# under Xvfb, then --uninstall, after which the prefix is as it was. `cpack -G DEB`: the
# package declares its runtime packages and, unpacked, starts.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
export LANG=en_US.UTF-8 NO_COLOR=1
if [[ ! -x $BUILD_DIR/tovarelle ]]; then
  echo "install tests: $BUILD_DIR/tovarelle is not built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "✗ FAIL  $*" >&2; exit 1; }
pass() { echo "✓ pass  $*"; }

prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/applications" "$prefix/share/com.tovarelle.desktop/accounts/0123456789abcdef"
echo other >"$prefix/bin/other-program"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other-program\n' >"$prefix/share/applications/other.desktop"
echo '{"secret":true}' >"$prefix/share/com.tovarelle.desktop/accounts/0123456789abcdef/vault.json"
snapshot() { (cd "$prefix" && find . -printf '%y %m %p\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(snapshot)

BUILD_DIR=$BUILD_DIR PREFIX=$prefix bash scripts/install.sh >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "scripts/install.sh"; }
app_id=com.tovarelle.desktop
entry=$prefix/share/applications/$app_id.desktop
expected=(
  "bin/tovarelle" "lib/tovarelle/web-extension/libtovarelle-web.so"
  "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/32x32/apps/$app_id.png" "share/icons/hicolor/128x128/apps/$app_id.png"
  "share/icons/hicolor/256x256/apps/$app_id.png" "share/icons/hicolor/scalable/apps/$app_id.svg"
)
for f in "${expected[@]}"; do [[ -f $prefix/$f ]] || fail "installed: $f is missing"; done
[[ $(wc -l <"$BUILD_DIR/installed-files.txt") -eq ${#expected[@]} ]] ||
  fail "installed files: $(cat "$BUILD_DIR/installed-files.txt")"
for size in 32 128 256; do
  file "$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png" | grep -q "PNG image data, $size x $size" ||
    fail "icon ${size}x$size"
done
for f in bin/tovarelle lib/tovarelle/web-extension/libtovarelle-web.so; do
  file "$prefix/$f" | grep -q ", stripped" || fail "$f is not stripped"
done
grep -qx "Exec=\"$prefix/bin/tovarelle\"" "$entry" || fail "Exec of the entry: $(grep ^Exec= "$entry")"
desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
echo "installed size: $(du -sk --apparent-size "${expected[@]/#/$prefix/}" | awk '{s+=$1} END {print s}') KiB"
pass "scripts/install.sh installs the program, its entry, icons and metainfo"

started() {  # bin entry: the program starts under Xvfb to its first screen
  TOVARELLE_BIN=$1 TOVARELLE_DESKTOP_ENTRY=$2 xvfb-run -a -s "-screen 0 1600x1000x24" \
    node --test tests/install/started.test.mjs
}
started "$prefix/bin/tovarelle" "$entry"

BUILD_DIR=$BUILD_DIR PREFIX=$prefix bash scripts/install.sh --uninstall
[[ $(snapshot) == "$before" ]] || { diff <(echo "$before") <(snapshot) || true; fail "the prefix after --uninstall"; }
pass "scripts/install.sh --uninstall leaves the prefix as it was, the data in it included"

(cd "$BUILD_DIR" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for pkg in libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libargon2-1; do
  [[ $depends == *"$pkg"* ]] || fail "the package's Depends lack $pkg: $depends"
done
dpkg-deb -x "$deb" "$work/unpacked"
grep -qx 'Exec="/usr/bin/tovarelle"' "$work/unpacked/usr/share/applications/$app_id.desktop" ||
  fail "the package's entry: $(grep ^Exec= "$work/unpacked/usr/share/applications/$app_id.desktop")"
pass "cpack -G DEB: $(basename "$deb"), Depends: $depends"
started "$work/unpacked/usr/bin/tovarelle" "$work/unpacked/usr/share/applications/$app_id.desktop"
