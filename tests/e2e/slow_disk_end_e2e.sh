#!/usr/bin/env bash
# A signal during a save to a slow disk, for real: Vantelo's folder lies on
# an ext4 file system of a loop device whose writes from the program are
# throttled (a blkio cgroup of cgroup v1, or io.max of cgroup v2) to
# VTL_SLOW_DISK_BPS bytes a second (2 MB/s by default), with 100,000 records
# in "urldb.db". The on-demand save (" 2. URLDB情報の保存") is started and,
# while its file is being written (its fsync waits on the throttled disk),
# SIGTERM goes to Vantelo. Rows:
#   answering  the display answers throughout
#   hung       the X server is stopped (SIGSTOP) just before the signal
#   resumed    as hung, and the X server resumed 58 s after the signal, just
#              before the outside end's minute: both ends run, and the
#              outside end must not end the process under the GUI thread's
#              end (the page-text store would be left)
#   after-save SIGTERM while idle; as soon as the exit's save has renamed
#              its file the X server is stopped and a second SIGTERM comes:
#              what is left of the end (the toolkit's teardown) waits on the
#              display, and the signal ends it
# Each must log the (first) signal within 5 s (only the signal thread takes
# it, so a GUI thread asleep in the write does not hold it back) and end
# within the two-minute bound with status 0, "保存済み" in the log, every
# record in "urldb.db" and no "DBFile.dmp".
# Needs root (mount, loop devices, cgroups): skipped with a message where a
# loop device, ext4 or a throttling cgroup cannot be had.
#   slow_disk_end_e2e.sh <program>
# VTL_E2E_ONLY (optional): the rows to run, by name.
set -euo pipefail

program="$1"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xdotool python3
bps="${VTL_SLOW_DISK_BPS:-2097152}"
records=100000

skip() {
  echo "skip: $* (a slow disk cannot be made here)"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "not root"
command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null || skip "no losetup or mkfs.ext4"

loop="" mounted="" group=""
undo_disk() {
  [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill -CONT "$xvfb_pid" 2>/dev/null || true
  if [ -n "$mounted" ]; then umount -l "$mounted" 2>/dev/null || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  if [ -n "$group" ]; then rmdir "$group" 2>/dev/null || true; fi
  cleanup
}
trap undo_disk EXIT

# Sparse: room for a sanitizer build's program beside a row's database and
# its backups costs nothing until it is written.
truncate -s 1G "$work/disk.img"
loop="$(losetup -f --show "$work/disk.img" 2>/dev/null)" || skip "no loop device"
mkfs.ext4 -q -F "$loop" >/dev/null 2>&1 || skip "mkfs.ext4 failed on $loop"
mkdir -p "$work/disk"
mount "$loop" "$work/disk" 2>/dev/null || skip "cannot mount $loop"
mounted="$work/disk"
device="$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')"
# The throttle: cgroup v1's blkio, else v2's io controller.
if [ -w /sys/fs/cgroup/blkio ] && [ -e /sys/fs/cgroup/blkio/blkio.throttle.write_bps_device ]; then
  group="/sys/fs/cgroup/blkio/vtl-slow-$$"
  mkdir "$group" || skip "cannot make a blkio cgroup"
  echo "$device $bps" >"$group/blkio.throttle.write_bps_device" || skip "cannot throttle $loop"
elif [ -e /sys/fs/cgroup/cgroup.controllers ] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
  echo +io >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
  group="/sys/fs/cgroup/vtl-slow-$$"
  mkdir "$group" || skip "cannot make a cgroup"
  echo "$device wbps=$bps" >"$group/io.max" || skip "cannot throttle $loop"
else
  skip "no cgroup that throttles writes"
fi

# The database: many records, as a save writes them.
make_database() {
  python3 - "$1" "$records" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as out:
    out.write(b"size=%d\r\n" % count)
    for i in range(count):
        out.write(b"0,http://www%d.example/page/%d.html\r\n1,Example page %d\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,%d\r\n7,0\r\n8,200\r\n"
                  b"9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n"
                  % (i % 97, i, i, i % 7))
PY
}
records_in() { tr -d '\r' <"$1" 2>/dev/null | grep -c '^0,' || true; }
# When the program logged a line with $1, in seconds of the day (the log's
# own clock).
logged_at() {
  program_log 2>/dev/null | grep -F -- "$1" | head -n 1 | sed -E 's/^\[[0-9/]+ ([0-9]+):([0-9]+):([0-9]+)\..*/\1 \2 \3/' |
    awk '{ print $1 * 3600 + $2 * 60 + $3 }' || true
}

rows=(answering hung resumed after-save)
results=()
for row in "${rows[@]}"; do
  if [ -n "${VTL_E2E_ONLY:-}" ] && [[ " $VTL_E2E_ONLY " != *" $row "* ]]; then continue; fi
  home="$work/disk/$row"
  bad=() notes=()
  install_program "$program"
  printf "[CONFIG]\r\nURLREFERENCE=0\r\nBACKUP=2\r\nDEBUG=4\r\nAUTOCOLLECT=0\r\n" >"$home/FavoritesConfig.ini"
  make_database "$home/urldb.db"
  sync
  new_display 1024x768
  start_program
  echo "$app_pid" >"$group/cgroup.procs"
  wait_for_icon
  case_name="$row"
  sent="$(date +%s)" began=$SECONDS
  case "$row" in
    answering | hung | resumed)
      setup_item 1                        # " 2. URLDB情報の保存"
      wait_for 60 shown "URLDB情報の保存" || fail "$row: no question \"URLDB情報の保存\""
      press "URLDB情報の保存" Return
      # The save writes its new file, then waits in its fsync on the
      # throttled disk.
      wait_for 60 test -s "$home/urldb.db.tmp" || fail "$row: the save never began writing"
      if [ "$row" != answering ]; then kill -STOP "$xvfb_pid"; fi
      sent="$(date +%s)" began=$SECONDS
      kill -TERM "$app_pid"
      if [ "$row" = resumed ]; then
        # Just before the outside end's minute: the GUI thread's own end
        # then runs (its save on the slow disk, then the freeing of the
        # data) while the outside end begins.
        sleep 58
        kill -CONT "$xvfb_pid"
      fi
      ;;
    after-save)
      # The exit's save; as soon as it is written the display stops and a
      # second SIGTERM comes while what is left of the end waits on the
      # display (the toolkit's teardown closes its X connection).
      kill -TERM "$app_pid"
      wait_for 60 test -s "$home/urldb.db.tmp" || fail "$row: the exit's save never began writing"
      wait_for 120 test ! -e "$home/urldb.db.tmp" || fail "$row: the exit's save never ended"
      kill -STOP "$xvfb_pid"
      logged "CFavoritesWnd::Save データの保存を終了しました。" || notes+=("the display stopped before the save's log line")
      kill -TERM "$app_pid" 2>/dev/null || true
      ;;
  esac
  sent_of_day=$(( 10#$(date -d "@$sent" +%H) * 3600 + 10#$(date -d "@$sent" +%M) * 60 + 10#$(date -d "@$sent" +%S) ))
  status=0
  if await_bounded_end "$began"; then
    # The bound is two minutes from the first signal; a little for a loaded
    # machine.
    [ $((SECONDS - began)) -le 130 ] || bad+=("ended after the bound")
  fi
  if [ "$row" != answering ]; then kill -CONT "$xvfb_pid"; fi
  taken="$(logged_at "EndSignals SIGTERMを受けました。" || true)"
  if [ -z "$taken" ]; then
    bad+=("the signal was never logged as taken")
  else
    notes+=("taken $(( taken - sent_of_day )) s after it was sent")
    [ $(( taken - sent_of_day )) -le 5 ] || bad+=("the signal was taken $(( taken - sent_of_day )) s after it was sent")
  fi
  logged "(保存済み)" || bad+=("no \"(保存済み)\" in the log")
  [ "$(records_in "$home/urldb.db")" = "$records" ] || bad+=("urldb.db holds $(records_in "$home/urldb.db") records")
  [ ! -e "$home/DBFile.dmp" ] || bad+=("DBFile.dmp left")
  said="$(printf '%s; ' "${notes[@]}")"
  if [ ${#bad[@]} -eq 0 ]; then
    results+=("ok   $row (${said%; })")
  else
    results+=("FAIL $row: $(printf '%s; ' "${bad[@]}")(${said%; }) $(program_log 2>/dev/null | grep -e EndSignals -e SessionEnd -e RunSave | tail -n 4 | tr "\n" " " || true)")
  fi
  echo "${results[-1]}"
  # A row that held is not looked at again: its folder gives its room on the
  # small disk to the next row.
  if [ ${#bad[@]} -eq 0 ]; then rm -rf "$home"; fi
done

printf '%s\n' "${results[@]}" | grep -q '^FAIL' && fail "a signal during a save to a slow disk was not obeyed (above)"
echo "ok: a signal during a save to a slow disk was taken at once and the run ended within the bound"
