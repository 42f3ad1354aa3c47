#!/usr/bin/env bash
# Ends in the first moments of a run, for real:
#   signals   SIGTERM, SIGINT or SIGHUP at delays spread over the first
#             60 ms after main's first instruction (the thread that takes
#             the signals, made there, has its name): each must end the
#             program cleanly, with status 0, "urldb.db" kept and no
#             "DBFile.dmp"
#   nowhere   DISPLAY names no X server (and no DISPLAY at all): the
#             program says so on the terminal and in the log and ends with
#             status 2, not Qt's abort (also Quorrin, when given)
#   gone      the X server is ended at delays spread over the first 50 ms
#             after the launch: the program ends by itself with status 0
#             (its display's end) or 2 (the display could not be reached, or
#             went before the main window), said on the terminal, never an
#             abort, never 1
#   early_end_e2e.sh <Vantelo> [<Quorrin>]
# VTL_EARLY_ROUNDS (optional): rounds of the delays, 1 by default; the
# signals and the X server's end are races, so run more by hand.
set -euo pipefail

program="$1"
quorrin="${2:-}"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb xwininfo
rounds="${VTL_EARLY_ROUNDS:-1}"

target="http://www.example.com/index.html"
install_program "$program"
[ -z "$quorrin" ] || install -m 0755 "$quorrin" "$home/Quorrin"
printf "[CONFIG]\r\nURLREFERENCE=0\r\nDEBUG=4\r\nAUTOCOLLECT=0\r\n" >"$home/FavoritesConfig.ini"
{ printf 'size=1\r\n'; db_record "$target" 0; } >"$home/urldb.db"
bad=()

# Starts the program on $DISPLAY (app_pid), as e2e_lib does, but with
# SIGINT at its default: a script's background job has it ignored, and an
# ignored signal sent before main would be dropped, not ended early.
launch() {
  (
    cd "$home"
    exec env --default-signal=INT -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
      XDG_RUNTIME_DIR="$work/runtime" ./Vantelo
  ) >"$work/app.out" 2>&1 &
  app_pid=$!
}

# Main has begun: its first instruction makes the thread that takes the
# signals, which names itself. A mark every build has: a sanitizer's
# allocator makes no "[heap]", and ThreadSanitizer has a thread of its own.
taking_signals() { grep -qx end-signals "/proc/$app_pid/task/"*/comm 2>/dev/null; }
sleep_ms() { [ "$1" -eq 0 ] || sleep "$(printf '0.%03d' "$1")"; }

# Waits (bounded) for the program to end by itself; sets status.
await_end() {
  status=""
  if ! wait_for 150 sh -c "! kill -0 $app_pid 2>/dev/null"; then
    kill_program
    return 1
  fi
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
}

# ---- signals: spread delays after main has begun
start_xvfb 800x600 || fail "Xvfb did not start"
signals=(TERM INT HUP)
trial=0
for round in $(seq 1 "$rounds"); do
  for delay in $(seq 0 2 60); do
    signal="${signals[$((trial % 3))]}"
    trial=$((trial + 1))
    rm -f "$home"/Log*.log "$home/DBFile.dmp"
    launch
    # Polled without a pause: the delays are milliseconds.
    end=$((SECONDS + 120))
    until taking_signals || ! kill -0 "$app_pid" 2>/dev/null || [ $SECONDS -ge $end ]; do :; done
    taking_signals || bad+=("SIG$signal trial $trial: main never began (no thread \"end-signals\")")
    sleep_ms "$delay"
    kill "-$signal" "$app_pid" 2>/dev/null || true
    if ! await_end; then
      bad+=("SIG$signal $delay ms after main began: did not end")
      continue
    fi
    [ "$status" -eq 0 ] || bad+=("SIG$signal $delay ms after main began: status $status")
    [ ! -e "$home/DBFile.dmp" ] || bad+=("SIG$signal $delay ms after main began: DBFile.dmp left")
    urls_in_db="$(tr -d '\r' <"$home/urldb.db" | sed -n 's/^0,//p')"
    [ "$urls_in_db" = "$target" ] || bad+=("SIG$signal $delay ms after main began: urldb.db changed")
  done
done
kill "$xvfb_pid" 2>/dev/null || true
{ wait "$xvfb_pid"; } 2>/dev/null || true
xvfb_pid=""

# ---- nowhere: a display that cannot be reached
said_no_display() { grep -q "に接続できません" "$work/app.out"; }
for display in ":$((30000 + RANDOM % 2000))" ""; do
  for who in Vantelo ${quorrin:+Quorrin}; do
    case_name="$who with DISPLAY=\"$display\""
    rm -f "$home"/Log*.log
    if [ "$who" = Quorrin ]; then
      (cd "$home" && exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" ./Quorrin) >"$work/app.out" 2>&1 &
    else
      (cd "$home" && exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" "./Vantelo") >"$work/app.out" 2>&1 &
    fi
    app_pid=$!
    if ! await_end; then
      bad+=("$case_name: did not end")
      continue
    fi
    [ "$status" -eq 2 ] || bad+=("$case_name: status $status")
    said_no_display || bad+=("$case_name: not told on the terminal: $(tail -n 2 "$work/app.out" | tr '\n' ' ')")
    # The program's own line comes first and reads cleanly; Qt's advice to
    # reinstall the program (which would not help) is not shown.
    first_line="$(head -n 1 "$work/app.out")"
    case "$first_line" in
      "$who: 画面(ディスプレイ $display)に接続できません。終了します。" | "$who: 画面(ディスプレイの指定なし)に接続できません。終了します。") ;;
      *) bad+=("$case_name: the first line on the terminal is not the program's: $first_line") ;;
    esac
    ! grep -q "Reinstalling" "$work/app.out" || bad+=("$case_name: Qt's advice to reinstall is shown")
    if [ "$who" = Vantelo ]; then
      logged "に接続できません" || bad+=("$case_name: not told in the log")
      [ ! -e "$home/DBFile.dmp" ] || bad+=("$case_name: DBFile.dmp left")
    fi
  done
done

# ---- gone: the X server ended right after the launch
for round in $(seq 1 "$rounds"); do
  for delay in 0 5 10 15 20 25 28 30 32 34 36 38 40 42 45 50; do
    start_xvfb 800x600 || fail "Xvfb did not start"
    rm -f "$home"/Log*.log "$home/DBFile.dmp"
    launch
    sleep_ms "$delay"
    kill -TERM "$xvfb_pid"
    { wait "$xvfb_pid"; } 2>/dev/null || true
    xvfb_pid=""
    case_name="X server ended $delay ms after the launch"
    if ! await_end; then
      bad+=("$case_name: did not end")
      continue
    fi
    case "$status" in
      0) ;;
      2) grep -q -e "に接続できません" -e "との接続が切れました" "$work/app.out" ||
           bad+=("$case_name: status 2 without a word: $(tail -n 2 "$work/app.out" | tr '\n' ' ')") ;;
      *) bad+=("$case_name: status $status: $(tail -n 2 "$work/app.out" | tr '\n' ' ')") ;;
    esac
    [ ! -e "$home/DBFile.dmp" ] || bad+=("$case_name: DBFile.dmp left")
  done
done

if [ ${#bad[@]} -gt 0 ]; then
  printf 'FAIL %s\n' "${bad[@]}" >&2
  fail "ends in the first moments did not end as promised (above)"
fi
echo "ok: $trial early signals, unreachable displays and X servers gone at the start all ended cleanly"
