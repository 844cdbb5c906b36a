#!/usr/bin/env bash
# Installs QORVA for the current user, or removes that install again.
#
#   scripts/install.sh [-e EXECUTABLE]     install (default executable: build/src/main/qorva)
#   scripts/install.sh --uninstall         remove exactly what the install added
#
# The install puts, under ${XDG_DATA_HOME:-~/.local/share}:
#   com.qorva.hq/app/                      the bundle (qorva and its .qorva-bundle marker)
#   applications/com.qorva.hq.desktop      the launcher, which also handles qorva: and velmarins: links
#   icons/hicolor/<size>/apps/com.qorva.hq.png
# and makes the launcher the default handler of both link schemes (xdg-mime), then refreshes the
# launcher cache (update-desktop-database). Either tool may be missing; the install goes on without it.
# What was added is written to com.qorva.hq/install-record, which the uninstall reads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app_id=com.qorva.hq
schemes=(x-scheme-handler/qorva x-scheme-handler/velmarins)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
app_home=$data_home/$app_id
bundle=$app_home/app
applications=$data_home/applications
desktop=$applications/$app_id.desktop
record=$app_home/install-record
exe=$root/build/src/main/qorva

refresh_launchers() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" 2>/dev/null || true
  fi
}

uninstall() {
  if [ ! -f "$record" ]; then
    echo "install: no install record at $record; nothing to remove" >&2
    exit 1
  fi
  # Files first, then the folders the install made (only when they are empty again).
  local kind path dirs=() lists=() cache=
  while IFS=$'\t' read -r kind path; do
    case "$kind" in
      file) rm -f -- "$path" ;;
      dir) dirs+=("$path") ;;
      scheme)
        # The default handler entry, only while it still names this launcher.
        if [ -f "$config_home/mimeapps.list" ]; then
          sed -i "\\#^${path}=${app_id}\\.desktop;\\?\$#d" "$config_home/mimeapps.list"
        fi ;;
      list) lists+=("$path") ;;
      cache) cache=$path ;;
    esac
  done < "$record"
  # A list that the install made goes once nothing but section headers is left in it.
  for path in "${lists[@]}"; do
    if [ -f "$path" ] && ! grep -qv -e '^\[.*\]$' -e '^[[:space:]]*$' "$path"; then rm -f -- "$path"; fi
  done
  rm -f -- "$bundle/qorva" "$bundle/.qorva-bundle" "$record"
  rmdir -- "$bundle" 2>/dev/null || true
  # The launcher cache: gone when the install made it and no other launcher is left, else rebuilt.
  if [ -n "$cache" ] && ! compgen -G "$applications/*.desktop" >/dev/null; then
    rm -f -- "$cache"
  elif [ -d "$applications" ]; then
    refresh_launchers
  fi
  local i
  for ((i = ${#dirs[@]} - 1; i >= 0; i--)); do rmdir -- "${dirs[i]}" 2>/dev/null || true; done
  rmdir -- "$app_home" 2>/dev/null || true
  echo "removed QORVA from $data_home"
}

# The folders of `path` that do not exist yet, outermost first.
missing_dirs() {
  local d=$1 out=()
  while [ ! -e "$d" ]; do out=("$d" "${out[@]}"); d=$(dirname "$d"); done
  printf '%s\n' "${out[@]}"
}

install_all() {
  if [ ! -x "$exe" ]; then
    echo "install: no executable at $exe (build it first)" >&2
    exit 1
  fi
  # Characters that a launcher's Exec line would have to escape (or that sed reads) are refused.
  case "$bundle" in
    *[\"\`\$\\%#]* | *$'\n'*)
      echo "install: the folder $bundle has characters a launcher cannot name; set XDG_DATA_HOME elsewhere" >&2
      exit 1 ;;
  esac
  local lines=() d size
  for d in "$applications" "$data_home/icons/hicolor/32x32/apps" "$data_home/icons/hicolor/128x128/apps" "$app_home" \
           "$config_home"; do
    while IFS= read -r m; do
      [ -n "$m" ] && [[ " ${lines[*]} " != *" dir	$m "* ]] && lines+=("dir	$m")
    done < <(missing_dirs "$d")
  done
  "$root/scripts/make-bundle.sh" -e "$exe" "$bundle" >/dev/null
  mkdir -p "$applications"
  # The launcher starts the bundle's executable by its quoted path.
  sed "s#^Exec=.*#Exec=\"$bundle/qorva\" %U#" "$root/packaging/$app_id.desktop" > "$desktop.new"
  mv -f "$desktop.new" "$desktop"
  lines+=("file	$desktop")
  for size in 32x32 128x128; do
    local icon=$data_home/icons/hicolor/$size/apps/$app_id.png
    mkdir -p "$(dirname "$icon")"
    install -m 0644 "$root/packaging/icons/$size.png" "$icon"
    lines+=("file	$icon")
  done
  if command -v xdg-mime >/dev/null 2>&1; then
    local s
    [ -e "$config_home/mimeapps.list" ] || lines+=("list	$config_home/mimeapps.list")
    for s in "${schemes[@]}"; do
      xdg-mime default "$app_id.desktop" "$s" && lines+=("scheme	$s")
    done
  else
    echo "install: xdg-mime is missing; qorva: and velmarins: links are not handed to QORVA" >&2
  fi
  [ -e "$applications/mimeinfo.cache" ] || lines+=("cache	$applications/mimeinfo.cache")
  refresh_launchers
  mkdir -p "$app_home"
  printf '%s\n' "${lines[@]}" > "$record"
  echo "installed QORVA in $bundle"
}

case "${1:-}" in
  --uninstall) uninstall ;;
  -e) exe=${2:?usage: $0 [-e EXECUTABLE] | --uninstall}; install_all ;;
  "") install_all ;;
  *) echo "usage: $0 [-e EXECUTABLE] | --uninstall" >&2; exit 2 ;;
esac
