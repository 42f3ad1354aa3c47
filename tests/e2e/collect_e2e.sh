#!/usr/bin/env bash
# A collection run by hand, as its user sees it: Vantelo in its installed
# layout under an X server of its own with a notification area, its URL
# database full of pages of a loopback web site of the test's own (pages in
# Shift_JIS, EUC-JP, ISO-2022-JP and UTF-8, one of frames, a page not found,
# a failing server, a redirect, and addresses where nobody answers).
# " 4. URL手動収集" is chosen in the tray menu's "設定実行" and confirmed; the
# run's window must end showing "URL( N / N )" and "処理は終了しました。" on
# the screen (what the X server holds of the window is compared with the
# window as the end must paint it), and after SIGTERM urldb.db must hold
# every page's status, title and text.
#   collect_e2e.sh <program> <end probe> [folder for screenshots]
set -euo pipefail

program="$1"
probe="$2"
shots="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool import compare convert python3
install_program "$program"
site="$here/collect_site.py"

# The web site, on a port of its own.
python3 "$site" serve "$work/site.port" 2>"$work/site.log" &
helper_pids+=($!)
wait_for 60 test -s "$work/site.port" || fail "the test's web site did not start: $(cat "$work/site.log")"
port="$(cat "$work/site.port")"
python3 "$site" database "$port" "$home/urldb.db"
count="$(python3 "$site" count)"

# No link-count server (it needs no port here), the run's window stays up at
# its end, every record is collected.
printf '[CONFIG]\r\nURLREFERENCE=0\r\nAUTOCOLLECT=0\r\nCOLLECTION_TYPE=1\r\nCLOSEDIALOG_URLNAVI=0\r\nCONNECTIONTIMEOUT=30\r\nDEBUG=3\r\n' \
  >"$home/FavoritesConfig.ini"

start_x 1024x768

# How the window must look at the run's end, drawn by the run's own template
# on this X server (same fonts, same size), and where its texts are.
"$probe" "$count" "$work/expected.png" >"$work/expected.rects" 2>"$work/probe.out" ||
  fail "the end probe failed: $(cat "$work/probe.out")"

start_program
wait_for_icon
# The splash goes a while after the icon shows (a slow start, under the
# thread checker, shows the icon first); then the icon alone shows, and a
# new window after the right click is the menu.
only_icon() { [ "$(program_windows | wc -l)" -le 1 ]; }
wait_for 120 only_icon || fail "the splash stays (shown: $(shown_titles))"

setup_item 3                      # " 4. URL手動収集"
answer "URL情報の手動収集" Return   # "はい"
wait_for 60 shown "実行状態報告" || fail "no collection run (shown: $(shown_titles))"
navi="$(xdotool search --onlyvisible --name '^実行状態報告$' | head -n1)"

# The run goes through every record; the log tells each one's end.
collected() { [ "$(program_log | grep -c 'WebClient::Get (.*)からHTMLの収集を終了')" -ge "$count" ]; }
wait_for 240 collected || fail "the run did not collect all $count URLs: $(program_log | grep -c 'からHTMLの収集を終了') collected"

# What the window shows: the X server's picture of it, cut to a text's place.
crop() { # image name rect-line
  local x y w h
  read -r _ x y w h <<<"$3"
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$work/$2.png"
}
position_rect="$(grep '^position ' "$work/expected.rects")"
status_rect="$(grep '^status ' "$work/expected.rects")"
crop "$work/expected.png" expected-position "$position_rect"
crop "$work/expected.png" expected-status "$status_rect"
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]; }
shows_end() {
  import -window "$navi" "$work/shown.png" 2>/dev/null || return 1
  crop "$work/shown.png" shown-position "$position_rect"
  crop "$work/shown.png" shown-status "$status_rect"
  same "$work/shown-position.png" "$work/expected-position.png" &&
    same "$work/shown-status.png" "$work/expected-status.png"
}
# Nothing else happens in the window from here on: it must paint the end by
# itself (a generous bound: the machine may be loaded).
if ! wait_for 60 shows_end; then
  cp "$work/shown.png" "$work/expected.png" "${shots:-$work}/" 2>/dev/null || true
  fail "the run's window does not show its end (URL( $count / $count ), 処理は終了しました。); its texts are current but it was not painted"
fi
[ -z "$shots" ] || cp "$work/shown.png" "$shots/collection-end.png"

stop_program
python3 "$site" check "$port" "$home/urldb.db" >"$work/check.out" || fail "urldb.db after the run: $(cat "$work/check.out")"
[ ! -e "$home/DBFile.dmp" ] || fail "the page-text store was left behind"
log="$(program_log)"
errors="$(grep -- '-E\] ' <<<"$log" | grep -v -e 'Shutdown信号を受信しました' || true)"
[ -z "$errors" ] || fail "error lines in the log: $errors"
echo "ok: collection run of $count URLs on $DISPLAY: window painted its end, urldb.db holds every page"
