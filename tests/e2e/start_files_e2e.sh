#!/usr/bin/env bash
# Vantelo's start, for real, with something other than a regular file at one
# of its own names: a named pipe (nobody on its other end) or a link to one
# at "urldb.db", "FavoritesConfig.ini", "help.html", "dummy.html" and the
# day's log. Each start must finish (every notice answered with its default),
# and SIGTERM, once the start is done or while it runs, must end the program
# with status 0 and nothing lost: the record of "urldb.db" saved, the pipe
# kept ("<name>.unreadable" beside the program's files, or left alone at the
# log's name), the page-text store gone.
#   start_files_e2e.sh <program> [folder for screenshots]
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool
start_x 1024x768

trap 'kill_program; cleanup' EXIT

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

target="http://www.example.com/start.html"
log_name="Log$(LC_ALL=C date +%a).log"

# A fresh working folder: one record with a page text, settings without the
# server; then the pipe ($2: pipe or link) at the name $1.
prepare() {
  rm -rf "$home"
  install_program "$program"
  {
    printf 'size=1\r\n0,%s\r\n1,Start\r\n2,\r\n3,\r\n4,page-text\r\n5,9\r\n6,4\r\n7,0\r\n8,200\r\n' "$target"
    printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
    printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
  } >"$home/urldb.db"
  printf '[CONFIG]\r\nURLREFERENCE=0\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' >"$home/FavoritesConfig.ini"
  rm -rf "${home:?}/$1"
  mkfifo "$work/pipe-$case_number"
  if [ "$2" = pipe ]; then
    mv "$work/pipe-$case_number" "$home/$1"
  else
    ln -s "$work/pipe-$case_number" "$home/$1"
  fi
}

# Answers a notice with its default; true once the start has written its
# top page (its last step before the server and the splash's end).
started() {
  local w
  if w="$(notice_window)"; then
    shot "notice-$case_number"
    xdotool windowfocus --sync "$w" key Return 2>/dev/null || true
  fi
  [ -e "$home/FavoritesTopPage.html" ]
}

# What every end leaves: the pipe kept, the record saved (unless the pipe
# stood in its place), the program's own files regular, no page-text store.
check_end() {
  local name=$1 kind=$2 kept="$home/$1.unreadable"
  [ "$name" = "$log_name" ] && kept="$home/$name"
  if [ "$kind" = pipe ]; then
    [ -p "$kept" ] || fail "$case_name: the pipe is not kept at $kept ($(ls -la "$home"))"
  else
    [ -L "$kept" ] && [ -p "$work/pipe-$case_number" ] || fail "$case_name: the link is not kept at $kept ($(ls -la "$home"))"
  fi
  [ -f "$home/urldb.db" ] && [ ! -L "$home/urldb.db" ] || fail "$case_name: no urldb.db of the program's own"
  if [ "$name" != urldb.db ]; then
    tr -d '\r' <"$home/urldb.db" | grep -qx "0,$target" || fail "$case_name: the record was lost: $(cat "$home/urldb.db")"
    tr -d '\r' <"$home/urldb.db" | grep -qx "4,page-text" || fail "$case_name: the page text was lost"
  fi
  [ ! -e "$home/DBFile.dmp" ] || fail "$case_name: the page-text store was left behind"
}

names=(urldb.db FavoritesConfig.ini help.html dummy.html "$log_name")
case_number=0

# ---- The start finishes; SIGTERM after it ends the program.
for name in "${names[@]}"; do
  for kind in pipe link; do
    case_number=$((case_number + 1))
    case_name="$kind at $name, SIGTERM after the start"
    prepare "$name" "$kind"
    start_program
    wait_for 90 started || fail "$case_name: the start did not finish (shown: $(shown_titles))"
    if [ "$name" = FavoritesConfig.ini ]; then
      # Without settings the first-run wizard comes, as on a first start.
      wait_for 90 shown_past_port_box "お気に入り変換" || fail "$case_name: no first-run wizard"
    fi
    end_with TERM
    check_end "$name" "$kind"
  done
done

# ---- SIGTERM while the start runs: as soon as the program shows a window
# (the splash, while the start's steps go on behind it).
for name in "${names[@]}"; do
  case_number=$((case_number + 1))
  case_name="pipe at $name, SIGTERM during the start"
  prepare "$name" pipe
  start_program
  wait_for 90 sh -c '[ -n "$(xdotool search --onlyvisible --class Vantelo 2>/dev/null)" ]' ||
    fail "$case_name: the program showed no window"
  end_with TERM
  check_end "$name" pipe
done

echo "ok: a pipe or a link to one at each of the start's names: the start finishes and SIGTERM ends it, during the start too, with nothing lost"
