#!/usr/bin/env python3
"""A WebDAV server that misbehaves on purpose, for the CalDAV client's tests.

Usage: bad_dav_server.py [HOST] [PORT]   (defaults 127.0.0.1 and 0: a free port)
Prints "PORT <n>" on stdout once it listens. The first path segment picks the answer:

  /malformed/...     207 whose body is not well-formed XML
  /not-dav/...       200 with an HTML page
  /bad-ical/...      207 multistatus whose calendar-data is a VTODO no parser accepts
  /huge/...          a 207 of 10 MB, one endless href, in 64 KiB pieces (?length=1 sends a Content-Length)
  /redirect/...      302 to the URL in ?to=
  /loop/...          302 to itself, for ever
  /status/N/...      status N with an empty body
  /slow/...          answers after ?s= seconds (default 5)
  /unauthorized/...  401 with a Basic challenge
  /token-invalid/... 403 with a DAV:error valid-sync-token
  /no-sync/...       403 with a DAV:error supported-report
  /no-token/...      207 multistatus without a sync-token
  /truncated/...     sync-collection in two pages, the first cut short by a 507
  /trickle/...       207, then one byte every ?s= seconds (default 0.2) for as long as the client reads
  /hostile/u/tasks/  a collection with three tasks whose listings and multigets also name hrefs
                     outside it, with an ETag that carries a header and a weak one; it takes PUT and
                     DELETE, and its getctag changes at every question
  /hostile-etags/u/tasks/  the same without sync-collection: listed by calendar-query
  /big/N/            a collection of N small to-dos (sync-collection, getctag and multiget)
  /quirk/KIND/N/     a collection of N to-dos whose sync-collection is refused as KIND says: 403, 415 and
                     507 with an empty body, token-403 and token-409 with a DAV:valid-sync-token error;
                     with KIND no-etag sync-collection is not offered and calendar-query leaves out the
                     ETag of every other to-do. Listed by calendar-query, read by multiget
  /_stats            what the server saw, as JSON (not counted)
"""

import json
import re
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BAD_VTODO = (
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:broken-1\r\n"
    "DTSTART;VALUE=DATE:2026-99-99\r\nSUMMARY:never closed\r\nEND:VCALENDAR\r\n"
)

STATS = {"requests": 0, "paths": [], "authorization_seen": 0, "huge_completed": 0, "huge_broken": 0,
         "writes": [], "injected_headers": 0, "multiget_hrefs": []}
LOCK = threading.Lock()

# The same collection twice: /hostile-etags/ offers no sync-collection, so it is listed by calendar-query.
HOSTILE_MODES = ("hostile", "hostile-etags")
# path -> [etag, text]; the ETags as the server sends them
HOSTILE_STORE = {}


def hostile_outside(prefix):
    # Written as a server in the wild might, each pointing somewhere else.
    return ["../../other/a.ics", "/other/b.ics", prefix + "../../etc/e.ics", "http://example.org" + prefix + "x.ics",
            prefix + "%2e%2e/%2e%2e/f.ics", prefix + "a%2Fb.ics", prefix + "c%00.ics"]


def vtodo(uid, summary):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bad//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
            "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n")


def hostile_reset():
    HOSTILE_STORE.clear()
    for mode in HOSTILE_MODES:
        prefix = "/%s/u/tasks/" % mode
        HOSTILE_STORE[prefix + "good.ics"] = ['"g1"', vtodo("good", "Good")]
        HOSTILE_STORE[prefix + "weak.ics"] = ['W/"w1"', vtodo("weak", "Weak")]
        HOSTILE_STORE[prefix + "inject.ics"] = ['"abc"&#13;&#10;X-Injected: yes', vtodo("inject", "Inject")]


hostile_reset()


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def multistatus(responses, token=None):
    body = '<?xml version="1.0" encoding="utf-8"?>\n<d:multistatus xmlns:d="DAV:" ' \
           'xmlns:c="urn:ietf:params:xml:ns:caldav">' + responses
    if token is not None:
        body += "<d:sync-token>" + token + "</d:sync-token>"
    return (body + "</d:multistatus>").encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - quiet
        pass

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes: without this, each answer waits for a delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def answer(self, status, body=b"", content_type="application/xml; charset=utf-8", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = [p for p in url.path.split("/") if p]
        mode = parts[0] if parts else ""
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length) if length else b""
        if mode == "_reset":
            with LOCK:
                hostile_reset()
            return self.answer(200)
        if mode == "_stats":
            with LOCK:
                body = json.dumps(STATS).encode()
            return self.answer(200, body, "application/json")
        with LOCK:
            STATS["requests"] += 1
            STATS["paths"].append(url.path)
            if self.headers.get("Authorization"):
                STATS["authorization_seen"] += 1

        if mode == "malformed":
            return self.answer(207, b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response>'
                                    b"<d:href>/x</d:href><d:propstat></d:response>")
        if mode == "not-dav":
            return self.answer(200, b"<html><body>hello</body></html>", "text/html")
        if mode == "bad-ical":
            item = ("<d:response><d:href>/bad-ical/broken-1.ics</d:href><d:propstat><d:prop>"
                    '<d:getetag>"e1"</d:getetag><c:calendar-data>' + BAD_VTODO +
                    "</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>")
            return self.answer(207, multistatus(item))
        if mode == "huge":
            return self.huge("length" in query)
        if mode == "redirect":
            return self.answer(302, headers=[("Location", query["to"][0])])
        if mode == "loop":
            return self.answer(302, headers=[("Location", self.path)])
        if mode == "status":
            return self.answer(int(parts[1]))
        if mode == "slow":
            time.sleep(float(query.get("s", ["5"])[0]))
            return self.answer(207, multistatus("", "slow-token"))
        if mode == "unauthorized":
            return self.answer(401, headers=[("WWW-Authenticate", 'Basic realm="bad"')])
        if mode == "token-invalid":
            return self.answer(403, b'<?xml version="1.0"?><d:error xmlns:d="DAV:"><d:valid-sync-token/></d:error>')
        if mode == "no-sync":
            return self.answer(403, b'<?xml version="1.0"?><d:error xmlns:d="DAV:"><d:supported-report/></d:error>')
        if mode == "truncated":
            return self.truncated()
        if mode == "trickle":
            return self.trickle(float(query.get("s", ["0.2"])[0]))
        if mode in HOSTILE_MODES:
            return self.hostile(url.path, mode)
        if mode == "big":
            return self.big(int(parts[1]))
        if mode == "quirk":
            return self.quirk(parts[1], int(parts[2]))
        if mode == "no-token":
            return self.answer(207, multistatus(""))
        return self.answer(404)

    def trickle(self, every):
        body = b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">' + b" " * 100000
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        try:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(every)
        except OSError:
            pass

    def hostile_item(self, href, etag, data=None):
        props = "<d:getetag>" + etag + "</d:getetag>"
        if data is not None:
            props += "<c:calendar-data>" + xml_escape(data) + "</c:calendar-data>"
        return ("<d:response><d:href>" + xml_escape(href) + "</d:href><d:propstat><d:prop>" + props +
                "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>")

    def hostile_written(self, path, prefix):
        # The three tasks each named another way: relative, as a URL, as a path.
        name = path[len(prefix):]
        if name == "good.ics":
            return name
        if name == "weak.ics":
            return "http://%s:%d%s" % (self.server.server_address[0], self.server.server_address[1], path)
        return path

    def hostile(self, path, mode):
        prefix = "/%s/u/tasks/" % mode
        outside = hostile_outside(prefix)
        with LOCK:
            if self.headers.get("X-Injected") is not None:
                STATS["injected_headers"] += 1
            if self.command == "PROPFIND":
                tag = "ctag-%d" % STATS["requests"]
                return self.answer(207, multistatus(
                    '<d:response><d:href>' + prefix + '</d:href><d:propstat><d:prop>'
                    '<cs:getctag xmlns:cs="http://calendarserver.org/ns/">' + tag + '</cs:getctag>'
                    '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>'))
            if self.command == "REPORT":
                body = self.request_body.decode()
                if mode == "hostile-etags" and "sync-collection" in body:
                    return self.answer(403, b'<?xml version="1.0"?><d:error xmlns:d="DAV:"><d:supported-report/>'
                                            b'</d:error>')
                if "calendar-multiget" in body:
                    asked = [urllib.parse.unquote(h) for h in re.findall(r"<d:href>(.*?)</d:href>", body)]
                    STATS["multiget_hrefs"].extend(asked)
                    items = "".join(self.hostile_item(self.hostile_written(h, prefix), HOSTILE_STORE[h][0],
                                                      HOSTILE_STORE[h][1])
                                    for h in asked if h in HOSTILE_STORE)
                    items += "".join(self.hostile_item(h, '"h1"', vtodo("outside-%d" % i, "Outside"))
                                     for i, h in enumerate(outside))
                    return self.answer(207, multistatus(items))
                items = "".join(self.hostile_item(self.hostile_written(h, prefix), e)
                                for h, (e, _) in HOSTILE_STORE.items() if h.startswith(prefix))
                items += "".join(self.hostile_item(h, '"h1"') for h in outside)
                token = None if "calendar-query" in body else "token-%d" % STATS["requests"]
                return self.answer(207, multistatus(items, token))
            write = {"method": self.command, "path": urllib.parse.unquote(path),
                     "if_match": self.headers.get("If-Match"), "if_none_match": self.headers.get("If-None-Match")}
            STATS["writes"].append(write)
            stored = HOSTILE_STORE.get(write["path"])
            if self.command == "DELETE":
                HOSTILE_STORE.pop(write["path"], None)
                return self.answer(204)
            if write["if_none_match"] == "*" and stored is not None:
                return self.answer(412)
            if write["if_match"] is not None and (stored is None or stored[0] != write["if_match"]):
                return self.answer(412)
            etag = '"n%d"' % STATS["requests"]
            HOSTILE_STORE[write["path"]] = [etag, self.request_body.decode()]
            return self.answer(201 if stored is None else 204, headers=[("ETag", etag)])

    def big(self, count):
        prefix = "/big/%d/" % count
        if self.command == "PROPFIND":
            return self.answer(207, multistatus(
                '<d:response><d:href>' + prefix + '</d:href><d:propstat><d:prop>'
                '<cs:getctag xmlns:cs="http://calendarserver.org/ns/">big-1</cs:getctag>'
                '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>'))
        body = self.request_body.decode()
        ok = "<d:status>HTTP/1.1 200 OK</d:status>"
        if "calendar-multiget" in body:
            items = []
            for href in re.findall(r"<d:href>(.*?)</d:href>", body):
                uid = href.rsplit("/", 1)[-1][:-4]
                items.append("<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"1\""
                             "</d:getetag><c:calendar-data>" + vtodo(uid, "Task " + uid) +
                             "</c:calendar-data></d:prop>" + ok + "</d:propstat></d:response>")
            return self.answer(207, multistatus("".join(items)))
        items = "".join("<d:response><d:href>%st%06d.ics</d:href><d:propstat><d:prop><d:getetag>\"1\""
                        "</d:getetag></d:prop>%s</d:propstat></d:response>" % (prefix, i, ok)
                        for i in range(count))
        return self.answer(207, multistatus(items, "big-token"))

    def quirk(self, kind, count):
        prefix = "/quirk/%s/%d/" % (kind, count)
        ok = "<d:status>HTTP/1.1 200 OK</d:status>"
        if self.command == "PROPFIND":
            return self.answer(207, multistatus(
                '<d:response><d:href>' + prefix + '</d:href><d:propstat><d:prop>'
                '<cs:getctag xmlns:cs="http://calendarserver.org/ns/">quirk-%d</cs:getctag>'
                '</d:prop>%s</d:propstat></d:response>' % (STATS["requests"], ok)))
        body = self.request_body.decode()
        if "sync-collection" in body:
            if kind.startswith("token-"):
                return self.answer(int(kind[6:]), b'<?xml version="1.0"?><d:error xmlns:d="DAV:">'
                                                  b'<d:valid-sync-token/></d:error>')
            if kind == "no-etag":
                return self.answer(403, b'<?xml version="1.0"?><d:error xmlns:d="DAV:"><d:supported-report/>'
                                        b'</d:error>')
            return self.answer(int(kind))
        if "calendar-multiget" in body:
            hrefs = re.findall(r"<d:href>(.*?)</d:href>", body)
            with LOCK:
                STATS["multiget_hrefs"].extend(hrefs)
            items = []
            for href in hrefs:
                uid = href.rsplit("/", 1)[-1][:-4]
                items.append("<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"1\""
                             "</d:getetag><c:calendar-data>" + vtodo(uid, "Task " + uid) +
                             "</c:calendar-data></d:prop>" + ok + "</d:propstat></d:response>")
            return self.answer(207, multistatus("".join(items)))
        items = []
        for i in range(count):
            etag = "" if kind == "no-etag" and i % 2 else '<d:getetag>"1"</d:getetag>'
            items.append("<d:response><d:href>%sq%04d.ics</d:href><d:propstat><d:prop>%s</d:prop>%s"
                         "</d:propstat></d:response>" % (prefix, i, etag, ok))
        return self.answer(207, multistatus("".join(items)))

    def truncated(self):
        # Two pages: the first cut short with a 507 on the collection, the second the rest.
        body = self.request_body.decode()
        ok = "<d:status>HTTP/1.1 200 OK</d:status>"
        if "page-1" not in body:
            items = ("<d:response><d:href>/truncated/a.ics</d:href><d:propstat><d:prop><d:getetag>\"a1\""
                     "</d:getetag></d:prop>" + ok + "</d:propstat></d:response>"
                     "<d:response><d:href>/truncated/b.ics</d:href><d:propstat><d:prop><d:getetag>\"b1\""
                     "</d:getetag></d:prop>" + ok + "</d:propstat></d:response>"
                     "<d:response><d:href>/truncated/</d:href>"
                     "<d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>")
            return self.answer(207, multistatus(items, "page-1"))
        items = ("<d:response><d:href>/truncated/a.ics</d:href><d:propstat><d:prop><d:getetag>\"a2\""
                 "</d:getetag></d:prop>" + ok + "</d:propstat></d:response>"
                 "<d:response><d:href>/truncated/b.ics</d:href>"
                 "<d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
                 "<d:response><d:href>/truncated/c.ics</d:href><d:propstat><d:prop><d:getetag>\"c1\""
                 "</d:getetag></d:prop>" + ok + "</d:propstat></d:response>")
        return self.answer(207, multistatus(items, "page-2"))

    def huge(self, with_length):
        # A multistatus whose first href never ends: no bound on one entry lets it through.
        total = 10 * 1024 * 1024
        head = b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/'
        piece = b"x" * 65536
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        if with_length:
            self.send_header("Content-Length", str(total))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            self.wfile.write(head)
            sent = len(head)
            while sent < total:
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                # Paced, so a client that stops reading is seen to have gone long before the end.
                time.sleep(0.002)
            with LOCK:
                STATS["huge_completed"] += 1
        except OSError:
            with LOCK:
                STATS["huge_broken"] += 1
            self.close_connection = True

    do_GET = do_PUT = do_DELETE = do_REPORT = do_PROPFIND = do_POST = do_MKCALENDAR = handle_any


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    server = ThreadingHTTPServer((host, port), Handler)
    server.daemon_threads = True
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
