#!/usr/bin/env bash
# Installs Tovarelle for the current user: sets up (the distribution's packages need
# administrator rights, the install itself doesn't), builds Release in build-release and
# installs under ~/.local: bin/tovarelle, the desktop entry, the icons, the metainfo, the
# manual page and the copyright file.
#   scripts/install.sh --uninstall   removes exactly what the install added under PREFIX,
#                                    from the list it keeps there, whatever build directory
#                                    exists; the data in
#                                    ~/.local/share/com.tovarelle.desktop stays.
# PREFIX changes where (for both); BUILD_DIR builds (or reuses) another build directory,
# whose build type is then kept. The page's npm cache is kept in the build directory, so
# the home holds only what was installed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build-release}")
PREFIX=${PREFIX:-$HOME/.local}
PREFIX=$(realpath -m "$PREFIX")
# What the install added, kept with the installation itself: its files (one path a line)
# and the folders it made, which go when nothing else has come into them.
RECORD_DIR=$PREFIX/lib/tovarelle
FILES=$RECORD_DIR/installed-files.txt
CREATED=$RECORD_DIR/installed-dirs.txt

uninstall() {
  if [[ ! -f $FILES ]]; then
    echo "install.sh: nothing to remove (no Tovarelle installed in $PREFIX: $FILES is missing)" >&2
    exit 1
  fi
  local path
  while IFS= read -r path; do
    if [[ $path == "$PREFIX"/* && $path != */../* && $path != */.. ]]; then continue; fi
    echo "install.sh: $FILES lists $path, which is not under $PREFIX: nothing removed" >&2
    exit 1
  done <"$FILES"
  while IFS= read -r path; do
    if [[ -f $path || -L $path ]]; then rm -f -- "$path"; fi
  done <"$FILES"
  rm -f -- "$FILES"
  # Folders the install made, deepest first, if nothing else has come into them since.
  if [[ -f $CREATED ]]; then
    local dirs; dirs=$(sort -r "$CREATED")
    rm -f -- "$CREATED"
    while IFS= read -r path; do
      [[ -n $path ]] && rmdir --ignore-fail-on-non-empty -- "$path" 2>/dev/null || true
    done <<<"$dirs"
  fi
  echo "Tovarelle is uninstalled from $PREFIX; your data is where it was."
}

if [[ ${1:-} == --uninstall ]]; then
  uninstall
  exit 0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/install.sh [--uninstall]" >&2
  exit 2
fi
# The desktop entry names the program by its full path, and the launcher looks that path
# up before it expands the entry's %% escape: a % in it could never be started.
if [[ $PREFIX == *%* ]]; then
  echo "install.sh: PREFIX must not contain '%' (the desktop entry could not start $PREFIX/bin/tovarelle): choose another folder" >&2
  exit 2
fi

export npm_config_cache=$BUILD_DIR/npm-cache
BUILD_DIR=$BUILD_DIR BUILD_TARGETS=all bash scripts/setup.sh run

# Which folders the install will make: a trial install into a scratch folder lists them.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix "$PREFIX" --strip >/dev/null
mkdir -p "$stage$RECORD_DIR"
{
  dir=$PREFIX
  while [[ ! -d $dir ]]; do
    echo "$dir"
    dir=$(dirname "$dir")
  done
  (cd "$stage$PREFIX" && find . -mindepth 1 -type d) | while IFS= read -r dir; do
    dir=$PREFIX/${dir#./}
    [[ -d $dir ]] || echo "$dir"
  done
  # Folders made by an earlier install stay listed.
  if [[ -f $CREATED ]]; then cat "$CREATED"; fi
} | sort -u >"$stage/installed-dirs.txt"

cmake --install "$BUILD_DIR" --prefix "$PREFIX" --strip
# Files of an earlier install stay listed too: a file only an older release installed goes
# at the uninstall. CMake's manifest ends without a line break; awk gives every line one.
lists=("$BUILD_DIR/install_manifest.txt")
if [[ -f $FILES ]]; then lists+=("$FILES"); fi
awk 'length' "${lists[@]}" | sort -u >"$stage/installed-files.txt"
mkdir -p "$RECORD_DIR"
for list in "$CREATED" "$FILES"; do
  install -m 600 "$stage/$(basename "$list")" "$list.new" && mv -f -- "$list.new" "$list"
done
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
