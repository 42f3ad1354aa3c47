#!/usr/bin/env bash
# Vantelo's start, for real, in a working folder whose disk is full (a small
# file system of the test's own, filled up): the user is told that the disk
# is full, where, and how much the start needs; after OK the program ends by
# itself without touching "urldb.db". Needs to mount a file system (root, as
# in CI); elsewhere the test is skipped (exit 77).
#   start_disk_full_e2e.sh <program> [folder for screenshots]
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool import

# The working folder on a file system just larger than the program file.
full="$work/full"
mkdir -p "$full"
size_kb=$(( $(stat -c %s "$program") / 1024 + 2048 ))
if ! mount -t tmpfs -o "size=${size_kb}k,mode=0755" tmpfs "$full" 2>/dev/null; then
  echo "skipped: cannot mount a file system here (not root?)"
  exit 77
fi
home="$full/home"
unmount() {
  kill_program
  umount -l "$full" 2>/dev/null || true
}
trap 'unmount; cleanup' EXIT

install_program "$program"
{
  printf 'size=1\r\n0,http://www.example.com/full.html\r\n1,Full\r\n2,\r\n3,\r\n4,page-text\r\n5,9\r\n6,4\r\n7,0\r\n8,200\r\n'
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
} >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFERENCE=0\r\nAUTOCOLLECT=0\r\nDEBUG=4\r\n' >"$home/FavoritesConfig.ini"
before="$(cat "$home/urldb.db")"
# Every block taken but 1 MB, less than the page-text store's first 3 MB and
# enough for the log, which tells what the user was told.
avail_kb="$(df --output=avail -k "$full" | tail -n1 | tr -d ' ')"
dd if=/dev/zero of="$full/filler" bs=1k count=$((avail_kb - 1024)) 2>/dev/null || true
[ "$(df --output=avail -k "$full" | tail -n1 | tr -d ' ')" -lt 1100 ] || fail "the file system did not fill up"

start_x 1024x768
start_program

wait_for 90 notice_window >/dev/null || fail "no notice of the full disk (shown: $(shown_titles))"
box="$(notice_window)"
wait_for 30 painted "$box" || fail "the notice is never painted"
[ -z "$shots" ] || import -window "$box" "$shots/disk-full.png" 2>/dev/null || true
xdotool windowfocus --sync "$box" key Return
end=$((SECONDS + 90))
while kill -0 "$app_pid" 2>/dev/null; do
  [ $SECONDS -lt $end ] || fail "Vantelo did not end after the notice of the full disk"
  sleep 0.2
done
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "Vantelo ended with status $status: $(cat "$work/app.out")"
[ "$(cat "$home/urldb.db")" = "$before" ] || fail "urldb.db changed"
log="$(program_log)"
grep -qF "ディスクの空きが足りません。" <<<"$log" || fail "the notice was not the full disk's"
grep -qF "作業フォルダ($home/)のディスクがいっぱいなので、" <<<"$log" || fail "the notice did not name the folder"
grep -qF "少なくとも3 MBの空き" <<<"$log" || fail "the notice did not say what the start needs"
! grep -qF "メモリ確保エラー" <<<"$log" || fail "the full disk was told as a memory error"
echo "ok: a full disk at the start is told and the program ends with urldb.db as it was"
