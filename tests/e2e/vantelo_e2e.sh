#!/usr/bin/env bash
# Vantelo for real: the program in its installed layout (the program file in
# its working folder) under an X server of its own with a notification area
# (trayer holds the icon). It must start once, load the database, listen on
# its port, count a use of a link, and on SIGTERM save and end cleanly.
#   vantelo_e2e.sh <program> [screenshot.png]
set -euo pipefail

program="$1"
shot="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo
install_program "$program"

port="$(free_port)" || fail "no free port"

target="http://www.example.com/index.html"
{
  printf 'size=1\r\n'
  printf '0,%s\r\n1,Example\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,0\r\n7,0\r\n8,200\r\n' "$target"
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
} >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=3\r\n' "$port" >"$home/FavoritesConfig.ini"

start_x
start_program

wait_for 90 port_open "$port" || fail "the server never listened on $port"
if [ -n "$shot" ]; then
  sleep 1
  import -window root "$shot" 2>/dev/null || echo "no screenshot (ImageMagick's import missing?)" >&2
fi
# The splash ends a while after the port opens; the icon stays.
wait_for 90 sh -c "xwininfo -root -tree | grep -q '\"Vantelo\"'" || fail "no window of Vantelo"

# A counted link: the reply sends the browser on to the target.
exec 4<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /%s HTTP/1.1\r\nHost: localhost:%s\r\n\r\n' "$target" "$port" >&4
reply="$(timeout 60 cat <&4 || true)"
exec 4<&- 4>&-
case "$reply" in
  "HTTP/1.0 200 OK"*) ;;
  *) fail "unexpected reply: $reply" ;;
esac
grep -qF "URL=$target" <<<"$reply" || fail "the reply does not send the browser to $target: $reply"

# A second start is refused: it says so (its message box would wait for the
# user, so it is ended here) and the first one keeps serving.
(
  cd "$home"
  exec env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    ./Vantelo
) >"$work/second.out" 2>&1 &
second_pid=$!
wait_for 60 sh -c "iconv -f CP932 -t UTF-8 '$home'/Log*.log | grep -q 'InitInstance 既に起動しています'" ||
  fail "a second Vantelo was not refused: $(cat "$work/second.out")"
kill "$second_pid" 2>/dev/null || true
wait "$second_pid" 2>/dev/null || true
[ "$(program_log | grep -c '####  Vantelo 起動 ####')" -eq 1 ] || fail "a second Vantelo started"
port_open "$port" || fail "the first Vantelo stopped serving"

stop_program

tr -d '\r' <"$home/urldb.db" | grep -qx '6,1' || fail "urldb.db does not hold the counted use: $(cat "$home/urldb.db")"
[ ! -e "$home/DBFile.dmp" ] || fail "the page-text store was left behind"
log="$(program_log)"
# Two lines are written at the error level by design (each served request,
# and the session's end); nothing else may be.
errors="$(grep -- '-E\] ' <<<"$log" | grep -v -e 'Shutdown信号を受信しました' -e 'ClientExecution socketが閉じられています' || true)"
[ -z "$errors" ] || fail "error lines in the log: $errors"
grep -q 'データの保存を終了しました' <<<"$log" || fail "no save in the log"
echo "ok: Vantelo started on $DISPLAY, counted a link on port $port, refused a second start and saved at SIGTERM"
