#!/usr/bin/env bash
# Vantelo as a resident user drives it, without a window manager or (--wm)
# under openbox: a find dialog asked for through a page link as soon as the
# program listens, then cycles of a typed search, the registration and list
# windows opened through page commands and the settings dialog through the
# tray menu, each closed by the window manager's close message, and the tray
# menu's setup submenu opened by hovering (tray_cycle.py says how). Every
# window must appear and take the typed keys, every menu must open.
#   tray_cycle_e2e.sh <program> [--wm]
set -euo pipefail

program="$1"
mode="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool python3
[ "$mode" = --wm ] && need_tools openbox
install_program "$program"

port="$(free_port)" || fail "no free port"

record() {
  printf '0,%s\r\n1,%s\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,0\r\n7,0\r\n8,200\r\n' "$1" "$2"
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
}
{
  printf 'size=3\r\n'
  record "http://www.example.com/common.html" "common page"
  record "http://www.example.org/other.html" "other page"
  record "http://www.example.net/common-too.html" "common too"
} >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=3\r\n' "$port" >"$home/FavoritesConfig.ini"

# The browser the result pages go to: a line per launch.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$*" >> "%s/launched.log"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_x 1280x800
wm_pid=""
if [ "$mode" = --wm ]; then
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  trap 'kill "$wm_pid" 2>/dev/null || true; cleanup' EXIT
  wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    fail "openbox did not start: $(cat "$work/wm.log")"
fi
start_program

if ! python3 "$(dirname "$0")/tray_cycle.py" "$port" "$home" "$work/launched.log" 3; then
  [ -n "${VTL_E2E_SHOT:-}" ] && import -window root "$VTL_E2E_SHOT" 2>/dev/null
  fail "the user's cycle failed${mode:+ ($mode)}"
fi

stop_program
log="$(program_log)"
grep -q 'データの保存を終了しました' <<<"$log" || fail "no save in the log"
echo "ok: the tray menu, its submenu and every window opened through the server and the tray answered, ${mode:-without a window manager}"
