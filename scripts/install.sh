#!/usr/bin/env bash
# Installs QORVA for the current user, or removes that install again.
#
#   scripts/install.sh [-e EXECUTABLE]     install (default executable: build/src/main/qorva)
#   scripts/install.sh --uninstall         remove what the install added and put back what it replaced
#
# The install puts, under ${XDG_DATA_HOME:-~/.local/share}:
#   com.qorva.hq/app/                      the bundle (qorva, its web-extensions/ and its .qorva-bundle marker)
#   applications/com.qorva.hq.desktop      the launcher, which also handles qorva: and velmarins: links
#   icons/hicolor/<size>/apps/com.qorva.hq.png
# and makes the launcher the default handler of both link schemes (xdg-mime), then refreshes the
# launcher cache (update-desktop-database). Either tool may be missing; the install goes on without it.
#
# What the install did is kept in com.qorva.hq/install-record, which the uninstall reads. Installing
# again adds to that record and never drops from it, so the uninstall after any number of installs
# removes everything the first one added. A launcher or icon that was already at the install's path,
# or that someone put in the place of the install's own since, is moved aside to
# com.qorva.hq/install-saved/ and put back by the uninstall; one that was changed after the last
# install is left where it is by the uninstall. The association list (mimeapps.list) that xdg-mime
# edits in place is copied there first; the uninstall puts that copy back when nothing else has
# changed the list since the last install, and otherwise takes out only the install's own lines,
# each scheme's earlier handler restored. An uninstall that cannot put back everything it moved
# aside says which and where the copy is, and ends with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app_id=com.qorva.hq
launcher_id=$app_id.desktop
schemes=(x-scheme-handler/qorva x-scheme-handler/velmarins)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
app_home=$data_home/$app_id
bundle=$app_home/app
applications=$data_home/applications
desktop=$applications/$launcher_id
icons=("$data_home/icons/hicolor/32x32/apps/$app_id.png" "$data_home/icons/hicolor/128x128/apps/$app_id.png")
mimeapps=$config_home/mimeapps.list
record=$app_home/install-record
saved=$app_home/install-saved
exe=$root/build/src/main/qorva

# ---- the record: one line per thing the install did, its fields separated by tabs ----
#   dir       PATH              a folder that the install made
#   file      PATH [SUM]        a file that the install put there, and its checksum then (records of
#                               older installs have none)
#   saved     PATH COPY         PATH was there before the install; COPY goes back at the uninstall
#   older     COPY PATH         an earlier copy of PATH, moved aside before COPY's place was taken;
#                               left where it is, and named, by the uninstall
#   list      PATH              the association list, made by the install
#   listcopy  PATH COPY SUM     the association list as it was before the install, and the list's
#                               checksum right after the last install's edits
#   listedit  PATH              the association list was there before and has been changed by
#                               others since: only the install's own lines are taken out
#   scheme    TYPE [PREVIOUS]   the launcher was made TYPE's default handler; PREVIOUS was it before
#   cache     PATH              the launcher cache, made by the install
entries=()

# The index of the entry of this kind for this path.
find_entry() {
  local i
  for i in "${!entries[@]}"; do
    if [[ ${entries[i]} == "$1"$'\t'"$2" || ${entries[i]} == "$1"$'\t'"$2"$'\t'* ]]; then
      echo "$i"
      return 0
    fi
  done
  return 1
}
has() { find_entry "$1" "$2" >/dev/null; }
# put KIND PATH [FIELD...]: sets the entry of that kind for that path.
put() {
  local line i
  line=$(IFS=$'\t'; echo "$*")
  if i=$(find_entry "$1" "$2"); then entries[i]=$line; else entries+=("$line"); fi
}
# add KIND PATH [FIELD...]: records it unless the record already has that kind for that path.
add() { has "$1" "$2" || put "$@"; }
# Sets field3 and field4 to those fields of the entry of this kind for this path (empty: none).
read_fields() {
  local i
  field3= field4=
  i=$(find_entry "$1" "$2") || return 0
  IFS=$'\t' read -r _ _ field3 field4 <<<"${entries[i]}"
}
load_record() {
  if [ -f "$record" ]; then mapfile -t entries <"$record"; fi
}
write_record() {
  [ -d "$app_home" ] && [ ${#entries[@]} -gt 0 ] || return 0
  printf '%s\n' "${entries[@]}" >"$record.new"
  mv -f -- "$record.new" "$record"
}

checksum() { if [ -f "$1" ]; then sha256sum <"$1" | cut -d' ' -f1; fi; }

# The default handler of the content type $1 in the association list, as written there.
default_handler() {
  [ -f "$mimeapps" ] || return 0
  QORVA_TYPE=$1 awk '
    /^\[/ { indefault = (index($0, "[Default Applications]") == 1) }
    indefault && index($0, ENVIRON["QORVA_TYPE"] "=") == 1 { print substr($0, length(ENVIRON["QORVA_TYPE"]) + 2); exit }
  ' "$mimeapps"
}

refresh_launchers() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" 2>/dev/null || true
  fi
}

# Rewrites the association list with the install's default-handler lines taken out: a line that
# still names the launcher goes back to the handler recorded before it, or goes when there was none.
# $1 holds "TYPE<tab>PREVIOUS" lines.
undo_associations() {
  [ -f "$mimeapps" ] || return 0
  local tmp
  tmp=$(mktemp "$mimeapps.XXXXXX")
  QORVA_UNDO=$1 QORVA_LAUNCHER=$launcher_id awk '
    BEGIN {
      n = split(ENVIRON["QORVA_UNDO"], lines, "\n")
      for (i = 1; i <= n; i++) {
        tab = index(lines[i], "\t")
        type = tab ? substr(lines[i], 1, tab - 1) : lines[i]
        previous[type] = tab ? substr(lines[i], tab + 1) : ""
        ours[type] = 1
      }
    }
    /^\[/ { indefault = (index($0, "[Default Applications]") == 1) }
    indefault && (eq = index($0, "=")) > 1 {
      type = substr($0, 1, eq - 1)
      value = substr($0, eq + 1)
      sub(/;$/, "", value)
      if ((type in ours) && value == ENVIRON["QORVA_LAUNCHER"]) {
        if (previous[type] != "") print type "=" previous[type]
        next
      }
    }
    { print }
  ' "$mimeapps" >"$tmp"
  chmod --reference="$mimeapps" "$tmp"
  mv -f -- "$tmp" "$mimeapps"
}

uninstall() {
  if [ ! -f "$record" ]; then
    echo "install: no install record at $record; nothing to remove" >&2
    exit 1
  fi
  # Files first, then what they took the place of, then the folders the install made (only when
  # they are empty again).
  local kind path a b dirs=() restores=() olders=() undo= list_made= list_copy= list_sum= cache=
  # What could not be put back, and the saved entries worth another try.
  local failed=() retry=()
  while IFS=$'\t' read -r kind path a b; do
    case "$kind" in
      file)
        if [ -n "$a" ] && { [ -L "$path" ] || { [ -f "$path" ] && [ "$(checksum "$path")" != "$a" ]; }; }; then
          echo "install: $path was changed since the install; it is left as it is" >&2
        else
          rm -f -- "$path"
        fi ;;
      saved) restores+=("$path"$'\t'"$a") ;;
      older) olders+=("$path") ;;
      dir) dirs+=("$path") ;;
      scheme) undo+=$path$'\t'$a$'\n' ;;
      list) list_made=$path ;;
      listcopy) list_copy=$a list_sum=$b ;;
      cache) cache=$path ;;
    esac
  done <"$record"
  local entry
  for entry in "${restores[@]}"; do
    path=${entry%%$'\t'*} a=${entry#*$'\t'}
    if [ ! -e "$a" ] && [ ! -L "$a" ]; then
      failed+=("the earlier $path: its copy $a is missing")
    elif [ -e "$path" ] || [ -L "$path" ]; then
      failed+=("the earlier $path: something else is in its place; the copy is at $a")
    elif ! mv -f -- "$a" "$path"; then
      failed+=("the earlier $path: it cannot be moved back from $a")
      retry+=("saved"$'\t'"$entry")
    fi
  done
  for path in "${olders[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "install: an earlier copy is kept at $path" >&2; fi
  done
  if [ -n "$list_copy" ] && { [ -e "$list_copy" ] || [ -L "$list_copy" ]; } &&
     [ "$(checksum "$mimeapps")" = "$list_sum" ]; then
    if ! mv -f -- "$list_copy" "$mimeapps"; then
      failed+=("the earlier $mimeapps: it cannot be moved back from $list_copy")
    fi
  else
    [ -z "$list_copy" ] || rm -f -- "$list_copy"
    undo_associations "$undo"
    # A list that the install made goes once nothing but section headers is left in it.
    if [ -n "$list_made" ] && [ -f "$list_made" ] && ! grep -qv -e '^\[.*\]$' -e '^[[:space:]]*$' "$list_made"; then
      rm -f -- "$list_made"
    fi
  fi
  if [ -f "$bundle/.qorva-bundle" ]; then
    rm -f -- "$bundle/qorva" "$bundle/.qorva-bundle" "$bundle/web-extensions/libqorva-navigation.so"
    rmdir -- "$bundle/web-extensions" 2>/dev/null || true
    rmdir -- "$bundle" 2>/dev/null || true
  fi
  # What is worth another try stays in the record, for the next uninstall.
  if [ ${#retry[@]} -gt 0 ]; then printf '%s\n' "${retry[@]}" >"$record"; else rm -f -- "$record"; fi
  # The launcher cache: gone when the install made it and no other launcher is left, else rebuilt.
  if [ -n "$cache" ] && ! compgen -G "$applications/*.desktop" >/dev/null; then
    rm -f -- "$cache"
  elif [ -d "$applications" ]; then
    refresh_launchers
  fi
  if [ -d "$saved" ]; then find "$saved" -depth -type d -empty -delete; fi
  # Deepest first: a folder's path is longer than its parent's.
  while IFS= read -r path; do
    [ -z "$path" ] || rmdir -- "$path" 2>/dev/null || true
  done < <(for path in "${dirs[@]}"; do printf '%d\t%s\n' "${#path}" "$path"; done | sort -rn | cut -f2-)
  rmdir -- "$app_home" 2>/dev/null || true
  if [ ${#failed[@]} -gt 0 ]; then
    printf 'install: not put back: %s\n' "${failed[@]}" >&2
    echo "install: QORVA was removed from $data_home, but ${#failed[@]} earlier file(s) could not be put back" >&2
    exit 1
  fi
  echo "removed QORVA from $data_home"
}

# The folders of `path` that do not exist yet, outermost first.
missing_dirs() {
  local d=$1 out=()
  while [ ! -e "$d" ]; do out=("$d" "${out[@]}"); d=$(dirname "$d"); done
  printf '%s\n' "${out[@]}"
}

# Before the install writes a file at $1: a file that is there and is not the install's own (never
# was, or was put in the place of the install's own since) is moved aside, to be put back at the
# uninstall. A copy moved aside by an earlier install stays where it is, and is recorded.
claim() {
  local path=$1 copy n=1
  read_fields file "$path"
  if has file "$path"; then
    # Gone, or as the last install left it (a record of an older install has no checksum to tell).
    if { [ ! -e "$path" ] && [ ! -L "$path" ]; } || [ -z "$field3" ] ||
       { [ -f "$path" ] && [ ! -L "$path" ] && [ "$(checksum "$path")" = "$field3" ]; }; then
      return 0
    fi
  elif [ ! -e "$path" ] && [ ! -L "$path" ]; then
    put file "$path"
    return 0
  fi
  copy=$saved$path
  while [ -e "$copy" ] || [ -L "$copy" ]; do n=$((n + 1)); copy=$saved$path.$n; done
  read_fields saved "$path"
  if [ -n "$field3" ] && { [ -e "$field3" ] || [ -L "$field3" ]; }; then put older "$field3" "$path"; fi
  mkdir -p "$(dirname "$copy")"
  mv -f -- "$path" "$copy"
  put saved "$path" "$copy"
  put file "$path"
}

# After the install wrote the file at $1: what it wrote, for the next install and the uninstall.
written() { put file "$1" "$(checksum "$1")"; }

# The launcher's Exec value that starts the program at $1: the path in double quotes, escaped as
# desktop entries ask. Inside the quotes \ " ` $ take a backslash; the value as a whole is a
# string, whose backslashes are doubled once more. (A path with % is refused earlier.)
exec_value() {
  local path=$1 out= c i
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case "$c" in
      \\) out+='\\\\' ;;
      '"' | '`' | '$') out+='\\'$c ;;
      *) out+=$c ;;
    esac
  done
  printf '"%s" %%U' "$out"
}

# Before xdg-mime edits the association list: what the uninstall needs to put it back.
note_associations() {
  read_fields listcopy "$mimeapps"
  if [ -n "$field3" ] && [ "$(checksum "$mimeapps")" != "$field4" ]; then
    # Changed since the last install, by the user or another program: from now on the uninstall
    # takes out only the install's own lines.
    rm -f -- "$field3"
    entries[$(find_entry listcopy "$mimeapps")]=$'listedit\t'$mimeapps
  fi
  if [ ! -e "$mimeapps" ] && [ ! -L "$mimeapps" ]; then
    add list "$mimeapps"
  elif ! has list "$mimeapps" && ! has listcopy "$mimeapps" && ! has listedit "$mimeapps"; then
    mkdir -p "$(dirname "$saved$mimeapps")"
    cp -a -- "$mimeapps" "$saved$mimeapps"
    put listcopy "$mimeapps" "$saved$mimeapps" -
  fi
  local s current
  for s in "${schemes[@]}"; do
    current=$(default_handler "$s")
    # The handler before the first install is kept through reinstalls; one that the user chose
    # since takes its place.
    if [ "${current%;}" != "$launcher_id" ] || ! has scheme "$s"; then
      if [ -n "$current" ]; then put scheme "$s" "$current"; else put scheme "$s"; fi
    fi
  done
}

install_all() {
  if [ ! -x "$exe" ]; then
    echo "install: no executable at $exe (build it first)" >&2
    exit 1
  fi
  # A launcher names its program in UTF-8 text on one line, and the record is lines of
  # tab-separated fields: control characters and text that is not UTF-8 are refused. So is %: the %%
  # that a launcher writes for it is not read back by GLib, whose launchers then find no program. Any
  # other character is escaped in the launcher.
  case "$bundle" in
    *[[:cntrl:]%]*)
      echo "install: the folder $bundle has a control character or % that a launcher cannot name; set XDG_DATA_HOME elsewhere" >&2
      exit 1 ;;
  esac
  if ! printf '%s' "$bundle" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    echo "install: the folder $bundle is not UTF-8 text, which a launcher cannot name; set XDG_DATA_HOME elsewhere" >&2
    exit 1
  fi
  case "$config_home" in
    *$'\n'* | *$'\t'*)
      echo "install: the folder $config_home has a tab or a line break; set XDG_CONFIG_HOME elsewhere" >&2
      exit 1 ;;
  esac
  load_record
  local d m size wanted=("$applications" "${icons[@]%/*}" "$app_home")
  if command -v xdg-mime >/dev/null 2>&1; then wanted+=("$config_home"); fi
  for d in "${wanted[@]}"; do
    while IFS= read -r m; do
      [ -z "$m" ] || add dir "$m"
    done < <(missing_dirs "$d")
  done
  # The bundle first: it refuses a folder at its path that is not a bundle, before anything changed.
  "$root/scripts/make-bundle.sh" -e "$exe" "$bundle" >/dev/null
  # Whatever happens from here on, the record says what was done.
  trap write_record EXIT
  mkdir -p "$applications"
  # The launcher starts the bundle's executable by its quoted path.
  claim "$desktop"
  QORVA_EXEC="Exec=$(exec_value "$bundle/qorva")" awk '/^Exec=/ { print ENVIRON["QORVA_EXEC"]; next } { print }' \
    "$root/packaging/$launcher_id" >"$desktop.new"
  mv -f -- "$desktop.new" "$desktop"
  written "$desktop"
  for d in "${icons[@]}"; do
    size=${d#"$data_home/icons/hicolor/"}
    mkdir -p "$(dirname "$d")"
    claim "$d"
    install -m 0644 "$root/packaging/icons/${size%%/*}.png" "$d.new"
    mv -f -- "$d.new" "$d"
    written "$d"
  done
  if command -v xdg-mime >/dev/null 2>&1; then
    note_associations
    for d in "${schemes[@]}"; do xdg-mime default "$launcher_id" "$d"; done
    read_fields listcopy "$mimeapps"
    [ -z "$field3" ] || put listcopy "$mimeapps" "$field3" "$(checksum "$mimeapps")"
  else
    echo "install: xdg-mime is missing; qorva: and velmarins: links are not handed to QORVA" >&2
  fi
  [ -e "$applications/mimeinfo.cache" ] || add cache "$applications/mimeinfo.cache"
  refresh_launchers
  echo "installed QORVA in $bundle"
}

case "${1:-}" in
  --uninstall) uninstall ;;
  -e) exe=${2:?usage: $0 [-e EXECUTABLE] | --uninstall}; install_all ;;
  "") install_all ;;
  *) echo "usage: $0 [-e EXECUTABLE] | --uninstall" >&2; exit 2 ;;
esac
