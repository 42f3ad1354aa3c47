# What the end-to-end scripts share: a working folder for Vantelo in its
# installed layout, an X server of its own with a notification area
# (trayer holds the icon), the program started there, and waits.
# Source it after `set -euo pipefail`; it sets work, home, DISPLAY.

need_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "missing $tool (scripts/install-deps installs it)" >&2
      exit 1
    fi
  done
}

# Leaks inside system libraries that are not ours are not reported when the
# program ends under AddressSanitizer (the list says which): also when a
# test is run by hand, without scripts/test.
lsan_suppressions="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp"
case "${LSAN_OPTIONS:-}" in
  *suppressions=*) ;;
  *) export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$lsan_suppressions" ;;
esac

# Under ThreadSanitizer the X and D-Bus libraries, which are not built with
# it, would be reported for their own locking (in the program and in the
# test's helper programs); our code is still checked.
if [ -n "${TSAN_OPTIONS:-}" ]; then export TSAN_OPTIONS="$TSAN_OPTIONS:ignore_noninstrumented_modules=1"; fi

work="$(mktemp -d)"
home="$work/home"
xvfb_pid="" tray_pid="" app_pid=""
# Further processes of the test's own (a web server), ended at the end.
helper_pids=()
cleanup() {
  local pid
  for pid in "$app_pid" "${helper_pids[@]}" "$tray_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  # A process that has not ended a minute after SIGTERM is killed, and said
  # so: the test ends with its own message instead of waiting for CTest's
  # time-out.
  for pid in "$app_pid" "${helper_pids[@]}" "$tray_pid" "$xvfb_pid"; do
    [ -n "$pid" ] || continue
    if ! wait_for 60 sh -c "! kill -0 $pid 2>/dev/null"; then
      echo "process $pid ($(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)) did not end on SIGTERM; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  wait 2>/dev/null || true
  [ -n "${VTL_E2E_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/app.out" ]; then
    echo "--- program output" >&2
    tail -n 40 "$work/app.out" >&2
  fi
  if ls "$home"/Log*.log >/dev/null 2>&1; then
    echo "--- log" >&2
    iconv -f CP932 -t UTF-8 "$home"/Log*.log >&2 || true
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

# A port of 127.0.0.1 that nothing listens on, below the ports the system
# hands out to other programs' sockets (which could take it meanwhile).
free_port() {
  local candidate low=32768
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$low" -gt 21000 ] || low=32768
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % (low - 20000)))
    if port_free "$candidate"; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

# The working folder with the program file in it, named $program_name
# (Vantelo unless the script says Quorrin).
program_name="${program_name:-Vantelo}"
install_program() {
  mkdir -p "$home" "$work/runtime"
  chmod 700 "$work/runtime"
  install -m 0755 "$1" "$home/$program_name"
}

# An X server on a free display, and the notification area before the
# program looks for it.
start_x() {
  start_xvfb "${1:-800x600}" || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log" 2>/dev/null)"
  # On a loaded machine trayer has been seen to end at once now and then:
  # start it again rather than fail the test, and show what it said.
  local try
  for try in 1 2 3; do
    start_tray && return 0
    kill "$tray_pid" 2>/dev/null || true
    wait "$tray_pid" 2>/dev/null || true
    tray_pid=""
  done
  echo "--- trayer" >&2
  cat "$work/trayer.log" >&2 || true
  fail "trayer did not start"
}

# An X server on a free display (sets xvfb_pid and DISPLAY). The display is
# picked at random among many rather than the lowest free one: tests side by
# side start and end many servers (some end them on purpose), and servers
# started at the same moment on the lowest free display have been seen to
# clash. One that does not answer is started again on another display.
start_xvfb() {
  local try display
  for try in 1 2 3 4 5; do
    display=$((100 + (RANDOM * 32768 + RANDOM + BASHPID) % 30000))
    [ ! -e "/tmp/.X$display-lock" ] || continue
    Xvfb ":$display" -screen 0 "${1:-800x600}x24" -nolisten tcp 2>>"$work/xvfb.log" &
    xvfb_pid=$!
    export DISPLAY=":$display"
    if wait_for 60 sh -c "kill -0 $xvfb_pid 2>/dev/null && xwininfo -root >/dev/null 2>&1"; then return 0; fi
    kill "$xvfb_pid" 2>/dev/null || true
    { wait "$xvfb_pid"; } 2>/dev/null || true
  done
  xvfb_pid=""
  return 1
}

# A new X server of size $1 with a notification area ($2 "none": without
# one) for the next round: the last round's are ended, unless they ended with
# their display.
new_display() {
  local pid
  for pid in "$tray_pid" "$xvfb_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    { wait "$pid"; } 2>/dev/null || true
  done
  tray_pid="" xvfb_pid=""
  if [ "${2:-}" = none ]; then
    start_xvfb "$1" || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log" 2>/dev/null)"
  else
    start_x "$1"
  fi
}

# Starts trayer and waits up to 60 s for its panel; fails at once when trayer ends.
start_tray() {
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --SetDockType true --transparent false --tint 0x404040 >>"$work/trayer.log" 2>&1 &
  tray_pid=$!
  local end=$((SECONDS + 60))
  until xwininfo -root -tree 2>/dev/null | grep -q '"panel"'; do
    kill -0 "$tray_pid" 2>/dev/null || return 1
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
}

start_program() {
  (
    cd "$home"
    exec env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
      "./$program_name"
  ) >"$work/app.out" 2>&1 &
  app_pid=$!
}

# A program that does not end when it must is the fault a test looks for: it
# is killed, so that the clean-up's wait ends.
kill_program() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  app_pid=""
}

# Sends SIGTERM and waits for a clean end.
stop_program() {
  kill -TERM "$app_pid"
  wait_for 120 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "Vantelo did not end on SIGTERM"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "Vantelo ended with status $status: $(cat "$work/app.out")"
}

# Ends the helper of the test's own whose pid the variable named $1 holds
# (a port holder, a session manager), once it has ended empties the
# variable.
end_helper() {
  local pid=${!1}
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  printf -v "$1" '%s' ""
}

# Waits up to 150 s for the program to end by itself after an end that
# cannot be refused (its bound is two minutes) and kills it when it does not.
# $1: $SECONDS when the end began. Sets status; adds to the caller's bad
# and notes.
await_bounded_end() {
  local began=$1
  status=0
  if ! wait_for 150 sh -c "! kill -0 $app_pid 2>/dev/null"; then
    bad+=("did not end within 150 s")
    kill_program
    return 1
  fi
  wait "$app_pid" || status=$?
  app_pid=""
  notes+=("ended $((SECONDS - began)) s after the signal")
  [ "$status" -eq 0 ] || bad+=("status $status")
}

# The log as UTF-8.
program_log() { iconv -f CP932 -t UTF-8 "$home"/Log*.log; }
# Whether the log holds $1. grep reads the whole log: one that stopped at the
# first match would end the conversion with SIGPIPE, which fails the
# pipeline under pipefail now and then.
logged() { program_log 2>/dev/null | grep -F -- "$1" >/dev/null; }

# Windows by their exact title.
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
not_shown() { ! shown "$1"; }
shown_titles() { xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ' '; }

# Waits for the window titled $1, gives it the focus and presses the keys.
press() {
  local title=$1
  shift
  wait_for 90 shown "$title" || fail "no window \"$title\" (shown: $(shown_titles))"
  local window
  window="$(xdotool search --onlyvisible --name "^$title\$" | head -n1)"
  xdotool windowfocus --sync "$window"
  xdotool key "$@"
}

# Presses the keys in the window titled $1 and waits for it to go.
answer() {
  press "$@"
  wait_for 90 not_shown "$1" || fail "the window \"$1\" stays"
}

# Answers the window $1 with Enter, again every 5 s while it stays (a key
# that comes before the focus is lost on a loaded machine); $2 names it in a
# failure.
enter_until_gone() {
  local end=$((SECONDS + 60)) next=0
  while ! window_gone "$1"; do
    [ $SECONDS -lt $end ] || fail "$2 stays after Enter"
    if [ $SECONDS -ge $next ]; then
      xdotool windowfocus --sync "$1" 2>/dev/null || true
      xdotool key Return || true
      next=$((SECONDS + 5))
    fi
    sleep 0.2
  done
}

# The program's icon inside trayer's panel, once it is there.
icon=""
find_icon() {
  icon="$(xwininfo -root -tree 2>/dev/null | awk '/"panel"/ { inpanel = 1 } inpanel && /"Vantelo"/ { print $1; exit }')"
  [ -n "$icon" ]
}
wait_for_icon() { wait_for 90 find_icon || fail "no icon in the notification area"; }

# The program's visible windows, one id a line; the tray menu and its popups
# are among them while they show.
program_windows() { xdotool search --onlyvisible --class Vantelo 2>/dev/null | sort; }

# Opens the tray menu and presses the keys in it once it is painted: on a
# loaded machine the menu window shows a while before the menu takes the
# keyboard, and keys typed in between are lost. Two right clicks on the icon
# are kept further apart than a double click (see icon_click). A right click
# that brings no menu for 20 s is still given again, as a safety.
last_menu=""
menu() {
  local popup="" try
  # The menu of the last command has closed (the item was chosen in it).
  [ -z "$last_menu" ] || wait_for 60 window_gone "$last_menu" || fail "the tray menu stays"
  for try in 1 2 3 4; do
    program_windows >"$work/windows.before"
    icon_click 3
    if wait_for 20 new_window "$work/windows.before"; then
      popup="$(program_windows | comm -13 "$work/windows.before" - | head -n1)"
      break
    fi
  done
  [ -n "$popup" ] || fail "no tray menu (shown: $(shown_titles))"
  last_menu="$popup"
  wait_for 60 painted "$popup" || fail "the tray menu is never painted"
  xdotool key --delay 50 "$@"
}
new_window() { [ -n "$(program_windows | comm -13 "$1" -)" ]; }

# Clicks button $1 on the icon, never sooner than a second after the last
# click there. The driver is quicker than any hand: a menu item chosen by keys
# and its dialog closed by Escape take it a few hundred milliseconds, so its
# next right click would fall within the double-click time (400 ms) of the
# click that opened the menu, at the same spot. Qt then makes that press a
# double click, and the notification-area icon does nothing on a right
# double click: no menu came until a click after it.
last_icon_click=0
icon_click() {
  local now wait_ms
  now=$(( ${EPOCHREALTIME/./} / 1000 ))
  wait_ms=$(( last_icon_click + 1000 - now ))
  if [ "$wait_ms" -gt 0 ]; then sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"; fi
  xdotool mousemove --window "$icon" 8 8 click "$1"
  last_icon_click=$(( ${EPOCHREALTIME/./} / 1000 ))
}
window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# More than one colour in the window: something was drawn in it.
painted() {
  local colours
  colours="$(import -window "$1" png:- 2>/dev/null | convert - -format '%k' info: 2>/dev/null)" || true
  [ "${colours:-0}" -gt 1 ] 2>/dev/null
}

# Item n (0-based) of the "設定実行" popup, the third item of the tray menu:
# Right opens it on its first item, then n times Down.
setup_item() {
  local downs=()
  for _ in $(seq 1 "$1"); do downs+=(Down); done
  menu Down Down Down Right "${downs[@]}" Return
}

# The dialog that has caption $1 among the program's windows.
box_titled() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# The program's notices carry its name as caption, as its icon does: the
# notice is the dialog among them.
notice_window() { box_titled Vantelo; }

# A web site of the test's own, ended at the end: the Python program on
# stdin is given the file to write its port into and the further arguments;
# sets site_port once it listens. $1 names its files in $work.
start_site() {
  local name=$1
  shift
  cat >"$work/$name.py"
  python3 "$work/$name.py" "$work/$name.port" "$@" 2>"$work/$name.log" &
  helper_pids+=($!)
  wait_for 60 test -s "$work/$name.port" || fail "the web site \"$name\" did not start: $(cat "$work/$name.log")"
  site_port="$(cat "$work/$name.port")"
}

# One record of "urldb.db" as a save writes it: URL $1, used $2 times.
db_record() {
  printf '0,%s\r\n1,Example\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,%s\r\n7,0\r\n8,200\r\n' "$1" "$2"
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
}

# A registration through the link-count server starts the browser for the
# new URL: a stand-in along PATH that does nothing.
stand_in_browser() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
  chmod 755 "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH"
}

# One request to the link-count server on $port ($1: the path after the
# port), answered.
request() {
  exec 4<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /%s HTTP/1.1\r\nHost: localhost:%s\r\n\r\n' "$1" "$port" >&4
  timeout 20 cat <&4 >/dev/null || true
  exec 4<&- 4>&-
}

# The key of the ranking page's links to the server on $port (sets key).
server_key() {
  wait_for 30 test -s "$home/FavoritesTopPage.html" || fail "$case_name: no ranking page"
  key="$(grep -ao "http://localhost:$port/[0-9a-f]\{32\}" "$home/FavoritesTopPage.html" | head -n1)"
  key="${key##*/}"
  [ -n "$key" ] || fail "$case_name: no key in the ranking page"
}

# Whether the window titled $1 shows, answering the box that says the
# default port (18888) is held ("ポートが使用されています。…") on the way: a
# program started with its default settings comes to it at the end of its
# start wherever another program holds the port (a user's own Vantelo,
# another test), so the tests take no fixed port being free.
shown_past_port_box() {
  local w
  if w="$(notice_window)" && logged "ポートが使用されています"; then
    xdotool windowfocus --sync "$w" key Return 2>/dev/null || true
  fi
  shown "$1"
}

# The waits below name $case_name in a failure.
wait_shown() { wait_for 60 shown "$1" || fail "$case_name: no window \"$1\""; }
wait_notice() { wait_for 60 notice_window >/dev/null || fail "$case_name: no notice of Vantelo"; }

# A visible window other than the panel, the program's notices and the
# given title (the chooser for another name).
other_window() {
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
    grep -v -x -e panel -e Vantelo -e "$1" | head -n1
}
chooser_shown() { [ -n "$(other_window "-")" ]; }

# A save that fails says so in a notice, offers a chooser for another name
# and then shows its last window ($2: the exit's question or the on-demand
# save's report); goes as far as step $1 (notice, chooser or last).
walk_failed_save() {
  wait_for 60 logged "FavoritesFile::Save ファイルを作成できません" || fail "$case_name: the save did not fail"
  wait_notice                         # "urldb.dbにデータを保存できません。..."
  [ "$1" = notice ] && return 0
  xdotool windowfocus --sync "$(notice_window)"
  xdotool key Return
  wait_for 60 chooser_shown || fail "$case_name: no chooser for another name"
  [ "$1" = chooser ] && return 0
  press "$(other_window "-")" Escape
  wait_shown "$2"
}

# Sends signal $1 and waits (bounded, generously) for the program to end by
# itself; it must end with status $2 (0 unless given: 1 says that a save was
# due and could not be written). $case_name names the case in a failure;
# a script's shot function, when it has one, keeps the screen of a program
# that stays.
end_with() {
  kill "-$1" "$app_pid"
  local end=$((SECONDS + 90))
  while kill -0 "$app_pid" 2>/dev/null; do
    if [ $SECONDS -ge $end ]; then
      if declare -F shot >/dev/null; then shot "stuck-$case_name"; fi
      fail "$case_name: Vantelo did not end on SIG$1 (shown: $(shown_titles))"
    fi
    sleep 0.2
  done
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq "${2:-0}" ] || fail "$case_name: Vantelo ended with status $status after SIG$1, not ${2:-0}"
}

# The URLs of a database file, one a line, and each URL with its uses.
urls_of() { tr -d '\r' <"$1" | sed -n 's/^0,//p' | sort; }
uses_of() { tr -d '\r' <"$1" 2>/dev/null | awk -v url="$2" '/^0,/ { at = (substr($0, 3) == url) } at && /^6,/ { print substr($0, 3) }'; }
# Every file of the folder but the logs, with its checksum.
sums() { (cd "$1" && find . -type f ! -name 'Log*.log' -print0 | sort -z | xargs -0 -r sha256sum); }
# The files of $home changed or gone since the sums in $1, and new data files
# ("urldb.db..." and kept ones; the pages and the help that each start writes
# again do not count), on one line.
data_files_changed() {
  sums "$home" | sort >"$1.after"
  comm -23 <(sort "$1") "$1.after" | sed 's/^[0-9a-f]*  //' | tr '\n' ' '
  comm -13 <(sort "$1") "$1.after" | sed 's/^[0-9a-f]*  //' | grep -e '^\./urldb\.db' -e '\.kept' | tr '\n' ' ' || true
}

# Prints the result ("<row>/result") of each row run side by side; fails
# when one is missing or not "ok".
row_results() {
  local failed=0 result
  for result in "$@"; do
    if [ -s "$result/result" ]; then
      cat "$result/result"
      grep -q '^ok' "$result/result" || failed=1
    else
      echo "FAIL ${result##*/}: no result: $(tail -n 3 "$result.err" 2>/dev/null | tr '\n' ' ')"
      failed=1
    fi
  done
  return "$failed"
}
