#!/usr/bin/env bash
# The advice of the start's question "URLDBの復元", followed word for word
# as a new user follows it, for real: "urldb.db" is missing and two backups
# are left; the start offers the newer one and keeps both as "<name>.kept".
# Then, as the box says, the tray menu's "設定実行" -> " 3. 別URLDBの取込",
# in its open dialog the file type "その他(*.*)", and the kept older backup
# chosen from the dialog's list (the beginning of its name typed into the
# list, which selects a file only when the list shows it). Its records must then be in the
# database the exit saves, beside those of the backup loaded.
#   start_advice_e2e.sh <program> [folder for pictures]
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
install_program "$program"
need_tools Xvfb trayer xwininfo xprop xdotool import
[ -z "$shots" ] || mkdir -p "$shots"
printf '[CONFIG]\r\nURLREFERENCE=0\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' >"$home/FavoritesConfig.ini"
{
  printf 'size=2\r\n'
  db_record "http://newer0.example/" 1
  db_record "http://newer1.example/" 2
} >"$home/urldb.db.1"
{
  printf 'size=2\r\n'
  db_record "http://older0.example/" 3
  db_record "http://older1.example/" 4
} >"$home/urldb.db.2"
touch -d "@$((EPOCHSECONDS - 3600))" "$home/urldb.db.2"
touch -d "@$((EPOCHSECONDS - 60))" "$home/urldb.db.1"
cp "$home/urldb.db.2" "$work/older.db"

shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2.png" 2>/dev/null || true; }

start_x 1024x768
start_program

# The question, answered "はい".
wait_for 120 box_titled "URLDBの復元" >/dev/null || fail "no question \"URLDBの復元\" (shown: $(shown_titles))"
box="$(box_titled "URLDBの復元")"
wait_for 30 painted "$box" || fail "the question is never painted"
shot "$box" restore-question
# What it advises, as the start logs it.
advice=(
  "そのファイルのURL情報を加えるときは、"
  "\"設定実行\"の\" 3. 別URLDBの取込\"で"
  "ファイルの種類を\"その他(*.*)\"にして"
  "そのファイルを選んでください。"
)
for text in "${advice[@]}"; do
  logged "$text" || fail "the question does not say \"$text\": $(program_log | grep -A14 'URLDBの復元' | head -n 16)"
done
enter_until_gone "$box" "the question"
wait_for 120 logged "DlgWelcome::OnWelcomeClose" || fail "the start did not end"
[ -f "$home/urldb.db.2.kept" ] || fail "the older backup was not kept as urldb.db.2.kept"
wait_for_icon

# "設定実行" -> " 3. 別URLDBの取込", its question, and in its open dialog
# the steps of the advice. A key that comes before the dialog has the
# keyboard is lost on a loaded machine: the dialog is then closed and the
# steps taken again, at most three times.
chooser_up() { [ -n "$(other_window "別URLDBの取込")" ]; }
follow_advice() {
  setup_item 2
  answer "別URLDBの取込" Return
  wait_for 90 chooser_up || fail "no open dialog (shown: $(shown_titles))"
  chooser="$(other_window "別URLDBの取込")"
  dialog="$(xdotool search --onlyvisible --name "^$chooser\$" | head -n1)"
  wait_for 30 painted "$dialog" || fail "the open dialog is never painted"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  shot "$dialog" "open-dialog-db-$1"
  # "ファイルの種類を"その他(*.*)"にして": the type list follows the name field.
  xdotool key Tab
  xdotool key Down
  shot "$dialog" "open-dialog-other-$1"
  # "そのファイルを選んでください": in the list of files, which comes before
  # the name field, the beginning of its name selects it, and only when the
  # list shows it: typed into the name field, it names no file.
  xdotool key shift+Tab shift+Tab
  xdotool type --delay 20 "urldb.db.2"
  shot "$dialog" "open-dialog-chosen-$1"
  xdotool key Return
  wait_for 30 shown "URL情報の取込" && return 0
  # No file was taken: the dialog stays (or a box of its own says why).
  shot root "missed-$1"
  local try
  for try in 1 2 3 4 5 6; do
    not_shown "$chooser" && return 1
    xdotool key Escape
    wait_for 5 not_shown "$chooser" || true
  done
  fail "the open dialog stays after Escape"
}
followed=""
for attempt in 1 2 3; do
  if follow_advice "$attempt"; then followed=$attempt; break; fi
done
[ -n "$followed" ] || fail "the advice could not be followed: the kept file was never chosen"
logged "CFavoritesWnd::ImportURLDB [$home/urldb.db.2.kept]" ||
  fail "another file was imported: $(program_log | grep ImportURLDB)"
answer "URL情報の取込" Return
stop_program

cmp -s "$home/urldb.db.2.kept" "$work/older.db" || fail "urldb.db.2.kept changed"
urls="$(urls_of "$home/urldb.db" | tr '\n' ' ')"
[ "$urls" = "http://newer0.example/ http://newer1.example/ http://older0.example/ http://older1.example/ " ] ||
  fail "urldb.db holds $urls"
echo "ok: the advice of the question \"URLDBの復元\" followed word for word (attempt $followed) adds the kept file's records"
