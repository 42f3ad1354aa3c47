#!/usr/bin/env bash
# The log of a flood keeps the lines a user needs: Vantelo installed and
# running with counting on at log level 4, 200 links of the ranking page
# opened at once, then at once a registration made with the page's key and
# a registration without it (refused), then SIGTERM half a second later.
# The log must hold the keyed registration's line and the count of the
# requests whose lines the log's share left out, and every request must be
# either logged or counted; "urldb.db" holds the registered URL.
#   flood_log_e2e.sh <program>
set -euo pipefail

program="$1"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo iconv python3
install_program "$program"
stand_in_browser
port="$(free_port)" || fail "no free port"
{
  printf 'size=200\r\n'
  for ((i = 1; i <= 200; i++)); do db_record "http://f$i.example/" 0; done
} >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' "$port" >"$home/FavoritesConfig.ini"

start_x
start_program
wait_for 90 port_open "$port" || fail "the server never listened on $port"
case_name=flood
server_key
log_before="$(program_log 2>/dev/null | wc -l)"

# The 200 links at once (each on a connection of its own), then the two
# registrations at once; "sent" once every request has its answer or its
# close.
cat >"$work/flood.py" <<'FLOOD'
import socket, sys, threading
port, key, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def ask(path):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=20)
        s.sendall(("GET /%s HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % (path, port)).encode())
        while s.recv(65536):
            pass
        s.close()
    except OSError:
        pass
links = [threading.Thread(target=ask, args=("http://f%d.example/" % i,)) for i in range(1, 201)]
for t in links:
    t.start()
asks = [threading.Thread(target=ask, args=(p,)) for p in
        ("%s?httpADDURL=keyed.example/k.html" % key, "?httpADDURL=refused.example/r.html")]
for t in asks:
    t.start()
for t in links + asks:
    t.join()
open(out, "w").close()
FLOOD
python3 "$work/flood.py" "$port" "$key" "$work/sent" 2>"$work/flood.log" &
flood_pid=$!
helper_pids+=("$flood_pid")
wait_for 60 test -e "$work/sent" || fail "the flood did not end: $(tail -n 3 "$work/flood.log")"
sleep 0.5 # the program's end, half a second after the flood
stop_program

log="$(program_log | tail -n +"$((log_before + 1))")"
grep -F "構文解析に成功しました。(http://keyed.example/k.html)" <<<"$log" >/dev/null ||
  fail "the keyed registration's line is not in the log"
left_out="$(grep -o '要求が多いので、[0-9]*件の要求を記録しませんでした。' <<<"$log" | grep -o '[0-9][0-9]*' | awk '{ n += $1 } END { print n + 0 }')"
logged_requests="$(grep -c 'thread を開始させます。' <<<"$log" || true)"
[ -n "$left_out" ] && [ "$left_out" -gt 0 ] ||
  fail "no count of the requests left out in the log ($logged_requests requests logged)"
[ $((left_out + logged_requests)) -eq 202 ] ||
  fail "$logged_requests requests logged and $left_out counted as left out, not 202 in all"
tr -d '\r' <"$home/urldb.db" | grep -qx '0,http://keyed.example/k.html' || fail "urldb.db does not hold the registered URL"
echo "ok: 202 requests: $logged_requests logged, $left_out counted as left out; the keyed registration's line is in the log"
