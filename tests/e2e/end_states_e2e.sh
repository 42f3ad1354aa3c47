#!/usr/bin/env bash
# Every end keeps what the run took in, for real: a table of the states the
# program can be in times the ways a session ends (the X server ended alone,
# one SIGTERM to the program, the notification area and the X server at the
# same moment, SIGTERM alone), with a notification area (trayer) and without
# one. The states:
#   splash      the start: the server listens, a use and a registration come
#               in, and the end follows at once (the splash still up)
#   unreadable  the start's box "urldb.dbを読み込めませんでした。…" up
#   restore     the start's question "URLDBの復元" up (urldb.db missing
#               beside a whole backup)
#   window      running, a use and a registration taken in, "URL検索" open
#   save        the exit's save has written "urldb.db.tmp" and its box that
#               no backup could be kept is up (tray menu only)
#   retry       the exit's save could not write (a folder at "urldb.db.tmp",
#               gone again before the end): "データの保存に失敗しました。
#               再度保存しますか" up (tray menu only)
#   password    a collection run's password question for a 401 up
#   due         a collection run waiting for a site whose 401 comes only
#               once the end has begun
# Each row runs in a fresh working folder under an X server of its own.
# After the end: status 0; "urldb.db" holds every use and registration the
# link-count server took in (unreadable: every record the start read; restore:
# every file as before the start, and the next start asks again); no
# "DBFile.dmp"; the next start gets the lock and the port.
#   end_states_e2e.sh <program> [folder for screenshots of the boxes]
# VTL_E2E_ONLY (optional): the rows to run, as shell patterns on their names
# "<state>/<end>/<area>", end x, together or term, area tray or none (e.g.
# "restore/*/* */x/tray"); all by default.
# VTL_END_STATES_ROUNDS (optional): rounds of the table, 1 by default; the
# splash, together and due rows are races, so run more by hand.
# VTL_E2E_PARALLEL (optional): rows at once, 3 by default.
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool python3 sha256sum flock
rounds="${VTL_END_STATES_ROUNDS:-1}"
parallel="${VTL_E2E_PARALLEL:-3}"
[ -z "$shots" ] || mkdir -p "$shots"

states=(splash unreadable restore window save retry password due)
ends=(x together term)
areas=(tray none)

target="http://www.example.com/index.html"
added="http://www.example.org/added.html"

# A web site that asks every request for a password (401): a request for
# /<name> is marked in the folder by "asked_<name>" and answered once
# "release_<name>" is there (every character but letters and digits as "_").
site_dir="$work/site"
mkdir -p "$site_dir"
start_site password "$site_dir" <<'SITE'
import http.server, os, re, sys, time
folder = sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = re.sub(r"[^A-Za-z0-9]", "_", self.path)
        open(os.path.join(folder, "asked_" + name), "a").close()
        for _ in range(6000):
            if os.path.exists(os.path.join(folder, "release_" + name)):
                break
            time.sleep(0.05)
        body = b"<html><body>no entry</body></html>"
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="end test"')
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".part", "w") as f:
    f.write("%d\n" % server.server_address[1])
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
SITE
# The row's page on that site, and the site's marks for it.
secret_page() {
  local path="/secret-$state-$end-$area-$round.html"
  secret="http://127.0.0.1:$site_port$path"
  secret_mark="${path//[^A-Za-z0-9]/_}"
}
release_secret() { touch "$site_dir/release_$secret_mark"; }
secret_asked() { [ -e "$site_dir/asked_$secret_mark" ]; }

stand_in_browser

# "size=$1" and the records http://r<n>.example/ n = 1..$2.
records() {
  local i
  printf 'size=%s\r\n' "$1"
  for ((i = 1; i <= $2; i++)); do db_record "http://r$i.example/" "$i"; done
}


# ---- one row: $1 state, $2 end, $3 area (tray or none)

# The row's working folder and settings; what the state needs on disk.
prepare() {
  local state=$1
  mkdir -p "$home" "$work/runtime"
  chmod 700 "$work/runtime"
  install -m 0755 "$program" "$home/Vantelo"
  local settings="URLREFPORT=$port\r\nURLREFERENCE=1\r\nBACKUP=2\r\nDEBUG=4\r\n" collect="AUTOCOLLECT=0\r\n"
  case "$state" in
    splash | window) { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db" ;;
    retry)
      { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
      # A folder at the new file's name: the save cannot write, and after
      # its notice and a chooser for another name asks to try again.
      mkdir "$home/urldb.db.tmp"
      ;;
    save)
      { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
      # Folders at both backup names: the save writes "urldb.db.tmp" whole,
      # cannot keep the old file as a backup, and says so before the rename.
      mkdir -p "$home/urldb.db.1/x" "$home/urldb.db.2/x"
      ;;
    password | due)
      secret_page
      target="$secret"
      # The site answers at once, or (due) only once the end has begun.
      [ "$state" = due ] || release_secret
      { printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
      # A collection of every record is due at once; a 401 asks for a
      # password also in an automatic run.
      collect="AUTOCOLLECT=1\r\nAUTOCOLLECT_NEXTDOT=1700000000\r\nCOLLECTION_TYPE=1\r\nACCESSDENIED=2\r\nCONNECTIONTIMEOUT=60\r\n"
      ;;
    unreadable)
      # Promises one record more than it holds: 19 of 20 are read.
      records 20 19 >"$home/urldb.db"
      cp "$home/urldb.db" "$work/original.db"
      ;;
    restore)
      records 3 3 >"$home/urldb.db.1"
      touch -d '@1700000000' "$home/urldb.db.1"
      ;;
  esac
  printf "[CONFIG]\r\n$settings$collect" >"$home/FavoritesConfig.ini"
}

shot() { [ -z "$shots" ] || [ -e "$shots/$1.png" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

# A use of the record and a registration through the server; with "wait",
# until the log says both were taken in.
use_server() {
  server_key
  request "$target"
  request "$key?httpADDURL=${added#http://}"
  [ "${1:-}" = wait ] || return 0
  wait_for 30 logged "ClientExecution データ送信正常終了" || fail "the use was not served"
  wait_for 30 logged "構文解析に成功しました。($added)" || fail "the URL was not registered"
}
took_use() { logged "ClientExecution データ送信正常終了"; }
took_registration() { logged "構文解析に成功しました。($added)"; }

# Brings the program into the row's state.
reach() {
  case "$state" in
    splash)
      # The splash holds a second after the port listens: the use, the
      # registration and the end come within it.
      local from=${EPOCHREALTIME/./}
      until port_open "$port"; do
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended during its start"
        [ $((${EPOCHREALTIME/./} - from)) -lt 90000000 ] || fail "the server never listened"
        sleep 0.05
      done
      from=${EPOCHREALTIME/./}
      use_server
      splash_note="ended $(((${EPOCHREALTIME/./} - from) / 1000)) ms after the port listened, $(program_windows | wc -l) window(s) up"
      ;;
    unreadable)
      wait_notice # "urldb.dbを読み込めませんでした。…"
      logged "KeepIncompleteFile" || fail "the box is not the unreadable file's"
      shot unreadable-box
      ;;
    restore)
      wait_for 90 shown "URLDBの復元" || fail "no question \"URLDBの復元\" (shown: $(shown_titles))"
      shot restore-question
      ;;
    window)
      wait_for 90 port_open "$port" || fail "the server never listened"
      use_server wait
      request "$key/http://FIND"
      wait_for 60 shown "URL検索" || fail "no window \"URL検索\" (shown: $(shown_titles))"
      ;;
    save | retry)
      wait_for 90 port_open "$port" || fail "the server never listened"
      use_server wait
      wait_for_icon
      only_icon() { [ "$(program_windows | wc -l)" -le 1 ]; }
      wait_for 120 only_icon || fail "the splash stays (shown: $(shown_titles))"
      menu Down Return # "Favoritesの終了"
      if [ "$state" = save ]; then
        wait_for 60 logged "権限などの問題でバックアップ" || fail "the save did not fail to keep a backup"
        wait_notice # "権限等の問題で前回データのバックアップに失敗しました。"
        shot save-backup-box
      else
        walk_failed_save last "データ保存後に終了"
        shot save-retry-question
        # The trouble is gone by the time the session ends: the end's last
        # try can write.
        rmdir "$home/urldb.db.tmp"
      fi
      ;;
    password)
      wait_for 90 port_open "$port" || fail "the server never listened"
      use_server wait
      wait_for 120 shown "ネットワーク パスワードの入力" || fail "no password question (shown: $(shown_titles))"
      shot password-question
      ;;
    due)
      wait_for 90 port_open "$port" || fail "the server never listened"
      use_server wait
      wait_for 120 secret_asked || fail "the collection run never asked the site (shown: $(shown_titles))"
      wait_for 60 shown "実行状態報告" || fail "no collection run (shown: $(shown_titles))"
      ;;
  esac
}

# Ends the session the row's way and waits (bounded beyond the program's own
# two-minute bound) for the program to end by itself.
end_session() {
  case "$end" in
    x) kill -TERM "$xvfb_pid" ;;
    together) kill -TERM "$app_pid" ${tray_pid:+"$tray_pid"} "$xvfb_pid" ;;
    term) kill -TERM "$app_pid" ;;
  esac
  # The site's 401 comes during the end.
  [ "$state" != due ] || release_secret
  local began=$SECONDS
  if ! wait_for 150 sh -c "! kill -0 $app_pid 2>/dev/null"; then
    bad+=("did not end within 150 s (shown: $(shown_titles))")
    kill_program
    return
  fi
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  ended="ended in $((SECONDS - began)) s"
  [ "$status" -eq 0 ] || bad+=("status $status")
}

# Starts the program on a new display of the row. A program that could not
# reach its X server (seen now and then on a loaded machine, with many
# servers started and ended side by side) is no fault of the end: a new
# server, and the start again.
start_on_display() {
  local try
  for try in 1 2 3; do
    new_display 1024x768 "$area"
    start_program
    wait_for 60 sh -c "ls '$home'/Log*.log >/dev/null 2>&1 || ! kill -0 $app_pid 2>/dev/null" || true
    if kill -0 "$app_pid" 2>/dev/null || ! grep -q -e "could not connect to display" -e "に接続できません" "$work/app.out"; then return 0; fi
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    notes+=("the X server $DISPLAY went away before the program reached it")
  done
}

# What the end must have left.
check_files() {
  [ ! -e "$home/DBFile.dmp" ] || bad+=("DBFile.dmp left")
  case "$state" in
    restore)
      # Every file as it was, and no new data file (the pages and the help
      # that each start writes again do not count).
      local changed
      changed="$(data_files_changed "$work/before.sums")"
      [ -z "$changed" ] || bad+=("files changed or made: $changed")
      ;;
    unreadable)
      if [ ! -f "$home/urldb.db" ]; then
        bad+=("no urldb.db saved")
      else
        [ "$(urls_of "$home/urldb.db")" = "$(urls_of "$work/original.db")" ] || bad+=("urldb.db does not hold the 19 records read")
      fi
      cmp -s "$work/original.db" "$home/urldb.db.unreadable" || bad+=("urldb.db.unreadable is not the file as it was")
      ;;
    *)
      if took_use && [ "$(uses_of "$home/urldb.db" "$target")" != 1 ]; then bad+=("the use is not in urldb.db"); fi
      if took_registration && ! { urls_of "$home/urldb.db" | grep -xF "$added" >/dev/null; }; then
        bad+=("the registration is not in urldb.db")
      fi
      took_use || took_registration || notes+=("the server took nothing in")
      ;;
  esac
}

# The next start gets the lock and the port; boxes it shows are answered with
# Enter (the start's question must come again after an unanswered one).
next_start() {
  rm -rf "$home/urldb.db.1/x" "$home/urldb.db.2/x"
  rmdir "$home/urldb.db.1" "$home/urldb.db.2" 2>/dev/null || true
  sed -i 's/^AUTOCOLLECT=1/AUTOCOLLECT=0/' "$home/FavoritesConfig.ini"
  mv "$home"/Log*.log "$work/" 2>/dev/null || true
  start_on_display
  local asked="" box end=$((SECONDS + 120))
  until port_open "$port"; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      bad+=("the next start ended: $(head -n 2 "$work/app.out" | tr '\n' ' ')$(logged 既に起動しています && echo ' (the lock was held)' || true)")
      app_pid=""
      return
    fi
    if [ $SECONDS -ge $end ]; then
      bad+=("the next start did not get the port (shown: $(shown_titles))")
      kill_program
      return
    fi
    box="$(notice_window || xdotool search --onlyvisible --name '^URLDBの復元$' 2>/dev/null | head -n1)" || true
    if [ -n "$box" ]; then
      asked+="$(xdotool getwindowname "$box" 2>/dev/null) "
      xdotool windowfocus --sync "$box" 2>/dev/null || true
      xdotool key Return || true
      wait_for 60 window_gone "$box" || true
    fi
    sleep 0.2
  done
  if [ "$state" = restore ]; then
    [[ "$asked" == *URLDBの復元* ]] || bad+=("the next start did not ask \"URLDBの復元\" again")
  elif [ -n "$asked" ]; then
    notes+=("the next start showed: $asked")
  fi
  kill -TERM "$app_pid"
  if wait_for 90 sh -c "! kill -0 $app_pid 2>/dev/null"; then
    local status=0
    wait "$app_pid" || status=$?
    [ "$status" -eq 0 ] || bad+=("the next start ended with status $status")
  else
    bad+=("the next start did not end on SIGTERM")
    kill_program
  fi
  app_pid=""
}

run_row() {
  state=$1 end=$2 area=$3
  row="$state/$end/$area" case_name="$state/$end/$area"
  work="$rows_dir/$state-$end-$area-$round" home="$work/home"
  mkdir -p "$work"
  app_pid="" tray_pid="" xvfb_pid="" icon="" last_menu="" last_icon_click=0
  bad=() notes=() ended="" splash_note=""
  # A step that cannot be reached is the test's failure, not the end's.
  fail() {
    echo "FAIL $row: not reached: $* $(program_log 2>/dev/null | tail -n 3 | tr '\n' ' ')" >"$work/result"
    exit 1
  }
  trap 'kill_program; kill $tray_pid $xvfb_pid 2>/dev/null || true' EXIT
  port="$(free_port)" || fail "no free port"
  prepare "$state"
  sums "$home" >"$work/before.sums"
  start_on_display
  reach
  end_session
  check_files
  next_start
  local details="$ended${splash_note:+; $splash_note}${notes[*]:+; ${notes[*]}}"
  if [ ${#bad[@]} -eq 0 ]; then
    echo "ok   $row ($details)" >"$work/result"
  else
    local joined
    joined="$(printf '%s; ' "${bad[@]}")"
    echo "FAIL $row: ${joined%; } ($details)" >"$work/result"
  fi
}

selected=()
for state in "${states[@]}"; do
  for end in "${ends[@]}"; do
    for area in "${areas[@]}"; do
      # A save's questions are reached through the tray menu only.
      [[ "$state" == save || "$state" == retry ]] && [ "$area" = none ] && continue
      name="$state/$end/$area"
      if [ -n "${VTL_E2E_ONLY:-}" ]; then
        match=""
        for pattern in $VTL_E2E_ONLY; do
          # shellcheck disable=SC2053
          [[ "$name" == $pattern ]] && match=1
        done
        [ -n "$match" ] || continue
      fi
      selected+=("$name")
    done
  done
done

rows_dir="$work/rows"
mkdir -p "$rows_dir"
results=()
for round in $(seq 1 "$rounds"); do
  for name in "${selected[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge $((parallel + ${#helper_pids[@]})) ]; do sleep 0.3; done
    IFS=/ read -r state end area <<<"$name"
    (
      set -E
      trap 'fail "a step of the test failed (line $LINENO: $BASH_COMMAND)"' ERR
      run_row "$state" "$end" "$area"
    ) 2>"$rows_dir/$state-$end-$area-$round.err" &
    results+=("$rows_dir/$state-$end-$area-$round")
  done
done
while [ "$(jobs -rp | wc -l)" -gt ${#helper_pids[@]} ]; do sleep 0.3; done

row_results "${results[@]}" || fail "some ends lost what the run took in, or changed files of an unanswered start (above)"
echo "ok: ${#selected[@]} rows x $rounds round(s): every end kept what the run took in"
