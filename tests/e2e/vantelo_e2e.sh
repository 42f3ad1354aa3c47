#!/usr/bin/env bash
# Vantelo for real: the program in its installed layout (the program file in
# its working folder) under an X server of its own with a notification area
# (trayer holds the icon). It must start once, load the database, listen on
# its port, count a use of a link, and on SIGTERM save and end cleanly.
#   vantelo_e2e.sh <program> [screenshot.png]
set -euo pipefail

program="$1"
shot="${2:-}"
for tool in Xvfb trayer xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
xvfb_pid="" tray_pid="" app_pid=""
cleanup() {
  for pid in "$app_pid" "$tray_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [ -n "${VTL_E2E_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if ls "$work"/home/Log*.log >/dev/null 2>&1; then
    echo "--- log" >&2
    iconv -f CP932 -t UTF-8 "$work"/home/Log*.log >&2 || true
  fi
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
install -m 0755 "$program" "$home/Vantelo"

port=""
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 20000))
  if port_free "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no free port"

target="http://www.example.com/index.html"
{
  printf 'size=1\r\n'
  printf '0,%s\r\n1,Example\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,0\r\n7,0\r\n8,200\r\n' "$target"
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
} >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=3\r\n' "$port" >"$home/FavoritesConfig.ini"

# An X server on a free display.
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# The notification area, before the program looks for it.
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType true --transparent false --tint 0x404040 >/dev/null 2>&1 &
tray_pid=$!
wait_for 30 sh -c 'xwininfo -root -tree | grep -q "\"panel\""' || fail "trayer did not start"

# Under ThreadSanitizer the X and D-Bus libraries, which are not built with
# it, would be reported for their own locking; our code is still checked.
if [ -n "${TSAN_OPTIONS:-}" ]; then export TSAN_OPTIONS="$TSAN_OPTIONS:ignore_noninstrumented_modules=1"; fi
(
  cd "$home"
  exec env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    ./Vantelo
) >"$work/app.out" 2>&1 &
app_pid=$!

wait_for 60 port_open "$port" || fail "the server never listened on $port"
if [ -n "$shot" ]; then
  sleep 1
  import -window root "$shot" 2>/dev/null || echo "no screenshot (ImageMagick's import missing?)" >&2
fi
# The splash ends a while after the port opens; the icon stays.
wait_for 30 sh -c "xwininfo -root -tree | grep -q '\"Vantelo\"'" || fail "no window of Vantelo"

# A counted link: the reply sends the browser on to the target.
exec 4<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /%s HTTP/1.1\r\nHost: localhost:%s\r\n\r\n' "$target" "$port" >&4
reply="$(timeout 20 cat <&4 || true)"
exec 4<&- 4>&-
case "$reply" in
  "HTTP/1.0 200 OK"*) ;;
  *) fail "unexpected reply: $reply" ;;
esac
grep -qF "URL=$target" <<<"$reply" || fail "the reply does not send the browser to $target: $reply"

kill -TERM "$app_pid"
for _ in $(seq 1 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$app_pid" 2>/dev/null; then fail "Vantelo did not end on SIGTERM"; fi
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "Vantelo ended with status $status: $(cat "$work/app.out")"

tr -d '\r' <"$home/urldb.db" | grep -qx '6,1' || fail "urldb.db does not hold the counted use: $(cat "$home/urldb.db")"
[ ! -e "$home/DBFile.dmp" ] || fail "the page-text store was left behind"
log="$(iconv -f CP932 -t UTF-8 "$home"/Log*.log)"
# Two lines are written at the error level by design (each served request,
# and the session's end); nothing else may be.
errors="$(grep -- '-E\] ' <<<"$log" | grep -v -e 'Shutdown信号を受信しました' -e 'ClientExecution socketが閉じられています' || true)"
[ -z "$errors" ] || fail "error lines in the log: $errors"
grep -q 'データの保存を終了しました' <<<"$log" || fail "no save in the log"
echo "ok: Vantelo started on $DISPLAY, counted a link on port $port and saved at SIGTERM"
