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
  Xvfb -displayfd 5 -screen 0 "${1:-800x600}x24" -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 60 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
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

# The program's notices carry its name as caption, as its icon does: the
# notice is the dialog among them.
notice_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Vantelo$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Sends signal $1 and waits (bounded, generously) for the program to end by
# itself; it must end with status 0. $case_name names the case in a failure;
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
  [ "$status" -eq 0 ] || fail "$case_name: Vantelo ended with status $status after SIG$1"
}
