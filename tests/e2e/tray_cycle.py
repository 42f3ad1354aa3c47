#!/usr/bin/env python3
"""Drives a running Vantelo as a resident user does, on the X display of DISPLAY.

usage: tray_cycle.py PORT HOME LAUNCHES CYCLES

Right after the start (as soon as the port answers) a page link asks for the
find dialog; then CYCLES times: a search through the server's page command
(keyword typed, Enter), the registration and list windows through page
commands and the settings dialog through the tray menu, each closed the way a
window manager's close button closes a window (WM_DELETE_WINDOW), then the tray
menu's "各種設定実行" submenu opened by hovering and its version item. Every
window a command opens must appear and hold the keyboard focus (typed keys go
to it), and the tray menu and its submenu must open at the first try.

Input goes through XTEST only (xdotool without --window): a key pressed that
way is also released that way, so no key stays held in the X server. A key
that does stay held (autorepeat) would close every menu and dialog that opens,
so the driver checks the server's key map after every step.
HOME is the working folder: its ranking page gives the key that the page
commands carry, as the browser's links do. LAUNCHES is the file the stand-in
browser appends a line to per launch."""
import ctypes
import os
import re
import socket
import subprocess
import sys
import time

PORT, HOME, LAUNCHES, CYCLES = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])

_x = ctypes.cdll.LoadLibrary("libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XFlush.argtypes = [ctypes.c_void_p]
_display = _x.XOpenDisplay(None)
if not _display:
    sys.exit("FAIL: cannot open the X display")


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]


def fail(message):
    print("FAIL: " + message, file=sys.stderr, flush=True)
    sys.exit(1)


def step(message):
    print(message, flush=True)


def keys_down():
    keymap = (ctypes.c_char * 32)()
    _x.XQueryKeymap(_display, keymap)
    return [i * 8 + b for i in range(32) for b in range(8) if keymap.raw[i] >> b & 1]


def wm_close(window):
    """WM_DELETE_WINDOW, as a window manager's close button sends it."""
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.format = 32
    event.xclient.message_type = _x.XInternAtom(_display, b"WM_PROTOCOLS", 0)
    event.xclient.l[0] = _x.XInternAtom(_display, b"WM_DELETE_WINDOW", 0)
    event.xclient.l[1] = 0  # CurrentTime
    _x.XSendEvent(_display, window, 0, 0, ctypes.byref(event))
    _x.XFlush(_display)


def xdo(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=60).stdout


def wait_for(predicate, seconds, interval=0.1):
    end = time.time() + seconds
    while True:
        value = predicate()
        if value or time.time() >= end:
            return value
        time.sleep(interval)


def info(window):
    """(name, x, y, width, height, override-redirect) of a window, None when it went."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    m = re.search(r'xwininfo: Window id: \S+ (?:"(.*)"|\(has no name\))', out)
    if not m or "IsViewable" not in out:
        return None
    number = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
    return (m.group(1) or "", number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
            number("Height"), "Override Redirect State: yes" in out)


tray_icon = None


def visible():
    """The program's viewable windows but the tray icon: {id: info}."""
    found = {}
    for line in xdo("search", "--onlyvisible", "--class", "Vantelo").split():
        window = int(line)
        if window == tray_icon:
            continue
        details = info(window)
        if details:
            found[window] = details
    return found


def windows_named(name):
    return [w for w, d in visible().items() if d[0] == name and not d[5]]


def popups():
    return {w: d for w, d in visible().items() if d[5]}


def check_keys(where):
    held = keys_down()
    if held:
        fail(f"keys {held} are held in the X server after {where} (the driver's own input must release them)")


command_key = ""


def page_key():
    """The key of this run's command links, from the ranking page."""
    try:
        with open(os.path.join(HOME, "FavoritesTopPage.html"), "rb") as f:
            m = re.search(rb"/([0-9a-f]{32})/http://FIND", f.read())
        return m.group(1).decode() if m else ""
    except OSError:
        return ""


def command(name):
    request(f"{command_key}/{name}")


def request(path):
    with socket.create_connection(("127.0.0.1", PORT), timeout=30) as s:
        s.sendall(f"GET /{path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nSec-Fetch-Dest: document\r\n\r\n".encode())
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    status = reply.split(b"\r\n", 1)[0].decode("latin-1")
    if not status.startswith("HTTP/1.0 200"):
        fail(f"/{path} answered {status!r}")


def launches():
    try:
        with open(LAUNCHES) as f:
            return sum(1 for line in f if "HTML001" in line)
    except OSError:
        return 0


def focus():
    out = xdo("getwindowfocus").strip()
    return int(out) if out.isdigit() else 0


def opened(name, what, seconds=60):
    found = wait_for(lambda: windows_named(name), seconds)
    if not found:
        fail(f"{what}: no window {name!r} appeared within {seconds} s (visible: {visible()})")
    window = found[0]
    # The window a command opens takes the keys: typed text goes to it.
    if not wait_for(lambda: focus() == window, 20):
        fail(f"{what}: the window {name!r} appeared but does not hold the keyboard focus "
             f"(focus on {focus():#x}, window {window:#x})")
    return window


def closed(window, what, seconds=30):
    if not wait_for(lambda: info(window) is None, seconds):
        fail(f"{what}: the window did not go within {seconds} s of its close")


def search(keyword, what, seconds=60):
    before = launches()
    window = opened("URL検索", what, seconds)
    xdo("type", "--delay", 30, keyword)
    xdo("key", "Return")
    if not wait_for(lambda: launches() > before, 60, 0.2):
        fail(f"{what}: the search for {keyword!r} opened no result page (the typed keys did not reach the dialog?)")
    # The dialog closes after a search; a window manager's close is sent if not.
    if info(window) is not None:
        wm_close(window)
    closed(window, what)
    check_keys(what)


def close_by_window_manager(window, what):
    time.sleep(0.3)
    wm_close(window)
    closed(window, what)
    check_keys(what)


def icon_centre():
    d = info(tray_icon)
    if not d:
        fail("the tray icon is not viewable")
    return d[1] + d[3] // 2, d[2] + d[4] // 2


def tray_menu(what):
    """Opens the tray menu with a right click; (x, y, width, height) of it."""
    if popups():
        fail(f"{what}: a menu is still open before the right click: {popups()}")
    x, y = icon_centre()
    # A right click that brings no menu is given again: on a loaded machine
    # one that comes while the program is still busy with the last window's
    # end is lost. The pointer leaves the icon in between, and the clicks
    # are seconds apart, so two are never one double click.
    for _ in range(4):
        xdo("mousemove", 640, 600)
        time.sleep(0.2)
        xdo("mousemove", x, y)
        time.sleep(0.3)
        xdo("click", 3)
        menus = wait_for(popups, 20)
        if menus:
            break
    if not menus:
        fail(f"{what}: the tray menu did not open on four right clicks of the icon")
    if len(menus) != 1:
        fail(f"{what}: more than one menu opened: {menus}")
    d = next(iter(menus.values()))
    return d[1], d[2], d[3], d[4]


# Rows of the tray menu, from its top: "Favoritesの終了", a separator, then
# "各種設定" and "各種設定実行" (rows of 23 pixels, a separator of 9).
SETTINGS_ROW, SETUP_ROW = 34, 57


def settings_dialog(what):
    mx, my, mw, _ = tray_menu(what)
    xdo("mousemove", mx + mw // 3, my + SETTINGS_ROW)
    time.sleep(0.3)
    xdo("click", 1)
    window = opened("各種設定", what)
    close_by_window_manager(window, what)


def version_dialog(what):
    mx, my, mw, _ = tray_menu(what)
    menu = set(popups())
    row = my + SETUP_ROW
    xdo("mousemove", mx + mw // 3, row + 5)
    time.sleep(0.1)
    xdo("mousemove", mx + mw // 3, row)
    # Hovering the item opens its submenu.
    subs = wait_for(lambda: {w: d for w, d in popups().items() if w not in menu}, 20)
    if not subs:
        fail(f"{what}: the submenu 各種設定実行 did not open on hover")
    _, sx, sy, sw, sh, _ = next(iter(subs.values()))
    # Into the submenu along the hovered row, then down to its last row ("6. バージョン情報").
    xdo("mousemove", sx + sw // 2, row)
    time.sleep(0.3)
    xdo("mousemove", sx + sw // 2, sy + sh - 14)
    time.sleep(0.3)
    xdo("click", 1)
    about = wait_for(lambda: [w for w, d in visible().items() if d[0] == "Vantelo" and not d[5]], 60)
    if not about:
        fail(f"{what}: the version dialog did not appear from the submenu")
    if not wait_for(lambda: focus() == about[0], 20):
        fail(f"{what}: the version dialog does not hold the keyboard focus")
    close_by_window_manager(about[0], what)


def main():
    global tray_icon, command_key
    if not wait_for(lambda: _port_open(), 120, 0.05):
        fail("the link-count server never listened")
    command_key = wait_for(page_key, 60)
    if not command_key:
        fail("the ranking page with the command links was not written")
    # A page link clicked at once: the program is still starting.
    command("http://FIND")
    step("asked for the find dialog as soon as the port answered")
    icons = wait_for(lambda: _find_icon(), 60)
    if not icons:
        fail("no tray icon")
    tray_icon = icons
    search("common", "the find dialog asked for during the start-up", 90)
    step("searched in the find dialog asked for during the start-up")
    for cycle in range(1, CYCLES + 1):
        command("http://FIND")
        search("common", f"cycle {cycle}, search")
        for page, name in (("http://INSERT", "URL登録"), ("http://LIST", "URL一覧")):
            what = f"cycle {cycle}, {name}"
            command(page)
            close_by_window_manager(opened(name, what), what)
        settings_dialog(f"cycle {cycle}, 各種設定 from the tray menu")
        version_dialog(f"cycle {cycle}, バージョン情報 from the submenu")
        step(f"cycle {cycle} done")
    command("http://FIND")
    search("common", "the last search")
    if visible():
        fail(f"windows left open: {visible()}")
    step("ok")


def _port_open():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
        return True
    except OSError:
        return False


def _find_icon():
    """The icon: the program's window inside the notification area (trayer's "panel")."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    inside = False
    for line in tree.splitlines():
        if '"panel"' in line:
            inside = True
            continue
        if inside:
            m = re.match(r"\s+(0x[0-9a-f]+) \"Vantelo\"", line)
            if m:
                return int(m.group(1), 16)
    return None


if __name__ == "__main__":
    main()
