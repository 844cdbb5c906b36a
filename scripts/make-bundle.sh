#!/usr/bin/env bash
# Makes an application bundle: a folder that holds the `qorva` executable, its web process
# extension (web-extensions/, found next to the executable) and the `.qorva-bundle` marker, the layout that the self-updater checks before it replaces a bundle and that update
# archives carry at their top level.
#
#   scripts/make-bundle.sh [-e EXECUTABLE] [-a ARCHIVE] [DEST]
#
#   EXECUTABLE  the program to put in (default: build/src/main/qorva)
#   DEST        the bundle folder (default: the per-user install,
#               ${XDG_DATA_HOME:-~/.local/share}/com.qorva.hq/app)
#   ARCHIVE     also pack the bundle as a .tar.gz update archive (marker and executable at the top)
#
# An existing DEST is refreshed only when it is a bundle already (holds the marker) or is empty.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$root/build/src/main/qorva
archive=
while getopts "e:a:" opt; do
  case "$opt" in
    e) exe=$OPTARG ;;
    a) archive=$OPTARG ;;
    *) echo "usage: $0 [-e EXECUTABLE] [-a ARCHIVE] [DEST]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
dest=${1:-${XDG_DATA_HOME:-$HOME/.local/share}/com.qorva.hq/app}

if [ ! -x "$exe" ]; then
  echo "make-bundle: no executable at $exe (build it first)" >&2
  exit 1
fi
if [ -e "$dest" ] && [ ! -e "$dest/.qorva-bundle" ] && [ -n "$(ls -A "$dest" 2>/dev/null)" ]; then
  echo "make-bundle: $dest exists and is not a bundle; not touching it" >&2
  exit 1
fi

mkdir -p "$dest"
# Copy next to the old executable, then rename over it, so a running copy keeps its file.
install -m 0755 "$exe" "$dest/.qorva.new"
mv -f "$dest/.qorva.new" "$dest/qorva"
extension=$(dirname "$exe")/web-extensions/libqorva-navigation.so
if [ ! -f "$extension" ]; then
  echo "make-bundle: no web process extension at $extension (build it first)" >&2
  exit 1
fi
mkdir -p "$dest/web-extensions"
install -m 0644 "$extension" "$dest/web-extensions/.libqorva-navigation.so.new"
mv -f "$dest/web-extensions/.libqorva-navigation.so.new" "$dest/web-extensions/libqorva-navigation.so"
: > "$dest/.qorva-bundle"

if [ -n "$archive" ]; then
  mkdir -p "$(dirname "$archive")"
  tar -C "$dest" --owner=0 --group=0 --numeric-owner -czf "$archive" .qorva-bundle qorva web-extensions
fi
echo "$dest"
