#!/usr/bin/env bash
# A ranking link to a URL with Japanese in it, followed for real: Vantelo
# installed and running with counting on, a web site on a loopback port whose
# page "/日本語/" the database holds (in Shift_JIS, with a Japanese query), and
# headless Chromium following the link as Vantelo's ranking page writes it,
# from a page in Shift_JIS. Chromium sends the path percent-encoded in UTF-8
# and the query in Shift_JIS; the use must be counted in urldb.db and the
# browser must reach the page.
#   japanese_link_e2e.sh <program>
set -euo pipefail

program="$1"
. "$(dirname "$0")/e2e_lib.sh"
need_tools Xvfb trayer xwininfo iconv python3 chromium
install_program "$program"
port="$(free_port)" || fail "no free port"

# The web site: a static folder on a port of its own.
site="$work/site"
mkdir -p "$site/日本語"
printf '<html><body><p>landed</p></body></html>\n' >"$site/日本語/index.html"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/site.out" 2>"$work/site.log" &
site_pid=$!
site_port=""
for _ in $(seq 1 150); do
  site_port="$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/site.out" | head -n1)"
  [ -n "$site_port" ] && break
  sleep 0.2
done
[ -n "$site_port" ] || fail "the web site did not start: $(cat "$work/site.log")"
stop_site() { kill "$site_pid" 2>/dev/null || true; }
trap 'stop_site; cleanup' EXIT

target="http://127.0.0.1:$site_port/日本語/?q=検索"
{
  printf 'size=1\r\n'
  printf '0,%s\r\n1,日本語のページ\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,0\r\n7,0\r\n8,200\r\n' "$target"
  printf '9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n13,1700000000\r\n'
  printf '14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n'
} | iconv -f UTF-8 -t CP932 >"$home/urldb.db"
printf '[CONFIG]\r\nURLREFPORT=%s\r\nURLREFERENCE=1\r\nAUTOCOLLECT=0\r\nDEBUG=3\r\n' "$port" >"$home/FavoritesConfig.ini"

start_x
start_program
wait_for 60 port_open "$port" || fail "the server never listened on $port"
page="$home/FavoritesTopPage.html"
wait_for 30 test -s "$page" || fail "no ranking page in $home"

# The ranking page as Vantelo wrote it, with one line more that follows its
# ranking link, served by the site (the page declares Shift_JIS).
{
  cat "$page"
  printf '<script>location.href = document.querySelector("a[target=otherwindow]").href;</script>\r\n'
} >"$site/follow.html"
iconv -f CP932 -t UTF-8 "$page" | grep -F "http://localhost:$port/$target" >/dev/null ||
  fail "the ranking page has no counted link to $target"

profile="$work/chromium"
mkdir -p "$profile"
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
  --user-data-dir="$profile" --virtual-time-budget=10000 --dump-dom "http://127.0.0.1:$site_port/follow.html" \
  >"$work/dom.txt" 2>"$work/chromium.log" || fail "chromium failed: $(tail -n 20 "$work/chromium.log")"
# The browser reached the page (what it showed when it ended depends on the
# machine's load; the site's log tells).
grep -qF 'GET /%E6%97%A5%E6%9C%AC%E8%AA%9E/?q=%8C%9F%8D%F5 HTTP/1.1" 200' "$work/site.log" ||
  fail "the site served no request for the page as Chromium sends it: $(cat "$work/site.log")"

stop_program
tr -d '\r' <"$home/urldb.db" | grep -qx '6,1' || fail "urldb.db does not hold the counted use: $(iconv -f CP932 -t UTF-8 "$home/urldb.db")"
echo "ok: Chromium followed the ranking link to $target through port $port; one use counted"
