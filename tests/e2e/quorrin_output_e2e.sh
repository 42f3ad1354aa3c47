#!/usr/bin/env bash
# Quorrin's output page as a user drives it, under a window manager: the six
# formats ticked, "お気に入り作成" pressed, and in the folder chooser a path
# typed (fast, as a script types) while the completion list shows, then
# Enter. Every output lands in the typed folder and nowhere else (the boxes
# that name it are in the pictures). On X the completion list takes the
# keyboard now and then as it opens, which could leave a folder of the
# typed path selected beside the typed one, and the outputs went there: so
# paths are typed many times.
# A typed folder that does not exist is told in the chooser, and nothing is
# written.
#   quorrin_output_e2e.sh <program> [folder for screenshots]
set -euo pipefail

program="$1"
shots="${2:-}"
program_name=Quorrin
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool openbox import
install_program "$program"
printf 'size=2\r\n0,http://a.example/\r\n1,A\r\n6,2\r\n8,200\r\n0,http://b.example/\r\n1,B\r\n6,1\r\n8,200\r\n' \
  >"$home/urldb.db"

start_x 1024x768
openbox --sm-disable >"$work/wm.log" 2>&1 &
helper_pids+=($!)
start_program

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }
chooser="フォルダを選択してください。"
quorrin_windows() { xdotool search --onlyvisible --class Quorrin 2>/dev/null | sort; }
# Gives the window the focus through the window manager, then the keys.
keys_to() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  shift
  xdotool key "$@"
}
wait_for 90 shown Quorrin || fail "no wizard (shown: $(shown_titles))"
sheet="$(xdotool search --onlyvisible --name '^Quorrin$' | head -n1)"
# A box of the program (its name as caption) other than the wizard.
box() { xdotool search --onlyvisible --name '^Quorrin$' 2>/dev/null | grep -vx "$sheet" | head -n1; }
has_box() { [ -n "$(box)" ]; }

# Page 01 loads urldb.db, page 02 loads no profile (and asks), page 05
# keeps the conditions: page 06.
keys_to "$sheet" alt+n
answer "URLDB取込完了" Return
keys_to "$sheet" alt+n
answer "確認" Return
keys_to "$sheet" alt+n
# The step label "お気に入り作成" in cyan: page 06 shows. The six boxes, one
# under the other, and the output button, where the page shows them (inside
# the wizard's window).
page06() {
  local r g b
  read -r r g b < <(import -window "$sheet" -crop 1x1+92+228 -depth 8 txt:- 2>/dev/null |
    sed -n 's/.* #\([0-9A-Fa-f][0-9A-Fa-f]\)\([0-9A-Fa-f][0-9A-Fa-f]\)\([0-9A-Fa-f][0-9A-Fa-f]\).*/\1 \2 \3/p') || true
  [ -n "${b:-}" ] && [ $((16#$r)) -lt 40 ] && [ $((16#$g)) -gt 200 ] && [ $((16#$b)) -gt 200 ]
}
wait_for 90 page06 || { shot no-page06; fail "page 06 never showed"; }
click_at() { xdotool mousemove --window "$sheet" "$1" "$2" click 1; }
for y in 201 224 247 269 292 315; do click_at 204 "$y"; done

# Presses the output button and types $1 into the chooser; $2 is the typing
# delay in ms, $3 names the pictures. Enter once the completion list shows
# (a field that the dialog garbled while it was typed has none: Enter then
# too, and the files tell).
choose() {
  click_at 565 351
  wait_for 90 shown "$chooser" || fail "no folder chooser (shown: $(shown_titles))"
  chooser_window="$(xdotool search --onlyvisible --name "^$chooser\$" | head -n1)"
  xdotool windowactivate --sync "$chooser_window" 2>/dev/null || xdotool windowfocus --sync "$chooser_window"
  quorrin_windows >"$work/windows.before"
  xdotool type --delay "$2" "$1"
  wait_for 60 new_quorrin_window || echo "no completion list for $1" >&2
  shot "typed-$3"
  xdotool key Return
}
new_quorrin_window() { [ -n "$(quorrin_windows | comm -13 "$work/windows.before" -)" ]; }

# Each path into a folder of its own among many that start alike (a
# folder of projects): the completion list opens, shrinks and opens again
# as the path is typed, and each opening may take the keyboard.
mkdir -p "$work/dirs"
for n in $(seq 10 49); do mkdir -p "$work/dirs/q${n}0/typed" "$work/dirs/p${n}0/typed"; done
attempt=0
for delay in 0 0 0 40 0 0 0 0 0 0 0 0; do
  attempt=$((attempt + 1))
  parent="$work/dirs/q$attempt$attempt"
  mkdir -p "$parent/typed" "$parent/typedmore" "$parent/other"
  choose "$parent/typed" "$delay" "$attempt"
  wait_for 90 not_shown "$chooser" || fail "attempt $attempt: the chooser stays (shown: $(shown_titles))"
  for n in 1 2 3 4 5 6; do
    wait_for 90 has_box || fail "attempt $attempt: box $n of 6 never came (shown: $(shown_titles))"
    [ "$n" -gt 1 ] || shot "box-$attempt"
    b="$(box)"
    keys_to "$b" Return
    wait_for 90 window_gone "$b" || fail "attempt $attempt: box $n stays"
  done
  for file in Vantelo/urldb_light.db Netscape4x/bookmark.htm Netscape6x/bookmarks.html Netscape7x/bookmarks.html \
    Opera6/Opera6.adr; do
    [ -s "$parent/typed/$file" ] || fail "attempt $attempt: $file is not in the typed folder: $(cd "$work" && find . -newer "$home/urldb.db" | grep -v '^\./\(runtime\|home/Log\)' | sort | tr '\n' ' ')"
  done
  find "$parent/typed/Microsoft" -name '*.url' | grep -q . || fail "attempt $attempt: no shortcuts in the typed folder's Microsoft"
  [ "$(ls "$parent")" = "$(printf 'other\ntyped\ntypedmore')" ] || fail "attempt $attempt: written beside it: $(ls "$parent")"
  for folder in "$parent/other" "$parent/typedmore" "$work/dirs" "$home"; do
    ! ls "$folder" | grep -qx -e Vantelo -e Microsoft -e Netscape4x -e Opera6 ||
      fail "attempt $attempt: outputs in $folder"
  done
done

# A folder that is not there: the chooser says so and stays; nothing is
# written when it is cancelled.
missing="$work/dirs/q11/typ"
choose "$missing" 0 missing
wait_for 90 sh -c "[ \$(xdotool search --onlyvisible --name '^$chooser\$' | wc -l) -ge 2 ]" ||
  fail "a folder that is not there was not told (shown: $(shown_titles))"
shot missing-told
# Enter again while a warning stays: on a loaded machine a key that comes
# before the warning has the focus is lost (and one that reaches the chooser
# instead brings the warning anew, which the next round answers).
one_chooser() { [ "$(xdotool search --onlyvisible --name "^$chooser\$" | wc -l)" -eq 1 ]; }
for _ in $(seq 1 18); do
  warning="$(xdotool search --onlyvisible --name "^$chooser\$" | grep -vx "$chooser_window" | head -n1)"
  [ -n "$warning" ] || break
  keys_to "$warning" Return
  wait_for 5 one_chooser && break
done
one_chooser || fail "the warning stays"
answer "$chooser" Escape
[ ! -e "$missing" ] || fail "the folder that was not there was made"
! has_box || fail "a box after a cancelled chooser"

# The wizard's Cancel ends the program.
keys_to "$sheet" Escape
wait_for 120 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "Quorrin did not end"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "Quorrin ended with status $status"
echo "ok: $attempt folders typed with the completion list showing, every output in the typed one; a missing one told"
