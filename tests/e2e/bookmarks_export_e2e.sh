#!/usr/bin/env bash
# A current browser's bookmark export imported for real, by the README's
# recipe word for word: the export (300 bookmarks in nested folders, UTF-8,
# Japanese titles) put into a Netscape 7.x profile made around it, Vantelo
# started, and its tray menu's " 1. お気に入り変換" importing the row
# "NNv7"; afterwards every http and https bookmark is a record of urldb.db.
# Also the README's word on help: " 5. HELP" opens nothing and the log says
# where the help file was looked for.
#   bookmarks_export_e2e.sh <program> [folder for screenshots]
set -euo pipefail

program="$1"
shots="${2:-}"
export_file="$(cd "$(dirname "$0")/.." && pwd)/fixtures/browsers/bookmarks-export.html"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool iconv
install_program "$program"
port="$(free_port)" || fail "no free port"
# Not the first start (no wizard); the log at level 4 for the help line.
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' "$port" >"$home/FavoritesConfig.ini"

# The user: a home of its own, with the export saved as ~/bookmarks.html.
export HOME="$work/user"
mkdir -p "$HOME"
cp "$export_file" ~/bookmarks.html

# The README's lines, in the folder Vantelo is installed in.
(
  cd "$home"
  mkdir -p ~/bookmarks-import/Mozilla ~/bookmarks-import/Profiles/mine/default
  cp ~/bookmarks.html ~/bookmarks-import/Profiles/mine/default/bookmarks.html
  touch ~/bookmarks-import/Profiles/mine/default/prefs.js
  printf 'directory=%s\0' "$HOME/bookmarks-import/Profiles/mine/default" >~/bookmarks-import/Mozilla/registry.dat
  cat >>registry.ini <<'EOF'
[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders]
AppData=%HOME%/bookmarks-import
[HKEY_LOCAL_MACHINE\SOFTWARE\Netscape\Netscape]
CurrentVersion=7
[HKEY_LOCAL_MACHINE\SOFTWARE\Netscape\Netscape\7\Main]
PathToExe=/usr/bin/xdg-open
EOF
)

# The README's recipe must be these lines: its block, without its indent,
# is the block above.
readme="$(dirname "$0")/../../README.md"
recipe="$(awk '/^    mkdir -p ~\/bookmarks-import/ { on = 1 } on { print } on && /^    EOF$/ { exit }' "$readme" | sed 's/^    //')"
mine="$(awk '/^  mkdir -p ~\/bookmarks-import/ { on = 1 } on { print } on && /^EOF$/ { exit }' "$0" | sed 's/^  \(mkdir\|cp\|touch\|printf\|cat\)/\1/')"
[ -n "$recipe" ] && [ "$recipe" = "$mine" ] || fail "the README's recipe is not the one this test follows:
--- README
$recipe
--- test
$mine"

start_x 1024x768
start_program
wait_for 60 port_open "$port" || fail "the server never listened on $port"

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

wait_for_icon
# The splash goes a while after the server listens; then the icon alone shows.
wait_for 60 sh -c "[ \$(xdotool search --onlyvisible --class Vantelo 2>/dev/null | wc -l) -le 1 ]" ||
  fail "the splash stays (visible: $(shown_titles))"

# "設定実行" → " 1. お気に入り変換": the row "NNv7" (the second, after the
# empty "I.E."), then "取　込".
setup_item 0                      # " 1. お気に入り変換"
press "お気に入りを取込" Down Down   # the list has the focus
shot import-row
press "お気に入りを取込" Return
wait_for 120 shown "お気に入り取込" || fail "no import message (shown: $(shown_titles))"
shot import-done
answer "お気に入り取込" Return
answer "お気に入りを取込" Escape

# " 5. HELP": nothing opens; the log names the file looked for.
setup_item 4                      # " 5. HELP"
wait_for 60 sh -c "iconv -f CP932 -t UTF-8 '$home'/Log*.log | grep -q 'WinHelp Not Exist Html Help File .*Vantelo.chm'" ||
  fail "the log does not say where the help file was looked for"

stop_program

# Every http and https bookmark of the export is a record.
expected="$(grep -o '<DT><A HREF="https\?://[^"]*"' "$export_file" | sed -e 's/^<DT><A HREF="//' -e 's/"$//' \
  -e 's/&amp;/\&/g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&#39;/'/g" | sort -u)"
[ "$(wc -l <<<"$expected")" -gt 250 ] || fail "the export holds too few http links: $(wc -l <<<"$expected")"
held="$(iconv -f CP932 -t UTF-8 "$home/urldb.db" | tr -d '\r' | sed -n 's/^0,//p' | sort -u)"
missing="$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$held"))"
[ -z "$missing" ] || fail "bookmarks missing from urldb.db ($(wc -l <<<"$missing") of $(wc -l <<<"$expected")):
$missing"
extra="$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$held"))"
[ -z "$extra" ] || fail "records that are no http bookmark of the export: $extra"
title="$(iconv -f CP932 -t UTF-8 "$home/urldb.db" | tr -d '\r' | grep -A1 -x '0,https://xn--wgv71a119e.jp/' | sed -n 's/^1,//p')"
[ "$title" = "日本語ドメイン" ] || fail "the Japanese title did not come through: \"$title\""
log="$(program_log)"
errors="$(grep -- '-E\] ' <<<"$log" | grep -v -e 'Shutdown信号を受信しました' || true)"
[ -z "$errors" ] || fail "error lines in the log: $errors"
echo "ok: a current browser's bookmarks.html imported by the README's recipe: $(wc -l <<<"$expected") http(s) bookmarks, all in urldb.db"
