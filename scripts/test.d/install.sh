#!/usr/bin/env bash
# The install for one user and the Debian package, from the tests' build directory (its
# RelWithDebInfo program, stripped on install, as scripts/install.sh does with its Release
# one):
#  - scripts/install.sh into two prefixes at once: a temporary one that already holds other
#    files and a user's data, and the default ~/.local of a user of its own (a fresh home,
#    which afterwards holds only what was installed); a reinstall over an install whose
#    list names a file only an older release installed; the desktop entry and metainfo
#    validated, the installed program started under Xvfb; --uninstall of each prefix with
#    no build directory left, after which each is as it was; a PREFIX the desktop entry
#    could not name refused;
#  - `cpack -G DEB`: the package declares its runtime packages, passes lintian with no
#    error (but the placeholder maintainer address) and hardening-check on the program and
#    its helper, and, unpacked, starts.
set -euo pipefail
source "$(dirname "$0")/../lib/stages.sh"
cd "$TOVARELLE_ROOT"
BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
if [[ ! -x $BUILD_DIR/tovarelle ]]; then
  echo "install tests: $BUILD_DIR/tovarelle is not built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "✗ FAIL  $*" >&2; exit 1; }
pass() { echo "✓ pass  $*"; }
app_id=com.tovarelle.desktop
expected=(
  "bin/tovarelle" "lib/tovarelle/web-extension/libtovarelle-web.so"
  "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/32x32/apps/$app_id.png" "share/icons/hicolor/128x128/apps/$app_id.png"
  "share/icons/hicolor/256x256/apps/$app_id.png" "share/icons/hicolor/scalable/apps/$app_id.svg"
  "share/doc/tovarelle/copyright" "share/man/man1/tovarelle.1.gz"
)
# What the install keeps of itself, beside the files it lists.
records=("lib/tovarelle/installed-files.txt" "lib/tovarelle/installed-dirs.txt")

home=$work/home      # a user of the tests' own, installing to the default ~/.local
prefix=$work/prefix  # another prefix, which holds other programs and a user's data
mkdir -p "$home" "$prefix/bin" "$prefix/share/applications" \
  "$prefix/share/com.tovarelle.desktop/accounts/0123456789abcdef"
echo other >"$prefix/bin/other-program"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other-program\n' >"$prefix/share/applications/other.desktop"
echo '{"secret":true}' >"$prefix/share/com.tovarelle.desktop/accounts/0123456789abcdef/vault.json"
snapshot() { (cd "$1" && find . -printf '%y %m %p\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(snapshot "$prefix")
home_before=$(snapshot "$home")

run_install() {  # name, then install.sh's arguments; the environment decides the rest
  local name=$1; shift
  HOME=$home BUILD_DIR=${BUILD:-$BUILD_DIR} bash scripts/install.sh "$@" >"$work/$name.log" 2>&1
}
installed_list() { cat "$1/${records[0]}"; }

# ---- two installs, one into another prefix and one into the home ----------------------------
PREFIX=$prefix run_install install || { cat "$work/install.log"; fail "scripts/install.sh"; }
run_install home || { cat "$work/home.log"; fail "scripts/install.sh into ~/.local"; }
for p in "$prefix" "$home/.local"; do
  for f in "${expected[@]}" "${records[@]}"; do [[ -f $p/$f ]] || fail "installed in $p: $f is missing"; done
  diff <(installed_list "$p") <(printf "$p/%s\n" "${expected[@]}" | sort) ||
    fail "the installed-files list of $p"
done
diff <(cd "$home" && find . -type f | sort) \
  <(printf './.local/%s\n' "${expected[@]}" "${records[@]}" | sort) ||
  fail "the home holds more than the install (or less)"
pass "scripts/install.sh into two prefixes: each lists exactly its files, one a line; the home holds only them"

entry=$prefix/share/applications/$app_id.desktop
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
# The copyright file: the compiled-in SQLCipher's notice, and every package the page
# depends on at run time (each is bundled), found by the page's build.
copyright=$prefix/share/doc/tovarelle/copyright
grep -q "^ Copyright (c) 2008-2024, ZETETIC LLC" "$copyright" || fail "the copyright file lacks SQLCipher's notice"
for pkg in $(node -p 'Object.keys(require("./web/package.json").dependencies).join(" ")') tailwindcss; do
  grep -q "^Files: web/node_modules/$pkg/\*" "$copyright" || fail "the copyright file lacks $pkg"
done
echo "installed size: $(du -sk --apparent-size "${expected[@]/#/$prefix/}" | awk '{s+=$1} END {print s}') KiB"
pass "the entry, icons and metainfo"

started() {  # bin entry: the program starts under Xvfb to its first screen
  TOVARELLE_BIN=$1 TOVARELLE_DESKTOP_ENTRY=$2 on_display 10 node --test tests/install/started.test.mjs
}
started "$prefix/bin/tovarelle" "$entry"

# ---- a reinstall over a list that names a file only an older release installed --------------
old=$prefix/lib/tovarelle/web-extension/libtovarelle-old.so
echo old >"$old"
printf '%s' "$old" >>"$prefix/${records[0]}"  # no final line break, as CMake writes its lists
PREFIX=$prefix run_install reinstall || { cat "$work/reinstall.log"; fail "the reinstall"; }
diff <(installed_list "$prefix") <(printf "$prefix/%s\n" "${expected[@]}" "${old#"$prefix/"}" | sort) ||
  fail "the installed-files list after the reinstall"
pass "a reinstall keeps one path a line, the older release's file among them"

# ---- uninstalls, with no build directory ----------------------------------------------------
export BUILD=$work/no-build-directory
PREFIX=$prefix run_install uninstall --uninstall || { cat "$work/uninstall.log"; fail "--uninstall"; }
[[ $(snapshot "$prefix") == "$before" ]] ||
  { diff <(echo "$before") <(snapshot "$prefix") || true; fail "the prefix after --uninstall"; }
run_install home-uninstall --uninstall || { cat "$work/home-uninstall.log"; fail "--uninstall from ~/.local"; }
[[ $(snapshot "$home") == "$home_before" ]] ||
  { diff <(echo "$home_before") <(snapshot "$home") || true; fail "the home after --uninstall"; }
pass "--uninstall of each prefix without a build directory leaves it as it was, the data in it included"

status=0
PREFIX=$prefix run_install again --uninstall || status=$?
[[ $status -eq 1 ]] && grep -q "nothing to remove" "$work/again.log" ||
  { cat "$work/again.log"; fail "a second --uninstall answered $status"; }
status=0
PREFIX=$work/100%/prefix run_install percent || status=$?
[[ $status -eq 2 && ! -e $work/100% ]] && grep -q "PREFIX must not contain '%'" "$work/percent.log" ||
  { cat "$work/percent.log"; fail "a PREFIX with % answered $status"; }
pass "a second --uninstall has nothing to remove; a PREFIX with % is refused before anything is made"
unset BUILD

# ---- the Debian package ---------------------------------------------------------------------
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

# The maintainer address (in the package and its changelog) is a placeholder until the
# project has a public one. What lintian says besides is shown: one warning remains,
# initial-upload-closes-no-bugs, which asks a package's first upload to Debian to close
# its request bug, and this package is not uploaded there.
lintian --fail-on error --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog \
  --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian"; }
cat "$work/lintian.log"
pass "lintian: no error"

# The packaged program and helper as hardening-check sees them. Three of its lines can't
# say yes here; what they stand for is checked in the build itself instead:
#  - stack clash protection: it knows only the probes of a stack allocation of variable
#    size, and the program makes none (its probes are those of large fixed frames);
#  - control flow integrity: it reads the executable's mark, which the linker gives only
#    when every object linked in has it, and Debian 12's C start files don't;
#  - the helper's fortified functions: its only copies are std::string's, of sizes no
#    compiler knows, so there is nothing a checked variant could check.
# The build's own (unstripped) program and helper: every compile unit of ours and of
# SQLCipher with the three code-generation flags (as recorded in its debug information),
# and every compile command with _FORTIFY_SOURCE.
answers=(": yes" "^ Stack clash protection: unknown, no -fstack-clash-protection instructions found$"
  "^ Control flow integrity: no, not found!$")
for f in usr/bin/tovarelle usr/lib/tovarelle/web-extension/libtovarelle-web.so; do
  accepted=("${answers[@]}")
  [[ $f == *.so ]] && accepted+=("^ Fortify Source functions: no, only unprotected functions found!$"
    "^ Position Independent Executable: no, regular shared library (ignored)$")
  hardening-check "$work/unpacked/$f" >"$work/hardening.log" 2>"$work/hardening.err" || true
  if tail -n +2 "$work/hardening.log" | grep -v "${accepted[@]/#/-e}"; then
    cat "$work/hardening.log" "$work/hardening.err"
    fail "hardening-check $f"
  fi
done
for f in "$BUILD_DIR/tovarelle" "$BUILD_DIR/web-extension/libtovarelle-web.so"; do
  units=$(readelf --debug-dump=info --dwarf-depth=1 "$f" | awk -v src="$PWD/" '
    /DW_AT_producer/ { producer = $0 }
    /DW_AT_name/ && index($NF, src) == 1 {
      n++
      if (producer !~ /-fstack-protector-strong/ || producer !~ /-fstack-clash-protection/ ||
          producer !~ /-fcf-protection/) { print "not hardened: " $NF > "/dev/stderr"; bad++ }
    }
    END { print n; exit (bad > 0 || n == 0) }') || fail "the compile units of $f"
  echo "$(basename "$f"): $units compile units of ours and SQLCipher's, each hardened"
done
node -e '
  const all = require(process.argv[1]);
  const bare = all.filter((c) => !/ -D_FORTIFY_SOURCE=[23] /.test(c.command)).map((c) => c.file);
  if (bare.length) { console.error("compiled without _FORTIFY_SOURCE:", bare.join(" ")); process.exit(1); }
  console.log(`${all.length} compile commands with _FORTIFY_SOURCE`);' "$BUILD_DIR/compile_commands.json" ||
  fail "_FORTIFY_SOURCE"
pass "hardening-check: the program and its helper"
started "$work/unpacked/usr/bin/tovarelle" "$work/unpacked/usr/share/applications/$app_id.desktop"
