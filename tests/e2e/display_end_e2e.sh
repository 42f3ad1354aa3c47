#!/usr/bin/env bash
# Vantelo when its display goes away, for real: each round starts an X server
# of its own with a notification area, the program in a fresh working folder,
# counts a use and registers a URL through the link-count server, opens a
# window, and then ends the display: the X server alone, or one signal to
# Vantelo, the notification area and the X server at the same moment (as at
# the end of a session). The display also goes while a collection run
# fetches from a web site that never answers (a weekly collection runs at
# log-off too), the X server alone or with the signal to all three, and the
# X server alone while a question of the tray menu is up. Every time the
# program must end by itself within seconds with status 0, "urldb.db" must
# hold the use and the registration, "DBFile.dmp" must be gone, and a new
# start must get the port and the lock.
#   display_end_e2e.sh <program>
# VTL_DISPLAY_END_ROUNDS (optional): "<rounds of the X server alone>
# <rounds of the signal to all three> <rounds during a collection run>",
# "3 8 1" by default; a race shows itself only now and then, so run more by
# hand (e.g. "10 20 5").
set -euo pipefail

program="$1"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool
read -r alone_rounds together_rounds collect_rounds <<<"${VTL_DISPLAY_END_ROUNDS:-3 8 1}"
collect_rounds="${collect_rounds:-1}"

trap 'kill_program; cleanup' EXIT

port="$(free_port)" || fail "no free port"
target="http://www.example.com/index.html"
added="http://www.example.org/added.html"

# A web site that takes every request and never answers: a fetch from it runs
# until its time-out. Each request leaves a mark in $work/asked.
start_site slow "$work/asked" <<'SITE'
import os, socket, sys, threading, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
with open(sys.argv[1] + ".part", "w") as f:
    f.write("%d\n" % server.getsockname()[1])
os.rename(sys.argv[1] + ".part", sys.argv[1])
def hold(connection):
    connection.recv(65536)
    with open(sys.argv[2], "a") as f:
        f.write("asked\n")
    time.sleep(3600)
while True:
    connection, _ = server.accept()
    threading.Thread(target=hold, args=(connection,), daemon=True).start()
SITE
slow_port="$site_port"

stand_in_browser

prepare() {
  rm -rf "$home"
  install_program "$program"
  { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
  # Every record is collected by a run by hand, and a fetch waits up to 60 s.
  printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nCOLLECTION_TYPE=1\r\nCONNECTIONTIMEOUT=60\r\nDEBUG=4\r\n' \
    "$port" >"$home/FavoritesConfig.ini"
}

# Starts the program and waits until it listens and shows its icon (the
# start-up has ended), then brings it into the state every round ends from:
# with the window "URL検索" open, or with $1 "collect" a collection run
# fetching from the site that never answers, or with $1 "question" the
# question of a run by hand up.
start_and_use() {
  local open="${1:-find}"
  start_program
  wait_for 90 port_open "$port" || fail "$case_name: the server never listened on $port (a new start must get the port): $(program_log 2>/dev/null | tail -n 5)"
  wait_for 60 find_icon || fail "$case_name: no icon in the notification area"
  local key
  server_key
  request "$target"
  wait_for 30 logged "ClientExecution データ送信正常終了" || fail "$case_name: the use was not served"
  request "$key?httpADDURL=${added#http://}"
  wait_for 30 logged "構文解析に成功しました。($added)" || fail "$case_name: the URL was not registered"
  case "$open" in
    find)
      request "$key/http://FIND"
      wait_for 60 shown "URL検索" || fail "$case_name: no window \"URL検索\" (shown: $(shown_titles))"
      ;;
    collect | question)
      only_icon() { [ "$(program_windows | wc -l)" -le 1 ]; }
      wait_for 120 only_icon || fail "$case_name: the splash stays (shown: $(shown_titles))"
      rm -f "$work/asked"
      setup_item 3  # " 4. URL手動収集"
      wait_for 60 shown "URL情報の手動収集" || fail "$case_name: no question (shown: $(shown_titles))"
      [ "$open" = question ] && return 0
      answer "URL情報の手動収集" Return  # "はい"
      wait_for 60 shown "実行状態報告" || fail "$case_name: no collection run (shown: $(shown_titles))"
      wait_for 60 test -s "$work/asked" || fail "$case_name: the run never asked the site: $(program_log | tail -n 5)"
      ;;
  esac
}

# Waits (bounded) for the program to end by itself, then checks what it left.
check_end() {
  local end=$((SECONDS + 30)) began=$SECONDS
  while kill -0 "$app_pid" 2>/dev/null; do
    [ $SECONDS -lt $end ] || fail "$case_name: Vantelo did not end ($(tail -n 3 "$work/app.out" | tr '\n' ' '))"
    sleep 0.2
  done
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  echo "$case_name: ended after about $((SECONDS - began)) s"
  [ "$status" -eq 0 ] || fail "$case_name: Vantelo ended with status $status"
  tr -d '\r' <"$home/urldb.db" | grep -qx "6,1" || fail "$case_name: urldb.db does not hold the use: $(cat "$home/urldb.db")"
  tr -d '\r' <"$home/urldb.db" | grep -qx "0,$added" || fail "$case_name: urldb.db does not hold $added: $(cat "$home/urldb.db")"
  [ ! -e "$home/DBFile.dmp" ] || fail "$case_name: the page-text store was left behind"
  logged "データの保存を終了しました" || fail "$case_name: no save in the log"
  wait_for 30 port_free "$port" || fail "$case_name: the port stays taken"
}

for round in $(seq 1 "$alone_rounds"); do
  # The X server goes first by SIGTERM, then by SIGKILL, by turns.
  signal=TERM
  [ $((round % 2)) -eq 0 ] && signal=KILL
  case_name="X server ended alone (SIG$signal), round $round"
  new_display 1024x768
  prepare
  start_and_use
  kill "-$signal" "$xvfb_pid"
  # (the shell's own note of a killed job goes to the wait's error output)
  { wait "$xvfb_pid"; } 2>/dev/null || true
  xvfb_pid=""
  check_end
  logged "接続が切れました" || fail "$case_name: the log does not say that the display went away"
done

# The records all lie on the site that never answers: the run's first fetch
# is still waiting when the display goes.
for round in $(seq 1 "$collect_rounds"); do
  for end in "alone collect" "alone question" "together collect"; do
    read -r how open <<<"$end"
    target="http://127.0.0.1:$slow_port/index.html"
    added="http://127.0.0.1:$slow_port/added.html"
    new_display 1024x768
    prepare
    if [ "$how" = alone ]; then
      case_name="X server ended alone during a ${open/collect/collection run}, round $round"
      start_and_use "$open"
      kill -TERM "$xvfb_pid"
      { wait "$xvfb_pid"; } 2>/dev/null || true
      xvfb_pid=""
      check_end
      logged "接続が切れました" || fail "$case_name: the log does not say that the display went away"
    else
      case_name="one SIGTERM to Vantelo, the notification area and the X server during a collection run, round $round"
      start_and_use "$open"
      kill -TERM "$app_pid" "$tray_pid" "$xvfb_pid"
      check_end
    fi
  done
done
target="http://www.example.com/index.html"
added="http://www.example.org/added.html"

for round in $(seq 1 "$together_rounds"); do
  case_name="one SIGTERM to Vantelo, the notification area and the X server, round $round"
  new_display 1024x768
  prepare
  start_and_use
  kill -TERM "$app_pid" "$tray_pid" "$xvfb_pid"
  check_end
done

# The last end, too, left the lock and the port to a new start.
case_name="a new start"
new_display 1024x768
prepare
start_program
wait_for 90 port_open "$port" || fail "$case_name: the server never listened on $port"
stop_program

echo "ok: $alone_rounds ends of the X server alone, $together_rounds ends of all three at once, and $collect_rounds of each during a collection run or a question saved and ended"
