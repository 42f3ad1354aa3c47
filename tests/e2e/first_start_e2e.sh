#!/usr/bin/env bash
# Vantelo's first start for real, in an empty working folder under an X
# server of its own with a notification area: the first-run wizard comes and
# is walked with the keyboard, then every command of the tray menu that opens
# a window of the program opens it, and SIGTERM with the URL list still open
# saves the database and the settings.
#   first_start_e2e.sh <program> [folder for screenshots]
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool
install_program "$program"
start_x 1024x768
start_program

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

wait_for 90 shown_past_port_box "お気に入り変換" || fail "no first-run wizard"
shot wizard-1
press "お気に入り変換" alt+n
answer "お気に入り登録" Return    # go on without Internet Explorer's favorites
shot wizard-2
press "お気に入り変換" alt+n
answer "お気に入り登録" Return
press "PROXY" alt+n               # the proxy stays off
shot wizard-4
answer "設定終了" Return          # Enter on the last page finishes
wait_for 60 test -e "$home/FavoritesTopPage.html" || fail "no top page after the wizard"

wait_for_icon

setup_item 0                      # " 1. お気に入り変換"
answer "お気に入りを取込" Escape

setup_item 1                      # " 2. URLDB情報の保存"
answer "URLDB情報の保存" Return
answer "URL情報の保存" Return
wait_for 60 test -e "$home/urldb.db" || fail "no urldb.db after the save on demand"

setup_item 2                      # " 3. 別URLDBの取込"
answer "別URLDBの取込" Return
wait_for 90 sh -c "xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | grep -qv -e '^panel\$' -e '^別URLDBの取込\$'" ||
  fail "no file chooser"
chooser="$(xdotool search --onlyvisible --name . getwindowname %@ | grep -v -e '^panel$' -e '^別URLDBの取込$' | head -n1)"
answer "$chooser" Escape

setup_item 3                      # " 4. URL手動収集"
answer "URL情報の手動収集" Return
wait_for 60 shown "実行状態報告" || fail "no collection run"
wait_for 90 not_shown "実行状態報告" || fail "the collection run with nothing due did not end"

setup_item 4                      # " 5. HELP": no help file, nothing to show

setup_item 5                      # " 6. バージョン情報"
answer "Vantelo" Return

menu Down Down Return             # "各種設定"
answer "各種設定" Escape

menu Down Down Down Down Down Down Down Down Return   # "URL検索"
answer "URL検索" Escape

menu Down Down Down Down Down Down Down Down Down Return   # "URL登録"
answer "URL登録" Escape

menu Down Down Down Down Down Down Down Down Down Down Return   # "URL一覧"
wait_for 90 shown "URL一覧" || fail "no URL list"
shot url-list

# SIGTERM cannot wait for the list: the program saves and ends.
stop_program
[ -e "$home/FavoritesConfig.ini" ] || fail "no settings file after the end"
tr -d '\r' <"$home/FavoritesConfig.ini" | grep -qx 'USE_PROXY=0' || fail "the wizard did not store the proxy off"
[ ! -e "$home/DBFile.dmp" ] || fail "the page-text store was left behind"
log="$(program_log)"
errors="$(grep -- '-E\] ' <<<"$log" | grep -v -e 'Shutdown信号を受信しました' || true)"
[ -z "$errors" ] || fail "error lines in the log: $errors"
echo "ok: first start on $DISPLAY: wizard walked, every menu window opened, saved at SIGTERM"
