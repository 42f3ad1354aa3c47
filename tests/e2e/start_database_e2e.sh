#!/usr/bin/env bash
# No start costs a record, for real: each row of the table below puts odd or
# damaged files into a fresh working folder ("urldb.db", its backups, a new
# file left by a save), then Vantelo is started and ended (SIGTERM, which
# saves) more times than there are backup generations, every box it shows
# answered with its default button (Enter). After the cycles every record
# (URL) that any file held before the first start must be in "urldb.db" or in
# a file that no save or backup rotation touches ("urldb.db.unreadable*",
# "*.kept"), "urldb.db" must be as a save writes it, and no start or end may
# hang. Rows run side by side, each under an X server of its own (no
# notification area: the program runs without its icon).
#   start_database_e2e.sh <program> [folder for screenshots of the boxes]
# VTL_E2E_ONLY (optional): the rows to run (blank-separated); all by default.
#
# A row is a function row_<name> that fills the folder "$1" (the settings file
# is already there, BACKUP=5); add its name to "rows", to "told" when the
# user must be told at the first start, and to "answer_no" when its boxes are
# answered "いいえ" (Escape) instead. Files are written with ages (put) so
# that the newest backup is the one meant.
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb xdotool xprop
install_program "$program"

cycles=6  # more than the five generations "BACKUP=5" keeps
x_lock="$work/xvfb.lock"
parallel=4

# One record as a save writes it, with line ends $3 (CR LF by default).
record() {
  local end="${3:-\r\n}"
  printf "0,%s${end}1,Title${end}2,${end}3,${end}4,page text${end}5,9${end}6,%s${end}7,0${end}8,200${end}" "$1" "$2"
  printf "9,1700000000${end}10,1700000000${end}11,1700000000${end}12,1${end}13,1700000000${end}"
  printf "14,0${end}15,${end}16,${end}17,0${end}18,0${end}19,0${end}"
}
# "size=N" and records http://<prefix><from>.example/ ... (N defaults to the count).
records() {
  local prefix=$1 from=$2 count=$3 size="${4:-$3}" end="${5:-\r\n}" i
  printf "size=%s${end}" "$size"
  for ((i = from; i < from + count; i++)); do record "http://$prefix$i.example/" "$i" "$end"; done
}
# The first $1 bytes of stdin. The rest is read too: a writer cut off by a
# pipe that closed early would end with SIGPIPE, which fails the row under
# pipefail when the machine is slow enough for the reader to close first.
first_bytes() {
  head -c "$1"
  cat >/dev/null
}
# put <file> <age in seconds>: stdin into the file, dated that long ago.
put() {
  cat >"$1"
  touch -d "@$(($(date +%s) - $2))" "$1"
}

# --- the table
rows=()
told=()
answer_no=()
rows+=(good_with_backups)
row_good_with_backups() {
  records k 0 6 | put "$1/urldb.db" 10
  records k 0 4 | put "$1/urldb.db.1" 100
  records k 0 2 | put "$1/urldb.db.2" 200
}
rows+=(lone_cr_line_ends)
row_lone_cr_line_ends() { records c 0 5 5 '\r' | put "$1/urldb.db" 10; }
rows+=(lf_line_ends)
row_lf_line_ends() { records f 0 5 5 '\n' | put "$1/urldb.db" 10; }
# A last line without its line end: a hand edit, or a cut there (nothing
# tells them apart), told as a record cut with what the load takes of it.
rows+=(no_line_end_after_the_last_line)
told+=(no_line_end_after_the_last_line)
row_no_line_end_after_the_last_line() {
  { records e 0 3; printf '0,http://hand.example/\r\n6,0'; } | put "$1/urldb.db" 10
}
rows+=(cut_inside_the_last_title)
told+=(cut_inside_the_last_title)
# The last record cut after "1,Tit" (each record takes 174 bytes)
row_cut_inside_the_last_title() { records ct 0 3 | head -c -146 | put "$1/urldb.db" 10; }
rows+=(byte_order_mark)
row_byte_order_mark() { { printf '\xEF\xBB\xBF'; records b 0 3; } | put "$1/urldb.db" 10; }
rows+=(size_promises_more)
told+=(size_promises_more)
row_size_promises_more() { records p 0 19 20 | put "$1/urldb.db" 10; }
rows+=(nul_bytes_beside_backups)
told+=(nul_bytes_beside_backups)
row_nul_bytes_beside_backups() {
  head -c 8192 /dev/zero | put "$1/urldb.db" 10
  records n 0 4 | put "$1/urldb.db.1" 100
  records n 2 4 | put "$1/urldb.db.2" 200
}
rows+=(missing_with_a_damaged_newest_backup)
told+=(missing_with_a_damaged_newest_backup)
row_missing_with_a_damaged_newest_backup() {
  { records m 0 4 | first_bytes 300; head -c 200 /dev/zero; } | put "$1/urldb.db.2" 100
  records m 4 3 | put "$1/urldb.db.1" 200
}
rows+=(missing_and_no_backup_loads_whole)
told+=(missing_and_no_backup_loads_whole)
row_missing_and_no_backup_loads_whole() {
  records w 0 3 | first_bytes 250 | put "$1/urldb.db.1" 100
  records w 3 2 4 | put "$1/urldb.db.2" 200
}
rows+=(nul_bytes_and_no_backup_loads_whole)
told+=(nul_bytes_and_no_backup_loads_whole)
row_nul_bytes_and_no_backup_loads_whole() {
  head -c 4096 /dev/zero | put "$1/urldb.db" 10
  { records v 0 2; head -c 100 /dev/zero; } | put "$1/urldb.db.1" 100
  records v 2 3 | first_bytes 200 | put "$1/urldb.db.tmp" 50
}
rows+=(empty_beside_a_backup)
told+=(empty_beside_a_backup)
row_empty_beside_a_backup() {
  : | put "$1/urldb.db" 10
  records y 0 3 | put "$1/urldb.db.1" 100
}
rows+=(a_new_file_left_by_a_save)
told+=(a_new_file_left_by_a_save)
row_a_new_file_left_by_a_save() {
  records t 0 4 | put "$1/urldb.db.tmp" 50
  records t 0 2 | put "$1/urldb.db.1" 100
}
rows+=(a_url_twice)
told+=(a_url_twice)
row_a_url_twice() { { records d 0 4 5; record http://d2.example/ 9; } | put "$1/urldb.db" 10; }
rows+=(a_record_without_url)
told+=(a_record_without_url)
row_a_record_without_url() { { records u 0 2 3; printf '1,no URL\r\n6,4\r\n'; } | put "$1/urldb.db" 10; }
rows+=(a_nul_inside_a_record)
row_a_nul_inside_a_record() {
  { records z 0 2 3; printf '0,http://z2.example/\r\n1,x\0y\r\n'; records z 3 2 | tail -c +9; } | put "$1/urldb.db" 10
}
rows+=(a_pipe_beside_backups)
told+=(a_pipe_beside_backups)
row_a_pipe_beside_backups() {
  mkfifo "$1/urldb.db"
  records q 0 3 | put "$1/urldb.db.1" 100
  records q 3 2 | put "$1/urldb.db.2" 200
}
rows+=(random_bytes)
told+=(random_bytes)
row_random_bytes() { head -c 8192 /dev/urandom | put "$1/urldb.db" 10; }
rows+=(an_earlier_release_with_lone_crs_in_titles)
row_an_earlier_release_with_lone_crs_in_titles() {
  records r 0 4 | sed 's/^1,Title\r$/1,Title\rpart two, three\r/' | put "$1/urldb.db" 10
}
rows+=(a_url_line_pasted_above_another)
row_a_url_line_pasted_above_another() {
  { records a 0 3 4 | first_bytes 8; printf '0,http://pasted.example/\r\n'; records a 0 3 | tail -c +9; } | put "$1/urldb.db" 10
}
rows+=(a_plain_list_of_url_lines)
row_a_plain_list_of_url_lines() {
  { printf 'size=0\r\n'; for i in $(seq 1 21); do printf '0,http://list%s.example/\r\n' "$i"; done; } | put "$1/urldb.db" 10
}
rows+=(cut_backups_only)
told+=(cut_backups_only)
row_cut_backups_only() {
  records o 0 4 | head -c -40 | put "$1/urldb.db.1" 100
  records o 2 4 | head -c -40 | put "$1/urldb.db.2" 200
}
# new_file_beside <folder> <prefix> <records in urldb.db> <records in the
# newer urldb.db.tmp, a save cut before its rename>
new_file_beside() {
  records "$2" 0 "$3" | put "$1/urldb.db" 100
  records "$2" 0 "$4" | put "$1/urldb.db.tmp" 10
}
rows+=(a_save_cut_before_its_rename)
told+=(a_save_cut_before_its_rename)
row_a_save_cut_before_its_rename() { new_file_beside "$1" s 3 4; }
# The offer of such a new file, answered either way, beside a database of
# more or of fewer records: the file not chosen is kept.
rows+=(new_file_of_fewer_records_yes new_file_of_fewer_records_no)
told+=(new_file_of_fewer_records_yes new_file_of_fewer_records_no)
answer_no+=(new_file_of_fewer_records_no)
row_new_file_of_fewer_records_yes() { new_file_beside "$1" g 20 15; }
row_new_file_of_fewer_records_no() { new_file_beside "$1" g 20 15; }
rows+=(new_file_of_more_records_yes new_file_of_more_records_no)
told+=(new_file_of_more_records_yes new_file_of_more_records_no)
answer_no+=(new_file_of_more_records_no)
row_new_file_of_more_records_yes() { new_file_beside "$1" h 3 5; }
row_new_file_of_more_records_no() { new_file_beside "$1" h 3 5; }
rows+=(new_file_beside_a_database_with_a_nul)
told+=(new_file_beside_a_database_with_a_nul)
row_new_file_beside_a_database_with_a_nul() {
  { records x 0 2 3; printf '0,http://x9.example/\r\n1,x\0y\r\n'; } | put "$1/urldb.db" 100
  records x 0 2 | put "$1/urldb.db.tmp" 10
}
# A new file that is not offered, each with a URL no other file holds: it is
# kept all the same.
rows+=(an_older_new_file)
row_an_older_new_file() {
  records i 0 3 | put "$1/urldb.db" 100
  records i 0 4 | put "$1/urldb.db.tmp" 200
}
rows+=(a_new_file_cut_while_written)
row_a_new_file_cut_while_written() {
  records j 0 3 | put "$1/urldb.db" 100
  records j 0 4 | head -c -40 | put "$1/urldb.db.tmp" 10
}
rows+=(a_new_file_with_a_nul)
row_a_new_file_with_a_nul() {
  records l 0 3 | put "$1/urldb.db" 100
  { records l 0 3 4; printf '0,http://l9.example/\r\n1,x\0y\r\n'; } | put "$1/urldb.db.tmp" 10
}

# --- running a row

# The URLs that the files hold, one a line, whatever their line ends (a pipe
# is never read: it holds no records and would wait).
urls_in() {
  local f
  for f in "$@"; do [ -f "$f" ] && [ ! -p "$f" ] && cat "$f"; done 2>/dev/null | tr '\r\0' '\n\n' |
    sed -n 's/^[[:space:]]*0,//p' | sort -u
}

# The program's boxes on this row's display: dialogs with a caption, not the
# frameless splash (whose type may not be set yet just after it shows).
boxes() {
  local w type
  for w in $(xdotool search --onlyvisible --class Vantelo 2>/dev/null); do
    type="$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)" || continue
    [[ "$type" == *DIALOG* && "$type" != *OVERRIDE* ]] || continue
    [ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ] && echo "$w"
  done
}
any_window() { [ -n "$(xdotool search --onlyvisible --class Vantelo 2>/dev/null)" ]; }

row_fail() {
  {
    echo "FAIL: $row: $*"
    echo "--- boxes answered"
    cat "$dir/boxes" 2>/dev/null || true
    echo "--- log"
    iconv -f CP932 -t UTF-8 "$dir"/home/Log*.log 2>/dev/null | tail -n 25 || true
  } >"$dir/result"
  exit 1
}

# How many starts the log says have ended (every start's last step logs it,
# after its last box).
starts_ended() { cat "$dir"/home/Log*.log 2>/dev/null | grep -c 'DlgWelcome::OnWelcomeClose' || true; }

# Starts the program in the row's folder, answers every box with Enter and
# waits for the end of its start, as its log tells it: not for a quiet
# screen, which a loaded machine also shows before the splash is mapped.
start_cycle() {
  local ended_before
  ended_before="$(starts_ended)"
  start_program  # in this row's folder: run_row set home and work
  pid=$app_pid
  local seen=0 end=$((SECONDS + 120)) box key=Return
  # Escape is "いいえ" in a box of "はい" and "いいえ".
  [[ " ${answer_no[*]} " != *" $row "* ]] || key=Escape
  while :; do
    if ! kill -0 "$pid" 2>/dev/null; then
      # An X server that went away (another test's server took its display)
      # is no fault of the program: a new one, and the start again.
      if [ $seen -eq 0 ] && grep -q -e 'could not connect to display' -e 'に接続できません' "$dir/app.out" && [ $((x_restarts += 1)) -le 3 ]; then
        wait "$pid" 2>/dev/null || true
        echo "cycle $cycle: the X server $DISPLAY went away (alive: $(kill -0 "$xvfb" 2>/dev/null && echo yes || echo no))" >>"$dir/x.log"
        kill "$xvfb" 2>/dev/null || true
        start_row_x || row_fail "Xvfb did not start again: $(tail -n 3 "$dir/xvfb.log")"
        start_cycle
        return
      fi
      row_fail "cycle $cycle: the program ended during its start: $(tail -n 5 "$dir/app.out")"
    fi
    [ $SECONDS -lt $end ] || row_fail "cycle $cycle: the start did not end (windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ' '))"
    box="$(boxes | { head -n1; cat >/dev/null; })"
    if [ -n "$box" ]; then
      seen=1
      [ -z "$shots" ] || import -window root "$shots/$row-$cycle-$(date +%s%N).png" 2>/dev/null || true
      echo "cycle $cycle: $(xdotool getwindowname "$box" 2>/dev/null)" >>"$dir/boxes"
      # A key that comes before the box has the focus is lost on a loaded
      # machine: Enter again while the same box stays.
      local gone_by=$((SECONDS + 60)) next_key=0
      while xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; do
        [ $SECONDS -lt $gone_by ] || row_fail "cycle $cycle: a box stays after Enter"
        if [ $SECONDS -ge $next_key ]; then
          xdotool windowfocus --sync "$box" 2>/dev/null || true
          xdotool key "$key" || true
          next_key=$((SECONDS + 5))
        fi
        sleep 0.2
      done
      continue
    fi
    any_window && seen=1
    [ "$(starts_ended)" -le "$ended_before" ] || return 0
    sleep 0.2
  done
}

end_cycle() {
  kill -TERM "$pid"
  local end=$((SECONDS + 90))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $end ] || {
      kill -KILL "$pid" 2>/dev/null || true
      row_fail "cycle $cycle: the program did not end on SIGTERM"
    }
    sleep 0.2
  done
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || row_fail "cycle $cycle: the program ended with status $status"
}

# An X server of the row's own. Servers started at the same moment may pick
# the same display and one of them ends: they are started one at a time, and
# one that does not answer is started again.
start_row_x() {
  local try
  for try in 1 2 3; do
    xvfb=$(
      exec 9>"$x_lock"
      flock 9
      Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$dir/display" >/dev/null 2>>"$dir/xvfb.log" 9>&- &
      echo $!
      wait_for 60 sh -c "grep -q '^[0-9][0-9]*\$' '$dir/display'" || true
    )
    export DISPLAY=":$(head -n1 "$dir/display" 2>/dev/null)"
    if kill -0 "$xvfb" 2>/dev/null && wait_for 30 xdotool getdisplaygeometry >/dev/null 2>&1; then return 0; fi
    kill "$xvfb" 2>/dev/null || true
  done
  return 1
}

run_row() {
  row=$1
  dir="$work/rows/$row"
  # The shared helpers work in the row's folder from here on.
  local program_file="$home/Vantelo"
  home="$dir/home" work="$dir"
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cp "$program_file" "$dir/home/Vantelo"
  printf '[CONFIG]\r\nURLREFERENCE=0\r\nAUTOCOLLECT=0\r\nBACKUP=5\r\nDEBUG=4\r\n' >"$dir/home/FavoritesConfig.ini"
  "row_$row" "$dir/home"
  urls_in "$dir"/home/urldb.db* >"$dir/before"
  x_restarts=0
  start_row_x || row_fail "Xvfb did not start: $(tail -n 3 "$dir/xvfb.log")"
  trap 'kill $xvfb 2>/dev/null || true; [ -z "${pid:-}" ] || kill -KILL "$pid" 2>/dev/null || true' EXIT
  for ((cycle = 1; cycle <= cycles; cycle++)); do
    start_cycle
    end_cycle
  done
  pid=""
  # Every record of the start is in "urldb.db" or in a file no save touches.
  local kept=("$dir/home/urldb.db")
  shopt -s nullglob
  kept+=("$dir"/home/*.unreadable* "$dir"/home/*.kept*)
  shopt -u nullglob
  urls_in "${kept[@]}" >"$dir/after"
  local lost
  lost="$(comm -23 "$dir/before" "$dir/after" | tr '\n' ' ')"
  [ -z "$lost" ] || row_fail "records lost: $lost (files: $(ls "$dir/home" | tr '\n' ' '))"
  # A start that sets files aside tells the user, once; a whole file is
  # loaded without a word.
  local boxes_shown=0
  [ ! -s "$dir/boxes" ] || boxes_shown="$(wc -l <"$dir/boxes")"
  if [[ " ${told[*]} " == *" $row "* ]]; then
    [ "$boxes_shown" -eq 1 ] || row_fail "$boxes_shown boxes instead of one at the first start"
    grep -q '^cycle 1:' "$dir/boxes" || row_fail "the box did not come at the first start"
  else
    [ "$boxes_shown" -eq 0 ] || row_fail "a box for a whole file"
  fi
  # "urldb.db" is as a save writes it.
  local size lines
  size="$(head -n1 "$dir/home/urldb.db" | tr -d '\r' | sed -n 's/^size=//p')"
  lines="$(grep -c '^0,' "$dir/home/urldb.db" || true)"
  [ -n "$size" ] && [ "$size" -eq "$lines" ] || row_fail "urldb.db says size=$size but holds $lines records"
  [ "$(tr -cd '\r' <"$dir/home/urldb.db" | wc -c)" -eq "$(wc -l <"$dir/home/urldb.db")" ] ||
    row_fail "urldb.db does not end every line with CR LF"
  echo "ok: $row ($(wc -l <"$dir/before") records; boxes: $(cut -d: -f2- "$dir/boxes" 2>/dev/null | sort | uniq -c | tr -s ' \n' ' '))" >"$dir/result"
}

selected=()
for row in "${rows[@]}"; do
  if [ -z "${VTL_E2E_ONLY:-}" ] || [[ " $VTL_E2E_ONLY " == *" $row "* ]]; then selected+=("$row"); fi
done
[ -z "$shots" ] || mkdir -p "$shots"

running=()
for row in "${selected[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.3; done
  (
    set -E
    trap 'row_fail "a step of the test failed (line $LINENO: $BASH_COMMAND)"' ERR
    run_row "$row"
  ) &
done
wait || true

failed=0
for row in "${selected[@]}"; do
  if [ -s "$work/rows/$row/result" ]; then
    cat "$work/rows/$row/result"
    grep -q '^ok:' "$work/rows/$row/result" || failed=1
  else
    echo "FAIL: $row: no result"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || fail "records were lost or a start or end hung (above)"
echo "all rows passed"
