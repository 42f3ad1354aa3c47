#!/usr/bin/env bash
# Vantelo's file dialogs as a user drives them, under a window manager: in
# the open dialog of " 3. 別URLDBの取込" a full path typed fast (as a
# script types) while the completion list shows, then Enter, many times,
# each into a folder among many whose names start alike, beside files that
# start alike ("t.db", "t.dbx") and a decoy "urldb.db". On X the completion
# list takes the keyboard now and then as it opens, and the dialog then
# wrote names of files on the typed path over what was being typed
# ("t.dbyped/t.db", two names in quotes): Enter imported another file or
# none. Every typed file's record is imported, and no other file's. The
# same in the save dialog of "HTML一覧作成": every list is written where it
# was typed, and nowhere else.
#   file_dialogs_e2e.sh <program> [folder for screenshots]
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool openbox import
install_program "$program"

port="$(free_port)" || fail "no free port"
{
  printf 'size=1\r\n'
  db_record "http://home.example/" 1
} >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=3\r\n' "$port" >"$home/FavoritesConfig.ini"
# A database file of one record.
database() { { printf 'size=1\r\n'; db_record "$2" 1; } >"$1"; }

start_x 1024x768
openbox --sm-disable >"$work/wm.log" 2>&1 &
helper_pids+=($!)
start_program
wait_for_icon

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }
new_program_window() { [ -n "$(program_windows | comm -13 "$work/windows.before" -)" ]; }
chooser_window() { other_window "別URLDBの取込"; }
chooser_up() { [ -n "$(chooser_window)" ]; }
# Gives the window the focus through the window manager, then the keys.
keys_to() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true
  shift
  xdotool key "$@"
}

# Types path $1 into the dialog titled $chooser (sets window) over what its
# name field holds, fast (every fourth attempt a little slower), and presses
# Enter once the completion list shows (a field the dialog garbled meanwhile
# has none: Enter then too, and the files tell). $2 names the picture of
# the first two attempts.
type_path() {
  window="$(xdotool search --onlyvisible --name "^$chooser\$" | head -n1)"
  keys_to "$window" ctrl+a
  program_windows >"$work/windows.before"
  local delay=0
  [ $((attempt % 4)) -ne 0 ] || delay=30
  xdotool type --delay "$delay" "$1"
  wait_for 30 new_program_window || echo "$2: no completion list" >&2
  [ "$attempt" -gt 2 ] || shot "$2"
  xdotool key Return
}

# Folders of projects: many start alike, so the completion list opens,
# shrinks and opens again as a path is typed, and each opening may take the
# keyboard.
mkdir -p "$work/dirs"
for n in $(seq 10 49); do mkdir -p "$work/dirs/d${n}0/typed" "$work/dirs/e${n}0/typed"; done
tries=12
missed=()
for attempt in $(seq 1 "$tries"); do
  parent="$work/dirs/d$attempt$attempt"
  mkdir -p "$parent/typed" "$parent/typedmore" "$parent/ty"
  database "$parent/typed/t.db" "http://typed$attempt.example/"
  database "$parent/t.db" "http://decoy-t$attempt.example/"
  database "$parent/t.dbx" "http://decoy-dbx$attempt.example/"
  database "$parent/urldb.db" "http://decoy-urldb$attempt.example/"
  database "$parent/typedmore/t.db" "http://decoy-more$attempt.example/"

  setup_item 2                                  # " 3. 別URLDBの取込"
  answer "別URLDBの取込" Return
  wait_for 90 chooser_up || fail "attempt $attempt: no open dialog (shown: $(shown_titles))"
  chooser="$(chooser_window)"
  type_path "$parent/typed/t.db" "typed-$attempt"
  if wait_for 60 shown "URL情報の取込"; then
    [ "$attempt" -gt 1 ] || shot "imported-$attempt"
    answer "URL情報の取込" Return
  else
    # The dialog took no file: it stays, with what it made of the path.
    shot "missed-$attempt"
    missed+=("$attempt")
    keys_to "$window" Escape
  fi
  wait_for 60 not_shown "$chooser" || fail "attempt $attempt: the open dialog stays"
done

# The save dialog of "HTML一覧作成" in the URL list window: the list of the
# selected URL is written where the path typed into it says. The places
# clicked are the first row, the button "HTML一覧作成" and the output
# dialog's "..." and "保存" (in the pictures).
stand_in_browser
save_missed=()
menu Down Down Down Down Down Down Down Down Down Down Return   # "URL一覧"
wait_for 90 shown "URL一覧" || fail "no URL list (shown: $(shown_titles))"
list="$(xdotool search --onlyvisible --name '^URL一覧$' | head -n1)"
output="選択URLの表示／保存"
save_window() {
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
    grep -v -x -e panel -e Vantelo -e "$output" -e "URL一覧" | head -n1
}
save_up() { [ -n "$(save_window)" ]; }
for attempt in $(seq 1 "$tries"); do
  parent="$work/dirs/e$attempt$attempt"
  mkdir -p "$parent/typed" "$parent/typedmore" "$parent/ty"
  decoys=("$parent/t.html" "$parent/typed/t.html" "$parent/typed/newer.html" "$parent/typedmore/new.html")
  for f in "${decoys[@]}"; do echo x >"$f"; done
  touch -d "@$((EPOCHSECONDS - 60))" "${decoys[@]}"
  touch "$work/stamp"
  # The row and the button, again while no output dialog shows: on a loaded
  # machine a click that comes before the list has the keyboard back from
  # the last output dialog is lost. A click while the dialog is up goes to
  # a window it blocks.
  for _ in 1 2 3 4 5 6; do
    xdotool windowactivate --sync "$list" 2>/dev/null || true
    xdotool mousemove --window "$list" 66 60 click 1
    xdotool mousemove --window "$list" 519 17 click 1
    wait_for 15 shown "$output" && break
  done
  shown "$output" || { shot "save-no-output-$attempt"; fail "save attempt $attempt: no output dialog (shown: $(shown_titles))"; }
  dialog="$(xdotool search --onlyvisible --name "^$output\$" | head -n1)"
  # "...", again while no save dialog shows, for the same reason.
  for _ in 1 2 3 4 5 6; do
    xdotool mousemove --window "$dialog" 364 94 click 1
    wait_for 15 save_up && break
  done
  save_up || { shot "save-no-chooser-$attempt"; fail "save attempt $attempt: no save dialog (shown: $(shown_titles))"; }
  chooser="$(save_window)"
  type_path "$parent/typed/new" "save-typed-$attempt"
  if ! wait_for 30 not_shown "$chooser"; then
    shot "save-missed-$attempt"
    save_missed+=("$attempt")
    keys_to "$window" Escape
    wait_for 60 not_shown "$chooser" || fail "save attempt $attempt: the save dialog stays"
  fi
  [ "$attempt" -gt 1 ] || shot "save-chosen-$attempt"
  # "保存" (or "表示" when nothing was chosen), again while the dialog stays:
  # on a loaded machine a click that comes before the dialog has the
  # keyboard back from the save dialog is lost.
  for _ in 1 2 3 4 5 6; do
    xdotool mousemove --window "$dialog" 152 137 click 1
    wait_for 15 not_shown "$output" && break
  done
  not_shown "$output" || { shot "save-stays-$attempt"; fail "save attempt $attempt: the output dialog stays (shown: $(shown_titles))"; }
  wait_for 30 test -s "$parent/typed/new.html" || save_missed+=("$attempt")
  written="$(find "$parent" "$home" -newer "$work/stamp" -name '*.htm*' ! -path "$parent/typed/new.html" \
    ! -name 'Favorites*' | tr '\n' ' ')"
  [ -z "$written" ] || fail "save attempt $attempt: written elsewhere: $written"
done

# The end saves what was imported.
stop_program
saved="$(tr -d '\r' <"$home/urldb.db")"
for attempt in $(seq 1 "$tries"); do
  grep -qx "0,http://typed$attempt.example/" <<<"$saved" || missed+=("$attempt")
done
decoys="$(grep -o '^0,http://decoy[^/]*/' <<<"$saved" | tr '\n' ' ' || true)"
[ -z "$decoys" ] || fail "other files than the typed ones were imported: $decoys"
[ "${#missed[@]}" -eq 0 ] || fail "typed files not imported in attempts: $(printf '%s\n' "${missed[@]}" | sort -un | tr '\n' ' ')"
[ "${#save_missed[@]}" -eq 0 ] ||
  fail "typed files not saved in attempts: $(printf '%s\n' "${save_missed[@]}" | sort -un | tr '\n' ' ')"
echo "ok: $tries paths typed fast into the open dialog and $tries into the save dialog with the completion list showing, every file imported and written where typed"
