#!/usr/bin/env bash
# Installs Tovarelle for the current user: sets up (the distribution's packages need
# administrator rights, the install itself doesn't), builds Release in build-release and
# installs under ~/.local: bin/tovarelle, the desktop entry, the icons and the metainfo.
#   scripts/install.sh --uninstall   removes exactly what the install added; the data in
#                                    ~/.local/share/com.tovarelle.desktop stays.
# PREFIX changes where; BUILD_DIR builds (or reuses) another build directory, whose build
# type is then kept.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}
PREFIX=${PREFIX:-$HOME/.local}
PREFIX=$(realpath -m "$PREFIX")
# What the install added: its files (CMake's install_manifest.txt, which a later cpack run
# would overwrite) and the folders it made.
FILES=$BUILD_DIR/installed-files.txt
CREATED=$BUILD_DIR/installed-dirs.txt

uninstall() {
  if [[ ! -f $FILES ]]; then
    echo "install.sh: nothing to remove ($FILES is missing: no install from $BUILD_DIR)" >&2
    exit 1
  fi
  local path
  while IFS= read -r path; do
    case $path in
      "$PREFIX"/*) ;;
      *) echo "install.sh: $path is not under $PREFIX (installed with another PREFIX?)" >&2; exit 1 ;;
    esac
  done <"$FILES"
  while IFS= read -r path; do
    if [[ -f $path || -L $path ]]; then rm -f -- "$path"; fi
  done <"$FILES"
  # Folders the install made, deepest first, if nothing else has come into them since.
  if [[ -f $CREATED ]]; then
    sort -r "$CREATED" | while IFS= read -r path; do
      rmdir --ignore-fail-on-non-empty -- "$path" 2>/dev/null || true
    done
  fi
  rm -f -- "$FILES" "$CREATED"
  echo "Tovarelle is uninstalled from $PREFIX; your data is where it was."
}

if [[ ${1:-} == --uninstall ]]; then
  uninstall
  exit 0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/install.sh [--uninstall]" >&2
  exit 2
fi

BUILD_DIR=$BUILD_DIR BUILD_TYPE=Release \
  CMAKE_ARGS="-DTOVARELLE_BUILD_TESTS=OFF -DTOVARELLE_BUILD_BENCH=OFF" bash scripts/setup.sh

# Which folders the install will make: a trial install into a scratch folder lists them.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix "$PREFIX" --strip >/dev/null
: >"$CREATED.new"
dir=$PREFIX
while [[ ! -d $dir ]]; do
  echo "$dir" >>"$CREATED.new"
  dir=$(dirname "$dir")
done
(cd "$stage$PREFIX" && find . -mindepth 1 -type d) | while IFS= read -r dir; do
  dir=$PREFIX/${dir#./}
  [[ -d $dir ]] || echo "$dir" >>"$CREATED.new"
done
# Folders made by an earlier install stay listed.
if [[ -f $CREATED ]]; then cat "$CREATED" >>"$CREATED.new"; fi
sort -u "$CREATED.new" >"$CREATED" && rm -f "$CREATED.new"

cmake --install "$BUILD_DIR" --prefix "$PREFIX" --strip
# Files of an earlier install stay listed too.
{
  cat "$BUILD_DIR/install_manifest.txt"
  if [[ -f $FILES ]]; then cat "$FILES"; fi
} | sort -u >"$FILES.new"
mv "$FILES.new" "$FILES"
echo
echo "Tovarelle is installed in $PREFIX. Start it from the application menu, or with:"
if [[ ":$PATH:" == *":$PREFIX/bin:"* ]]; then
  echo "    tovarelle"
else
  echo "    $PREFIX/bin/tovarelle"
  if [[ $PREFIX == "$HOME/.local" ]]; then
    echo "(~/.local/bin is not on your PATH yet; on Debian it is from your next login.)"
  fi
fi
