#!/usr/bin/env bash
# What Vantelo's start says about its files, for real, as the user sees it:
# a pipe at "urldb.db", a file cut short (fewer records than its "size="
# line says), a file cut inside its last record's title, a working folder
# it cannot write in (a read-only file system of the test's own: needs root,
# as in CI, else that case is skipped; with and without page texts in
# "urldb.db"), and a save killed between writing "urldb.db.tmp" and renaming it (SIGTERM, then
# SIGKILL 0-30 ms later; when no trial lands in that moment the state is made
# as it leaves it), whose new file the next start must offer. Each box is
# found on the screen, kept as a picture, its text read from the log (the
# start logs what it tells) and answered with Enter; then the files are
# checked.
#   start_boxes_e2e.sh <program> [folder for pictures of the boxes]
set -euo pipefail

program="$1"
shots="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo xprop xdotool import
[ -z "$shots" ] || mkdir -p "$shots"

record() {
  printf '0,%s\r\n1,Title\r\n2,\r\n3,\r\n4,%s\r\n5,9\r\n6,%s\r\n7,0\r\n8,200\r\n' "$1" "${3:-page text}" "$2"
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
}
# "size=N" and N records http://<prefix><i>.example/, each with a page text of $3 bytes.
records() {
  local text i
  text="$(head -c "${3:-9}" /dev/zero | tr '\0' 'x')"
  printf 'size=%s\r\n' "$2"
  for ((i = 0; i < $2; i++)); do record "http://$1$i.example/" "$i" "$text"; done
}

# A fresh working folder for case $1, with settings.
new_case() {
  case_name=$1
  home="$work/$1/home"
  install_program "$program"
  printf '[CONFIG]\r\nURLREFERENCE=0\r\nAUTOCOLLECT=0\r\nBACKUP=5\r\nDEBUG=4\r\n' >"$home/FavoritesConfig.ini"
}

starts_ended() { cat "$home"/Log*.log 2>/dev/null | grep -c 'DlgWelcome::OnWelcomeClose' || true; }
start_ended() { [ "$(starts_ended)" -gt "$1" ]; }

# Waits for the box with caption $1, keeps its picture as $2.png, checks that
# the log holds each text after it, and answers it with Enter (again while it
# stays: a key that comes before the focus is lost on a loaded machine).
see_box() {
  local caption=$1 picture=$2 box text
  shift 2
  wait_for 120 box_titled "$caption" >/dev/null || fail "$case_name: no box \"$caption\" (shown: $(shown_titles))"
  box="$(box_titled "$caption")"
  wait_for 30 painted "$box" || fail "$case_name: the box is never painted"
  import -window "$box" "${shots:-$work}/$picture.png" 2>/dev/null || true
  for text in "$@"; do
    logged "$text" || fail "$case_name: the box does not say \"$text\": $(program_log | grep -A12 DlgWelcome | tail -n 14)"
  done
  enter_until_gone "$box" "$case_name: the box"
}

start_x 1024x768

# --- a pipe at urldb.db
new_case pipe
mkfifo "$home/urldb.db"
start_program
see_box Vantelo pipe "urldb.dbはファイルではありません(フォルダやパイプなど)。" \
  "それは\"urldb.db.unreadable\"の名前で残しました。" "空の状態で起動します。"
wait_for 120 start_ended 0 || fail "pipe: the start did not end"
stop_program
[ -p "$home/urldb.db.unreadable" ] || fail "pipe: the pipe was not kept as urldb.db.unreadable"
[ -f "$home/urldb.db" ] || fail "pipe: no urldb.db saved"
echo "ok: a pipe at urldb.db is told as not a file and kept"

# --- a file cut short between two records: 12 of the 20 its size= line says
new_case cut
records c 20 >"$work/cut-whole.db"
head -n $((1 + 12 * 20)) "$work/cut-whole.db" >"$home/urldb.db"
cp "$home/urldb.db" "$work/cut.db"
start_program
see_box Vantelo cut "urldb.dbのURL情報は、12件すべてを読み込みました。" \
  "ファイルの先頭に書かれた件数より少ないので、" "ファイルが途中で切れているかもしれません。" \
  "ファイルは\"urldb.db.unreadable\"の名前で残しました。" "読み込めたURL情報(12件)で起動します。"
wait_for 120 start_ended 0 || fail "cut: the start did not end"
stop_program
cmp -s "$home/urldb.db.unreadable" "$work/cut.db" || fail "cut: the file was not kept as it was"
! logged "20件中" || fail "cut: a box told the number the file only claims"
[ "$(head -n1 "$home/urldb.db" | tr -d '\r')" = "size=12" ] || fail "cut: urldb.db does not hold the 12 records"
echo "ok: a cut file is told with the records it holds"

# --- a file cut inside its last record's title: that record is read with
# what it has, told in the words of a backup cut the same way, and the file
# kept
new_case cut-title
whole="$(records t 3)"
printf '%s1,Tit' "${whole%1,Title*}" >"$home/urldb.db"
cp "$home/urldb.db" "$work/cut-title.db"
start_program
see_box Vantelo cut-title "urldb.dbのURL情報は、3件を読み込みました。" \
  "そのうち最後の1件は途中で切れているので、" "読み込めるのはその一部です。" \
  "ファイルは\"urldb.db.unreadable\"の名前で残しました。" "読み込めたURL情報(3件)で起動します。"
wait_for 120 start_ended 0 || fail "cut-title: the start did not end"
stop_program
cmp -s "$home/urldb.db.unreadable" "$work/cut-title.db" || fail "cut-title: the file was not kept as it was"
[ "$(urls_of "$home/urldb.db" | tr '\n' ' ')" = "http://t0.example/ http://t1.example/ http://t2.example/ " ] ||
  fail "cut-title: urldb.db does not hold the 3 records"
tr -d '\r' <"$home/urldb.db" | grep -qx '1,Tit' || fail "cut-title: the cut record was not saved with what it has"
echo "ok: a file cut inside its last record's title is told with what the load takes of it"

# --- a working folder Vantelo cannot write in: told at the start, also
# with a database of no page text (a new user's), which never needs the
# page-text store, before anything could be done in a run that keeps nothing
readonly_case() {
  new_case "$1"
  if [ "$1" = readonly ]; then
    records r 2 >"$home/urldb.db"
  else
    records n 2 | grep -v '^4,' >"$home/urldb.db"
  fi
  cp "$home/urldb.db" "$work/$1.db"
  ro="$work/$1-ro"
  mkdir -p "$ro"
  if ! mount -t tmpfs -o size=64m,mode=0755 tmpfs "$ro" 2>/dev/null; then
    echo "skipped: $1: a read-only working folder (cannot mount a file system here)"
    return 0
  fi
  cp -a "$home/." "$ro/"
  # The log, on a file system that takes it, in the folder that takes nothing.
  log_name="Log$(LC_ALL=C date +%a).log"
  : >"$work/$1.log"
  : >"$ro/$log_name"
  mount --bind "$work/$1.log" "$ro/$log_name"
  mount -o remount,ro "$ro"
  home="$ro"
  trap 'kill_program; umount -l "$ro/$log_name" 2>/dev/null || true; umount -l "$ro" 2>/dev/null || true; cleanup' EXIT
  start_program
  see_box Vantelo "$1" "作業フォルダ($ro/)に書き込めません。" \
    "ページ内容の一時ファイル(DBFile.dmp)を作れません。" "フォルダに書き込めるようにしてから、"
  local end=$((SECONDS + 90)) status=0
  while kill -0 "$app_pid" 2>/dev/null; do
    [ $SECONDS -lt $end ] || fail "$1: Vantelo did not end after the notice"
    sleep 0.2
  done
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$1: Vantelo ended with status $status"
  ! logged "メモリ確保エラー" || fail "$1: the folder was told as a memory error"
  cmp -s "$ro/urldb.db" "$work/$1.db" || fail "$1: urldb.db changed"
  umount -l "$ro/$log_name" 2>/dev/null || true
  umount -l "$ro" 2>/dev/null || true
  trap cleanup EXIT
  echo "ok: $1: a read-only working folder is told as one"
}
readonly_case readonly
readonly_case readonly_without_page_text

# --- a save killed between writing urldb.db.tmp and renaming it
new_case killed
records k 3000 2000 >"$home/urldb.db"
touch -d '@1700000000' "$home/urldb.db"
whole_new_file() {
  local tmp="$home/urldb.db.tmp"
  [ -f "$tmp" ] && [ "$(tail -c 6 "$tmp" | od -An -c | tr -d ' ')" = '19,0\r\n' ] &&
    [ "$(head -n1 "$tmp" | tr -d '\r')" = "size=$(grep -c '^0,' "$tmp")" ] && [ ! "$tmp" -ot "$home/urldb.db" ]
}
landed=""
for trial in $(seq 1 15); do
  ended="$(starts_ended)"
  start_program
  wait_for 120 start_ended "$ended" || fail "killed: the start did not end (trial $trial)"
  kill -TERM "$app_pid"
  sleep "0.0$(printf '%02d' $((RANDOM % 31)))"
  kill -KILL "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  if whole_new_file; then
    landed="trial $trial"
    break
  fi
  rm -f "$home/urldb.db.tmp" "$home/DBFile.dmp"
done
if [ -z "$landed" ]; then
  # As such a kill leaves it: the new file whole, written after urldb.db.
  { records k 3001 2000; } >"$home/urldb.db.tmp"
  landed="made"
fi
cp "$home/urldb.db.tmp" "$work/new.db"
cp "$home/urldb.db" "$work/old.db"
new_count="$(grep -c '^0,' "$work/new.db")"
old_count="$(grep -c '^0,' "$work/old.db")"
ended="$(starts_ended)"
start_program
see_box "URLDBの復元" killed "urldb.db.tmp(" "前回の保存が途中で終わったときのファイルで、" \
  "URL情報は、urldb.db.tmpに${new_count}件、" "urldb.dbに${old_count}件あります。" \
  "このファイルを読み込みますか？" "「いいえ」を選ぶとurldb.dbを読み込みます。" \
  "どちらを選んでも、選ばなかったファイルは" "\"設定実行\"の\" 3. 別URLDBの取込\"で"
wait_for 120 start_ended "$ended" || fail "killed: the start did not end after the offer"
logged "URLDBの復元 はい" || fail "killed: Enter did not answer Yes"
stop_program
cmp -s "$home/urldb.db.tmp.kept" "$work/new.db" || fail "killed: the new file was not kept as urldb.db.tmp.kept"
cmp -s "$home/urldb.db.kept" "$work/old.db" || fail "killed: the database not chosen was not kept as urldb.db.kept"
[ "$(head -n1 "$home/urldb.db" | tr -d '\r')" = "size=$new_count" ] ||
  fail "killed: urldb.db does not hold the new file's $new_count records"
echo "ok: a save killed before its rename ($landed) is offered at the next start and kept"
