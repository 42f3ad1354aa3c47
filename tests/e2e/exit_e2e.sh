#!/usr/bin/env bash
# How Vantelo ends, for real: under an X server of its own with a
# notification area, each case starts the program in a fresh working folder,
# brings it into a state (a use counted, a notice or a question up), sends a
# signal, and checks that the program ended by itself with status 0 (1 when
# its save could not be written), that "urldb.db" holds what it must and
# that the page-text store "DBFile.dmp" is gone.
#   exit_e2e.sh <program> [folder for screenshots]
# VTL_E2E_ONLY (optional): the groups to run, of signals, port, exit,
# ondemand, questions (blank-separated); all by default.
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool socat
start_x 1024x768

wanted() { [ -z "${VTL_E2E_ONLY:-}" ] || [[ " $VTL_E2E_ONLY " == *" $1 "* ]]; }

holder_pid=""
trap 'kill_program; end_helper holder_pid; cleanup' EXIT

target="http://www.example.com/index.html"

# A fresh working folder: one record used 0 times, counting on at $1.
prepare() {
  rm -rf "$home"
  install_program "$program"
  { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
  printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' "$1" >"$home/FavoritesConfig.ini"
}

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

# What every end leaves: no page-text store, no end forced by the wait for
# windows that do not unwind, no save begun inside another.
check_end() {
  [ ! -e "$home/DBFile.dmp" ] || fail "$case_name: the page-text store was left behind"
  ! logged "開いているダイアログが終了しないので終了します" || fail "$case_name: the end waited for a window that did not unwind"
  [ "$(program_log | grep -c 'CFavoritesWnd::Save アプリケーションの終了又はOnQueryEndSessionが指定されました')" -eq 1 ] ||
    fail "$case_name: not exactly one save began"
}

uses_saved() {
  tr -d '\r' <"$home/urldb.db" | grep -qx "6,$1" || fail "$case_name: urldb.db does not hold $1 use(s): $(cat "$home/urldb.db")"
}

count_use() {
  exec 4<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET /%s HTTP/1.1\r\nHost: localhost:%s\r\n\r\n' "$target" "$1" >&4
  timeout 20 cat <&4 >/dev/null || true
  exec 4<&- 4>&-
  wait_for 30 logged "ClientExecution" || fail "$case_name: the use was not served"
}

# Starts the program and waits for the end of its start-up: the port
# listens and the splash has gone (a tray menu opens only then).
start_and_wait() {
  start_program
  wait_for 90 port_open "$1" || fail "$case_name: the server never listened on $1"
  # The splash holds a second after the port opens; once fewer windows show,
  # it has gone (when it went before the count, the menu's retry covers it).
  local during
  during="$(program_windows | wc -l)"
  wait_for 30 sh -c "[ \$(xdotool search --onlyvisible --class Vantelo 2>/dev/null | wc -l) -lt $during ]" || true
  icon=""
  wait_for 60 find_icon || fail "$case_name: no icon in the notification area"
}
# ---- Ctrl+C in the terminal and a closed terminal end the program as
# SIGTERM does: the use counted in the session is saved, the store deleted.
if wanted signals; then
  for sig in INT HUP TERM; do
    case_name="SIG$sig"
    port="$(free_port)" || fail "no free port"
    prepare "$port"
    start_and_wait "$port"
    count_use "$port"
    end_with "$sig"
    uses_saved 1
    check_end
    logged "データの保存を終了しました" || fail "$case_name: no save in the log"
  done
fi

# ---- An end during start-up while the notice that the port is taken is up:
# the notice cannot wait for OK, the program saves and ends.
if wanted port; then
  case_name="port taken"
  port="$(free_port)" || fail "no free port"
  prepare "$port"
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" - >/dev/null 2>&1 &
  holder_pid=$!
  wait_for 30 port_open "$port" || fail "$case_name: the port holder did not listen"
  start_program
  wait_for 90 logged "DlgWelcome::OnOpenSocket" || fail "$case_name: the port was not found taken"
  wait_notice
  shot port-taken
  end_with TERM
  end_helper holder_pid
  uses_saved 0
  check_end
  logged "データの保存を終了しました" || fail "$case_name: no save in the log"
fi

# ---- The exit's save fails ("urldb.db.tmp" is a folder, so every save
# does): it says so, offers a chooser for another name, then asks whether to
# try again. A signal at each of the three steps ends the program once: no
# second save inside the first, the old file kept.
if wanted exit; then
  for step in notice chooser last; do
    for sig in TERM INT; do
      [ "$step" != last ] && [ "$sig" = INT ] && continue
      case_name="exit's save failing, $step up, SIG$sig"
      port="$(free_port)" || fail "no free port"
      prepare "$port"
      mkdir "$home/urldb.db.tmp"
      before="$(cat "$home/urldb.db")"
      start_and_wait "$port"
      count_use "$port"
      menu Down Return                  # "Favoritesの終了"
      walk_failed_save "$step" "データ保存後に終了"
      shot "exit-$step"
      # The use of the run is not on disk: status 1.
      end_with "$sig" 1
      [ "$(cat "$home/urldb.db")" = "$before" ] || fail "$case_name: urldb.db changed"
      check_end
      logged "データの保存に失敗しました．データを破棄します" || fail "$case_name: the failed save is not logged"
      logged "ExitInstance 終了します。(保存未完了)" || fail "$case_name: the end does not say that the save is not done"
    done
  done
fi

# ---- The save on demand fails the same way; a signal while its notice,
# its chooser or its report of the failure is up ends the program once.
if wanted ondemand; then
  for step in notice chooser last; do
    case_name="on-demand save failing, $step up"
    port="$(free_port)" || fail "no free port"
    prepare "$port"
    mkdir "$home/urldb.db.tmp"
    before="$(cat "$home/urldb.db")"
    start_and_wait "$port"
    setup_item 1                        # " 2. URLDB情報の保存"
    press "URLDB情報の保存" Return
    walk_failed_save "$step" "URL情報の保存"
    shot "on-demand-$step"
    # The exit's save cannot write either: status 1.
    end_with TERM 1
    [ "$(cat "$home/urldb.db")" = "$before" ] || fail "$case_name: urldb.db changed"
    check_end
  done
fi

# ---- The main window's own questions close at once on a signal; the
# session's use is saved.
if wanted questions; then
  questions=("1:URLDB情報の保存" "2:別URLDBの取込" "3:URL情報の手動収集")
  for entry in "${questions[@]}"; do
    item="${entry%%:*}"
    case_name="question \"${entry#*:}\""
    port="$(free_port)" || fail "no free port"
    prepare "$port"
    start_and_wait "$port"
    count_use "$port"
    setup_item "$item"
    wait_shown "${entry#*:}"
    end_with TERM
    uses_saved 1
    check_end
  done
fi

echo "ok: SIGINT, SIGHUP and SIGTERM save and end; an end closes the port notice, the exit's save question, the failure notice and the main window's questions"
