#!/usr/bin/env bash
# Every request the link-count server answered "200" is in the saved
# "urldb.db", whatever ends the program while clients keep asking: four
# clients send counted links back to back (each to its own URLs), every
# tenth request a keyed registration of a new URL, and half a second into
# the load the end comes:
#   x         the X server ends alone
#   together  one SIGTERM to the program, the notification area and the X
#             server at once
#   term      SIGTERM to the program alone
#   menu      the tray menu's "Favoritesの終了"
# Each row runs in a fresh working folder of 3,000 records under an X server
# of its own; the clients write down every request answered "200", and
# after the end every counted use and every registration among them must be
# in "urldb.db" (status 0, no "DBFile.dmp"). One more row, where a file
# system can be mounted (root, as in CI; else it is skipped): the disk fills
# up under the running program, and SIGTERM's save cannot be written: status
# 1, the log says so ("保存未完了"), and "urldb.db" stays as it was.
#   end_under_load_e2e.sh <program>
# VTL_E2E_ONLY (optional): the rows to run, as shell patterns ("x term");
# VTL_END_LOAD_ROUNDS (optional): rounds of the table, 1 by default.
set -euo pipefail

program="$1"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool python3
rounds="${VTL_END_LOAD_ROUNDS:-1}"
parallel="${VTL_E2E_PARALLEL:-3}"
rows=(x together term menu full)
stand_in_browser
top="$work"

# Four clients on the server at $1 with the key $2, until the server stops
# answering (or a minute has passed); every request answered "200" is
# written to $3, one "count <url>" or "reg <url>" a line.
cat >"$top/clients.py" <<'CLIENTS'
import socket, sys, threading, time
port, key, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lock = threading.Lock()
answered = []
def ask(path):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    try:
        s.sendall(("GET /%s HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % (path, port)).encode())
        reply = b""
        while True:
            part = s.recv(65536)
            if not part:
                break
            reply += part
        return reply.split(b"\r\n", 1)[0]
    finally:
        s.close()
def client(n):
    refused, i, end = 0, 0, time.time() + 60
    while time.time() < end and refused < 20:
        i += 1
        if i % 10 == 0:
            url = "http://reg-%d-%d.example/r.html" % (n, i)
            kind, path = "reg", "%s?httpADDURL=reg-%d-%d.example/r.html" % (key, n, i)
        else:
            url = "http://r%d.example/" % (1 + n * 10 + i % 10)
            kind, path = "count", url
        try:
            line = ask(path)
        except OSError:
            refused += 1
            time.sleep(0.05)
            continue
        if b" 200 " in line:
            with lock:
                answered.append("%s %s" % (kind, url))
threads = [threading.Thread(target=client, args=(n,)) for n in range(4)]
for t in threads:
    t.start()
open(out + ".started", "w").close()
for t in threads:
    t.join()
with open(out + ".part", "w") as f:
    f.write("".join(line + "\n" for line in answered))
import os
os.rename(out + ".part", out)
CLIENTS

# "size=3000" and the records http://r<n>.example/, each used 0 times.
records() {
  local i
  printf 'size=3000\r\n'
  for ((i = 1; i <= 3000; i++)); do db_record "http://r$i.example/" 0; done
}
records >"$top/records.db"

urls_of() { tr -d '\r' <"$1" | sed -n 's/^0,//p' | sort; }
# Every URL of a database file with its uses, "url uses" a line.
uses_in() { tr -d '\r' <"$1" | awk '/^0,/ { url = substr($0, 3) } /^6,/ { print url, substr($0, 3) }' | sort; }

run_row() {
  local row=$1
  work="$rows_dir/$row-$round" home="$work/home"
  mkdir -p "$work"
  app_pid="" tray_pid="" xvfb_pid="" icon="" last_menu="" last_icon_click=0
  bad=() notes=()
  fail() {
    echo "FAIL $row: not reached: $* $(program_log 2>/dev/null | tail -n 3 | tr '\n' ' ')" >"$work/result"
    exit 1
  }
  mounted=""
  trap 'kill_program; kill $tray_pid $xvfb_pid 2>/dev/null || true; [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null || true' EXIT
  if [ "$row" = full ]; then
    mkdir -p "$work/full"
    if ! mount -t tmpfs -o size=64m,mode=0755 tmpfs "$work/full" 2>/dev/null; then
      echo "skip $row: cannot mount a file system here" >"$work/result"
      return 0
    fi
    mounted="$work/full"
    home="$work/full/home"
  fi
  port="$(free_port)" || fail "no free port"
  mkdir -p "$home" "$work/runtime"
  chmod 700 "$work/runtime"
  install -m 0755 "$program" "$home/Vantelo"
  cp "$top/records.db" "$home/urldb.db"
  printf "[CONFIG]\r\nURLREFPORT=$port\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nBACKUP=2\r\nDEBUG=3\r\n" >"$home/FavoritesConfig.ini"
  new_display 1024x768
  start_program
  wait_for 90 port_open "$port" || fail "the server never listened"
  server_key

  if [ "$row" = full ]; then
    # A use taken in, then the disk full: every block but 200 KB taken,
    # less than the save of 3,000 records needs, enough for the log.
    request "http://r1.example/"
    wait_for 30 logged "ClientExecution データ送信正常終了" || fail "the use was not served"
    local avail
    avail="$(df --output=avail -k "$mounted" | tail -n1 | tr -d ' ')"
    dd if=/dev/zero of="$mounted/filler" bs=1k count=$((avail - 200)) 2>/dev/null || true
    cp "$home/urldb.db" "$work/before.db"
    kill -TERM "$app_pid"
  else
    python3 "$top/clients.py" "$port" "$key" "$work/answered" 2>"$work/clients.log" &
    local clients=$!
    wait_for 30 test -e "$work/answered.started" || fail "the clients did not start"
    if [ "$row" = menu ]; then
      wait_for_icon
      only_icon() { [ "$(program_windows | wc -l)" -le 1 ]; }
      wait_for 120 only_icon || fail "the splash stays (shown: $(shown_titles))"
      menu Down Return # "Favoritesの終了"
    else
      sleep 0.5 # into the load
      case "$row" in
        x) kill -TERM "$xvfb_pid" ;;
        together) kill -TERM "$app_pid" ${tray_pid:+"$tray_pid"} "$xvfb_pid" ;;
        term) kill -TERM "$app_pid" ;;
      esac
    fi
  fi

  if ! wait_for 150 sh -c "! kill -0 $app_pid 2>/dev/null"; then
    bad+=("did not end within 150 s")
    kill_program
  else
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    local want=0
    [ "$row" != full ] || want=1
    [ "$status" -eq "$want" ] || bad+=("status $status, not $want")
  fi
  [ ! -e "$home/DBFile.dmp" ] || bad+=("DBFile.dmp left")

  if [ "$row" = full ]; then
    logged "CFavoritesWnd::Save データの保存に失敗しました．データを破棄します。" || bad+=("the failed save is not in the log")
    logged "CFavroitesApp::ExitInstance 終了します。(保存未完了)" || bad+=("the log does not say that the save is not done")
    cmp -s "$work/before.db" "$home/urldb.db" || bad+=("urldb.db changed")
  else
    wait_for 90 test -e "$work/answered" || fail "the clients did not end: $(tail -n 3 "$work/clients.log")"
    wait "$clients" 2>/dev/null || true
    uses_in "$home/urldb.db" >"$work/saved.uses"
    # Every use answered is counted in the file (a request counted whose
    # answer did not arrive may add more), every registration answered is
    # in it.
    local missing
    missing="$(sed -n 's/^count //p' "$work/answered" | sort | uniq -c |
      awk 'NR == FNR { uses[$1] = $2; next } (uses[$2] + 0) < $1 { print $2 " " $1 " answered, " (uses[$2] + 0) " saved" }' \
        "$work/saved.uses" - | head -n 5 | tr '\n' ';')"
    [ -z "$missing" ] || bad+=("uses lost: $missing")
    missing="$(sed -n 's/^reg //p' "$work/answered" | sort -u | comm -23 - <(urls_of "$home/urldb.db") | head -n 5 | tr '\n' ' ')"
    [ -z "$missing" ] || bad+=("registrations lost: $missing")
    notes+=("$(grep -c '^count ' "$work/answered" || true) uses and $(grep -c '^reg ' "$work/answered" || true) registrations answered")
  fi
  if [ ${#bad[@]} -eq 0 ]; then
    echo "ok   $row (${notes[*]:-})" >"$work/result"
  else
    echo "FAIL $row: $(printf '%s; ' "${bad[@]}")(${notes[*]:-})" >"$work/result"
  fi
}

selected=()
for row in "${rows[@]}"; do
  if [ -n "${VTL_E2E_ONLY:-}" ]; then
    match=""
    for pattern in $VTL_E2E_ONLY; do
      # shellcheck disable=SC2053
      [[ "$row" == $pattern ]] && match=1
    done
    [ -n "$match" ] || continue
  fi
  selected+=("$row")
done

rows_dir="$work/rows"
mkdir -p "$rows_dir"
results=()
for round in $(seq 1 "$rounds"); do
  for row in "${selected[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.3; done
    (
      set -E
      trap 'fail "a step of the test failed (line $LINENO: $BASH_COMMAND)"' ERR
      run_row "$row"
    ) 2>"$rows_dir/$row-$round.err" &
    results+=("$rows_dir/$row-$round")
  done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do sleep 0.3; done

failed=0
for result in "${results[@]}"; do
  if [ -s "$result/result" ]; then
    cat "$result/result"
    grep -q '^FAIL' "$result/result" && failed=1
  else
    echo "FAIL ${result##*/}: no result: $(tail -n 3 "$result.err" 2>/dev/null | tr '\n' ' ')"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || fail "some ends lost what the server answered, or told a failed save as a good one (above)"
echo "ok: ${#selected[@]} rows x $rounds round(s): every request answered is in the saved file"
