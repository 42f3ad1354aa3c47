#!/usr/bin/env bash
# An end that cannot be refused never depends on the display, for real: the
# X server is stopped (SIGSTOP: the connection stays open, as with a hung
# display server or a remote display whose network stalls) until the GUI
# thread waits in the X library, then SIGTERM goes to Vantelo alone. Rows:
#   window   running; a use and a registration taken in through the server,
#            "URL登録" open (its caret repaints)
#   restore  the start's question "URLDBの復元" up (urldb.db missing beside a
#            whole backup): nothing loaded
# Each must end by itself within the two-minute bound, with status 0 and the
# end's log word: "保存済み" with the use and the registration in "urldb.db"
# (window), "保存不要" with every file as it was (restore); no "DBFile.dmp".
# The X server is resumed (SIGCONT) before it is ended.
#   hung_display_e2e.sh <program>
# VTL_E2E_ONLY (optional): the rows to run, by name.
set -euo pipefail

program="$1"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool sha256sum

rows=(window restore)
target="http://www.example.com/index.html"
added="http://www.example.org/added.html"
stand_in_browser

# The GUI thread (the process's first thread) waits in the X library for a
# reply that never comes: a futex wait without a time-out (its event loop
# waits in poll, with its timers' time-out).
gui_thread_waits_on_x() { grep -Eq '^202 0x[0-9a-f]+ 0x18[09] 0x[0-9a-f]+ 0x0 ' "/proc/$app_pid/syscall" 2>/dev/null; }

run_row() {
  state=$1 case_name=$1
  work="$rows_dir/$state" home="$work/home"
  mkdir -p "$work"
  app_pid="" tray_pid="" xvfb_pid="" stopped=""
  bad=() notes=()
  fail() {
    echo "FAIL $state: not reached: $* $(program_log 2>/dev/null | tail -n 3 | tr '\n' ' ')" >"$work/result"
    exit 1
  }
  # A stopped X server takes no SIGTERM: it is resumed first.
  trap 'kill_program; [ -z "$stopped" ] || kill -CONT $xvfb_pid 2>/dev/null; kill $tray_pid $xvfb_pid 2>/dev/null || true' EXIT
  port="$(free_port)" || fail "no free port"
  install_program "$program"
  printf "[CONFIG]\r\nURLREFPORT=$port\r\nURLREFERENCE=1\r\nBACKUP=2\r\nDEBUG=4\r\nAUTOCOLLECT=0\r\n" >"$home/FavoritesConfig.ini"
  case "$state" in
    window) { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db" ;;
    restore)
      { printf 'size=3\r\n'; db_record http://r1.example/ 1; db_record http://r2.example/ 2; db_record http://r3.example/ 3; } >"$home/urldb.db.1"
      touch -d '@1700000000' "$home/urldb.db.1"
      ;;
  esac
  sums "$home" >"$work/before.sums"
  start_x 1024x768
  start_program
  case "$state" in
    window)
      wait_for 90 port_open "$port" || fail "the server never listened"
      server_key
      request "$target"
      request "$key?httpADDURL=${added#http://}"
      wait_for 30 logged "ClientExecution データ送信正常終了" || fail "the use was not served"
      wait_for 30 logged "構文解析に成功しました。($added)" || fail "the URL was not registered"
      request "$key/http://INSERT"
      wait_for 60 shown "URL登録" || fail "no window \"URL登録\" (shown: $(shown_titles))"
      ;;
    restore)
      wait_for 90 shown "URLDBの復元" || fail "no question \"URLDBの復元\" (shown: $(shown_titles))"
      ;;
  esac
  kill -STOP "$xvfb_pid"
  stopped=1
  wait_for 30 gui_thread_waits_on_x || notes+=("the GUI thread was not seen waiting on the display")
  kill -TERM "$app_pid"
  local status=0
  await_bounded_end "$SECONDS" || true
  kill -CONT "$xvfb_pid"
  stopped=""
  [ ! -e "$home/DBFile.dmp" ] || bad+=("DBFile.dmp left")
  case "$state" in
    window)
      logged "(保存済み)" || bad+=("no \"(保存済み)\" in the log")
      [ "$(uses_of "$home/urldb.db" "$target")" = 1 ] || bad+=("the use is not in urldb.db")
      urls_of "$home/urldb.db" | grep -xF "$added" >/dev/null || bad+=("the registration is not in urldb.db")
      ;;
    restore)
      logged "(保存不要)" || bad+=("no \"(保存不要)\" in the log")
      local changed
      changed="$(data_files_changed "$work/before.sums")"
      [ -z "$changed" ] || bad+=("files changed or made: $changed")
      ;;
  esac
  local said
  said="$(printf '%s; ' "${notes[@]}")"
  said="${said%; }"
  if [ ${#bad[@]} -eq 0 ]; then
    echo "ok   $state ($said)" >"$work/result"
  else
    local joined
    joined="$(printf '%s; ' "${bad[@]}")"
    echo "FAIL $state: ${joined%; } ($said) $(program_log 2>/dev/null | grep -e SessionEnd -e RunSave | tail -n 4 | tr '\n' ' ')" >"$work/result"
  fi
}

rows_dir="$work/rows"
mkdir -p "$rows_dir"
results=()
for state in "${rows[@]}"; do
  if [ -n "${VTL_E2E_ONLY:-}" ] && [[ " $VTL_E2E_ONLY " != *" $state "* ]]; then continue; fi
  (
    set -E
    trap 'fail "a step of the test failed (line $LINENO: $BASH_COMMAND)"' ERR
    run_row "$state"
  ) 2>"$rows_dir/$state.err" &
  results+=("$rows_dir/$state")
done
wait

row_results "${results[@]}" || fail "an end waited on a display that does not answer (above)"
echo "ok: every end with a hung display ended within the bound and kept what the run took in"
