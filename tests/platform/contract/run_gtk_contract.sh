#!/usr/bin/env bash
# Runs the desktop backend's contract tests ($1) in a private X server and session bus, with a
# home and runtime folder of their own.
set -euo pipefail
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/cache" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
for name in $(env | grep -oE '^(XDG_|DBUS_|WAYLAND_|GDK_|GTK_|WEBKIT_)[A-Za-z0-9_]*'); do unset "$name"; done
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
# WebKit's sandbox cannot run in many containers.
if ! bwrap --ro-bind / / --dev /dev --proc /proc --unshare-all --die-with-parent true >/dev/null 2>&1; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$binary"
