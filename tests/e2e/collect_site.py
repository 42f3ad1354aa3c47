#!/usr/bin/env python3
"""The web site of the collection test, on loopback only.

  collect_site.py serve PORTFILE      serves the site on a free port of
                                      127.0.0.1 and writes the port to PORTFILE
  collect_site.py database PORT OUT   writes a URL database (Shift_JIS, CR LF)
                                      with a record for every page of the site
                                      on PORT, each never collected yet
  collect_site.py check PORT DB       checks that the database DB holds every
                                      page's status, title and text
  collect_site.py count               prints the number of records

The pages come in Shift_JIS, EUC-JP, ISO-2022-JP and UTF-8, some naming
their encoding in the Content-Type header, some in a meta tag and some not
at all; besides them a page made of frames, a page that is not found (404),
one whose server fails (500), one that redirects to another page, pages the
server sends compressed whatever the request asked for (gzip, with a length
and in chunks, one cut short, one padded after its stream), pages of a server
that thinks a while, and addresses where nobody answers.
"""

import gzip
import http.server
import os
import sys
import time

ENCODINGS = [
    # (folder, Python codec, name in the header or meta tag)
    ("sjis", "cp932", "Shift_JIS"),
    ("euc", "euc_jp", "EUC-JP"),
    ("jis", "iso2022_jp", "ISO-2022-JP"),
    ("utf8", "utf-8", "UTF-8"),
]
PAGES_PER_ENCODING = 10
UNANSWERED = 10
THINKING = 20


class Page:
    def __init__(self, path, status, title="", text="", body=b"", headers=()):
        self.path = path
        self.status = status  # what the database must hold
        self.title = title  # likewise ("" for none)
        self.text = text  # a phrase the stored text must hold ("" for none)
        self.body = body
        self.headers = list(headers)


def html(title, text, meta=""):
    return (
        "<html><head>%s<title>%s</title></head>\n"
        "<body><h1>%s</h1>\n<p>%s</p></body></html>\n" % (meta, title, title, text)
    )


def site():
    """Every page served, and what the database must hold for each record."""
    records = []
    served = {}
    for folder, codec, name in ENCODINGS:
        for n in range(1, PAGES_PER_ENCODING + 1):
            path = "/%s/page%02d.html" % (folder, n)
            title = "%sの%d番目のページ「収集試験」" % (name, n)
            text = "本文%s%02d：日本語の文章を漢字、ひらがな、カタカナで書きました。全角の数字は１２３です。" % (
                folder, n)
            way = n % 3  # how the page names its encoding
            meta = ""
            content_type = "text/html"
            if way == 0:
                content_type = "text/html; charset=%s" % name
            elif way == 1:
                meta = '<meta http-equiv="Content-Type" content="text/html; charset=%s">' % name
            body = html(title, text, meta).encode(codec)
            page = Page(path, 200, title, text, body, [("Content-Type", content_type)])
            records.append(page)
            served[path] = page

    frames = Page("/frames.html", 200, "フレームのページ", "左のフレームの本文です",
                  ("<html><head><title>フレームのページ</title></head>\n"
                   "<frameset cols=\"50%,50%\"><frame src=\"frame-left.html\">"
                   "<frame src=\"/frame-right.html\"></frameset></html>\n").encode("cp932"),
                  [("Content-Type", "text/html; charset=Shift_JIS")])
    records.append(frames)
    served[frames.path] = frames
    for path, title, text in (("/frame-left.html", "左", "左のフレームの本文です"),
                              ("/frame-right.html", "右", "右のフレームの本文です")):
        served[path] = Page(path, 200, title, text, html(title, text).encode("utf-8"),
                            [("Content-Type", "text/html; charset=UTF-8")])
    # The right frame's text is in the record too.
    frames.extra_text = "右のフレームの本文です"

    missing = Page("/missing.html", 404, body=html("Not Found", "no such page").encode("ascii"),
                   headers=[("Content-Type", "text/html")])
    broken = Page("/broken.cgi", 500, body=html("Internal Server Error", "failed").encode("ascii"),
                  headers=[("Content-Type", "text/html")])
    records += [missing, broken]
    served[missing.path] = missing
    served[broken.path] = broken

    target = Page("/moved-here.html", 200, "移転先のページ", "移転先の本文です",
                  html("移転先のページ", "移転先の本文です").encode("euc_jp"),
                  [("Content-Type", "text/html; charset=EUC-JP")])
    served[target.path] = target
    moved = Page("/moved.html", 200, target.title, target.text, b"",
                 [("Location", "/moved-here.html"), ("Content-Type", "text/html")])
    moved.served_status = 302
    records.append(moved)
    served[moved.path] = moved

    # Pages sent compressed: the program must store their text, not the
    # compressed bytes.
    for path, chunked in (("/packed.html", False), ("/packed-chunked.html", True)):
        title = "圧縮して送られたページ"
        text = "圧縮された本文%sです" % ("（分割）" if chunked else "")
        page = Page(path, 200, title, text, gzip.compress(html(title, text).encode("euc_jp")),
                    [("Content-Type", "text/html; charset=EUC-JP"), ("Content-Encoding", "gzip")])
        page.chunked = chunked
        records.append(page)
        served[path] = page

    # A compressed page cut short while its length is whole (only the stream
    # tells): a failed read with no text. A page whose stream is followed by
    # padding: whole, with its text.
    title = "途中で切れた圧縮ページ"
    whole = gzip.compress(html(title, "切れた本文です").encode("euc_jp"))
    cut = Page("/packed-cut.html", 500, body=whole[:len(whole) // 2],
               headers=[("Content-Type", "text/html; charset=EUC-JP"), ("Content-Encoding", "gzip")])
    cut.served_status = 200
    title = "後ろに詰め物のある圧縮ページ"
    text = "詰め物の前の本文です"
    padded = Page("/packed-padded.html", 200, title, text,
                  gzip.compress(html(title, text).encode("euc_jp")) + b"\0" * 16 + b"\r\n",
                  [("Content-Type", "text/html; charset=EUC-JP"), ("Content-Encoding", "gzip")])
    for page in (cut, padded):
        records.append(page)
        served[page.path] = page

    # Pages of a server that thinks a while before it answers.
    for n in range(1, THINKING + 1):
        path = "/thinking/page%02d.html" % n
        title = "考える%d番目のページ" % n
        text = "考えてから答えるページ%02dの本文です" % n
        page = Page(path, 200, title, text, html(title, text).encode("utf-8"),
                    [("Content-Type", "text/html; charset=UTF-8")])
        page.delay = 0.3  # longer than the run's window waits between two paints
        records.append(page)
        served[path] = page

    # Addresses where nobody answers (nothing listens on port 1 of this
    # machine): each ends at once, and the run goes on.
    for n in range(1, UNANSWERED + 1):
        nobody = Page("/nobody%02d.html" % n, 408)
        nobody.port = 1
        records.append(nobody)
    return records, served


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps connections, as servers do

    def do_GET(self):
        page = SERVED.get(self.path.split("?")[0])
        if page is None:
            body = b"<html><body>unknown</body></html>"
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
        else:
            time.sleep(getattr(page, "delay", 0))
            body = page.body
            self.send_response(getattr(page, "served_status", page.status))
            for key, value in page.headers:
                self.send_header(key, value)
        if getattr(page, "chunked", False):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(body), 64):
                part = body[at:at + 64]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))


def serve(portfile):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    temporary = portfile + ".part"
    with open(temporary, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(temporary, portfile)
    server.serve_forever()


def url(port, page):
    return "http://127.0.0.1:%d%s" % (getattr(page, "port", port), page.path)


def write_database(port, out):
    records, _ = site()
    lines = ["size=%d" % len(records)]
    for page in records:
        lines += ["0,%s" % url(port, page), "1,", "2,", "3,", "4,", "5,0", "6,0", "7,0", "8,0",
                  "9,1700000000", "10,0", "11,0", "12,0", "13,0", "14,0", "15,", "16,", "17,0",
                  "18,0", "19,0"]
    with open(out, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp932"))


def read_database(path):
    """The records of a URL database: a dict per URL of field number to text."""
    with open(path, "rb") as f:
        raw = f.read()
    records = {}
    current = None
    last = -1
    for line in raw.decode("cp932", errors="replace").split("\r\n")[1:]:
        number, comma, value = line.partition(",")
        if not comma or not number.isdigit():
            continue
        field = int(number)
        if current is None or field < last:
            current = {}
        current.setdefault(field, "")
        current[field] += value
        last = field
        if field == 0:
            records[value] = current
    return records


def check(port, path):
    records, _ = site()
    stored = read_database(path)
    faults = []
    for page in records:
        address = url(port, page)
        record = stored.get(address)
        if record is None:
            faults.append("%s: no record" % address)
            continue
        status = record.get(8, "")
        if status != str(page.status):
            faults.append("%s: status %s, expected %d" % (address, status, page.status))
        title = record.get(1, "")
        if title != page.title:
            faults.append("%s: title %r, expected %r" % (address, title, page.title))
        text = record.get(4, "")
        for phrase in (page.text, getattr(page, "extra_text", "")):
            if phrase and phrase not in text:
                faults.append("%s: text %r lacks %r" % (address, text[:200], phrase))
        if not phrase and not page.text and text:
            faults.append("%s: text %r, expected none" % (address, text[:200]))
    for fault in faults:
        print(fault)
    print("%d records checked, %d faults" % (len(records), len(faults)))
    return 1 if faults else 0


SERVED = site()[1]

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        serve(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "database":
        write_database(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(int(sys.argv[2]), sys.argv[3]))
    elif len(sys.argv) == 2 and sys.argv[1] == "count":
        print(len(site()[0]))
    else:
        sys.exit(__doc__)
