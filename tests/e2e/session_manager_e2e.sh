#!/usr/bin/env bash
# A session manager ends the session under Vantelo, for real: a manager of
# the X session protocol of the test's own (vtl_session_manager) listens,
# Vantelo is started with SESSION_MANAGER naming it and registers, a use is
# counted through the link-count server, a state is brought about (idle,
# "URL登録" open, the question of " 2. URLDB情報の保存" up), and the manager
# ends the session: with "Die" alone, as an immediate shutdown does (nobody
# is asked to save), or with a log-off that asks to save first. Each way,
# the program saves the run without a question and ends by itself with
# status 0: the use is in "urldb.db", the page-text store is gone.
#   session_manager_e2e.sh <program> <session manager> [folder for screenshots]
# VTL_E2E_ONLY (optional): the rows to run, as "mode-state" (die-idle,
# die-window, die-question, checkpoint-idle), blank-separated; all by default.
set -euo pipefail

program="$1"
manager="$2"
shots="${3:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool
start_x 1024x768

manager_pid=""
trap 'kill_program; end_helper manager_pid; cleanup' EXIT

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

target="http://www.example.com/index.html"

# What every end leaves, as the signals' ends: one save, no page-text store,
# no end forced by windows that did not unwind.
check_end() {
  [ ! -e "$home/DBFile.dmp" ] || fail "$case_name: the page-text store was left behind"
  ! logged "開いているダイアログが終了しないので終了します" || fail "$case_name: the end waited for a window that did not unwind"
  [ "$(program_log | grep -c 'CFavoritesWnd::Save アプリケーションの終了又はOnQueryEndSessionが指定されました')" -eq 1 ] ||
    fail "$case_name: not exactly one save began"
  tr -d '\r' <"$home/urldb.db" | grep -qx "6,1" || fail "$case_name: urldb.db does not hold the use: $(cat "$home/urldb.db")"
  logged "データの保存を終了しました" || fail "$case_name: no save in the log"
  logged "ExitInstance 終了します。(保存済み)" || fail "$case_name: the end does not say that the run is saved"
}

# The manager's lines so far.
manager_said() { grep -qx -- "$1" "$work/manager.out" 2>/dev/null; }

run_case() {
  local mode=$1 state=$2
  case_name="$mode, $state"
  rm -rf "$home" "$work/manager.out" "$work/manager.address"
  install_program "$program"
  port="$(free_port)" || fail "no free port"
  { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
  printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' "$port" >"$home/FavoritesConfig.ini"

  "$manager" "$work/manager.address" "$mode" >"$work/manager.out" 2>"$work/manager.err" &
  manager_pid=$!
  wait_for 30 test -s "$work/manager.address" || fail "$case_name: the session manager did not listen: $(cat "$work/manager.err")"
  SESSION_MANAGER="$(cat "$work/manager.address")" start_program
  wait_for 60 manager_said registered || fail "$case_name: Vantelo did not register with the session manager"
  wait_for 90 port_open "$port" || fail "$case_name: the server never listened on $port"
  server_key
  request "$target"
  wait_for 30 logged "ClientExecution データ送信正常終了" || fail "$case_name: the use was not served"
  case "$state" in
    idle) ;;
    window)
      request "$key/http://INSERT"
      wait_shown "URL登録"
      ;;
    question)
      wait_for 60 find_icon || fail "$case_name: no icon in the notification area"
      setup_item 1                      # " 2. URLDB情報の保存"
      wait_shown "URLDB情報の保存"
      ;;
  esac
  shot "before-$mode-$state"
  kill -USR1 "$manager_pid"
  local end=$((SECONDS + 90))
  while kill -0 "$app_pid" 2>/dev/null; do
    if [ $SECONDS -ge $end ]; then
      shot "stuck-$mode-$state"
      fail "$case_name: Vantelo did not end when the session ended (shown: $(shown_titles); manager: $(tr '\n' ' ' <"$work/manager.out"))"
    fi
    sleep 0.2
  done
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$case_name: Vantelo ended with status $status, not 0"
  check_end
  if [ "$mode" = checkpoint ]; then
    manager_said "save-yourself-done 1" || fail "$case_name: the save the manager asked for was not reported done"
  fi
  end_helper manager_pid
}

wanted() { [ -z "${VTL_E2E_ONLY:-}" ] || [[ " $VTL_E2E_ONLY " == *" $1 "* ]]; }
for row in "die idle" "die window" "die question" "checkpoint idle"; do
  wanted "${row/ /-}" || continue
  run_case $row
done

echo "ok: a session manager's Die alone (idle, \"URL登録\" open, a question up) and a log-off that saves first both save the run and end with status 0"
