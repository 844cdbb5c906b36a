#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # clang 16 for the fuzz targets: the first clang with std::expected (C++20 concepts level)
  clang-16 libclang-rt-16-dev
  # libraries
  libgtk-4-dev libwebkitgtk-6.0-dev libcurl4-openssl-dev libsodium-dev libarchive-dev
  libicu-dev nlohmann-json3-dev libdbusmenu-glib-dev
  # Wayland client library and wayland-scanner, which generates protocol code at build time
  libwayland-dev libwayland-bin
  # the description of KWin's window-management protocol
  plasma-wayland-protocols
  # tests and figures
  libgtest-dev libgmock-dev nodejs
  xvfb xauth dbus x11-utils xdotool imagemagick minisign openssl python3 openbox
  desktop-file-utils xdg-utils
  # the Wayland end-to-end tests: a headless wlroots compositor and its screenshot tool
  sway grim
  # the end-to-end notification server (GDBus from Python)
  python3-gi gir1.2-glib-2.0
  # the Plasma end-to-end test: KWin on its virtual backend, and a GTK 4 window from Python
  kwin-wayland gir1.2-gtk-4.0
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
