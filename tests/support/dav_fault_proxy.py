#!/usr/bin/env python3
"""An HTTP proxy in front of a real CalDAV server that breaks chosen requests, for the sync tests.

Usage: dav_fault_proxy.py UPSTREAM_URL [HOST] [PORT]   (defaults 127.0.0.1 and 0: a free port)
Prints "PORT <n>" on stdout once it listens. Every request (method, path, headers, body) goes
to UPSTREAM_URL and its answer (status, headers, body) comes back, unless a rule says otherwise.

Control, never forwarded:
  POST /_proxy/rules   JSON; replaces every rule and starts the counts again:
      {"hide_sync_collection": true,   # REPORT sync-collection answers 403 supported-report, and
                                       # PROPFIND answers lose it from supported-report-set
                                       # and lose the sync-token property
       "refuse_sync_tokens": true,     # sync-collection with a non-empty token answers 403
                                       # valid-sync-token (an empty token still works)
       "initial_sync_members_only": true,  # sync-collection with an empty token names only what
                                       # the collection holds: Radicale also reports resources
                                       # deleted earlier (as 404), which a client may not rely on
       "faults": [{"method": "PUT", "nth": 3,   # the 3rd PUT from now (default 1st), counted by
                   "path": "/u/c/x.ics",        # method, and by path when one is given
                   "status": 503,               # answer this status, or with "hang": never answer
                   "hang": false,               # (the connection stays open until the client leaves)
                   "forward": false}]}          # true: the server gets the request first, then the
                                                # client gets the status or nothing (a lost answer)
  GET /_proxy/stats    JSON: {"counts": {method: n}, "reports": {report name: n}, "faults_fired": n,
                              "gone_dropped": n (404s left out by initial_sync_members_only),
                              "log": [{"method", "path", "status", "upstream", "etag"}]}
      "path" is percent-decoded; "status" is what the client got (0: nothing), "upstream" what
      the server said (0: not asked).
"""

import http.client
import json
import re
import select
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

UPSTREAM = urllib.parse.urlsplit(sys.argv[1] if len(sys.argv) > 1 else "http://127.0.0.1:5232/")
HOP_BY_HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te", "trailer",
              "transfer-encoding", "upgrade", "host", "content-length"}
HANG_LIMIT_S = 300

LOCK = threading.Lock()
STOPPING = threading.Event()
RULES = {}
SEEN = {}  # fault's index -> requests it matched since the rules were set
STATS = {}


def note(entry, **values):
    with LOCK:
        entry.update(values)


def reset(rules):
    global RULES, SEEN, STATS
    RULES = rules
    SEEN = {}
    STATS = {"counts": {}, "reports": {}, "faults_fired": 0, "gone_dropped": 0, "log": []}


reset({})

DAV_ERROR = ('<?xml version="1.0" encoding="utf-8"?>\n'
             '<D:error xmlns:D="DAV:"><D:{}/></D:error>')
# One supported-report element naming sync-collection, not reaching into the next one.
SUPPORTED_SYNC = re.compile(
    r"<(?:[\w.-]+:)?supported-report\b[^>]*>"
    r"(?:(?!</(?:[\w.-]+:)?supported-report>).)*?sync-collection"
    r".*?</(?:[\w.-]+:)?supported-report>", re.S)
SYNC_TOKEN_PROP = re.compile(r"<((?:[\w.-]+:)?)sync-token\b[^>]*?(?:/>|>.*?</\1sync-token>)", re.S)
REPORT_NAME = re.compile(r"<(?:[\w.-]+:)?(sync-collection|calendar-query|calendar-multiget|[\w-]+)\b")
# A multistatus response saying 404 (a resource gone), not reaching into the next one.
GONE_RESPONSE = re.compile(
    r"<((?:[\w.-]+:)?)response\b[^>]*>(?:(?!</\1response>).)*?HTTP/1\.1 404(?:(?!</\1response>).)*?"
    r"</\1response>", re.S)
TOKEN_VALUE = re.compile(r"<(?:[\w.-]+:)?sync-token\s*>\s*([^<\s][^<]*?)\s*</", re.S)


def report_name(body):
    # The body's root element, after the XML declaration and any comments.
    text = body.decode("utf-8", "replace")
    text = re.sub(r"<\?.*?\?>|<!--.*?-->", "", text, flags=re.S)
    found = REPORT_NAME.search(text)
    return found.group(1) if found else ""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - quiet
        pass

    def __getattr__(self, name):
        # Every method, including the WebDAV ones, goes to one place.
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def answer(self, status, body=b"", headers=(), content_type="application/xml; charset=utf-8"):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body or status not in (204, 304):
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if path.startswith("/_proxy/"):
            return self.control(path, body)

        method = self.command.upper()
        report = report_name(body) if method == "REPORT" else ""
        with LOCK:
            rules = RULES
            STATS["counts"][method] = STATS["counts"].get(method, 0) + 1
            if report:
                STATS["reports"][report] = STATS["reports"].get(report, 0) + 1
            fault = None
            for index, candidate in enumerate(rules.get("faults", [])):
                if candidate.get("method", "").upper() != method:
                    continue
                if "path" in candidate and urllib.parse.unquote(candidate["path"]) != path:
                    continue
                SEEN[index] = SEEN.get(index, 0) + 1
                if SEEN[index] == candidate.get("nth", 1) and not fault:
                    fault = candidate
            if fault:
                STATS["faults_fired"] += 1
            entry = {"method": method, "path": path, "status": 0, "upstream": 0, "etag": ""}
            STATS["log"].append(entry)

        if report == "sync-collection":
            if rules.get("hide_sync_collection"):
                note(entry, status=403)
                return self.answer(403, DAV_ERROR.format("supported-report").encode())
            if rules.get("refuse_sync_tokens") and TOKEN_VALUE.search(body.decode("utf-8", "replace")):
                note(entry, status=403)
                return self.answer(403, DAV_ERROR.format("valid-sync-token").encode())

        if fault and not fault.get("forward"):
            return self.fail(fault, entry)
        status, reason, headers, answer_body = self.forward(method, body)
        note(entry, upstream=status)
        if fault:
            return self.fail(fault, entry)
        if (report == "sync-collection" and rules.get("initial_sync_members_only")
                and not TOKEN_VALUE.search(body.decode("utf-8", "replace"))):
            text, dropped = GONE_RESPONSE.subn("", answer_body.decode("utf-8"))
            answer_body = text.encode("utf-8")
            with LOCK:
                STATS["gone_dropped"] += dropped
        if method == "PROPFIND" and rules.get("hide_sync_collection"):
            text = answer_body.decode("utf-8")
            text = SYNC_TOKEN_PROP.sub("", SUPPORTED_SYNC.sub("", text))
            answer_body = text.encode("utf-8")
        note(entry, status=status, etag=next((v for n, v in headers if n.lower() == "etag"), ""))
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304) and not 100 <= status < 200:
            self.send_header("Content-Length", str(len(answer_body)))
        self.end_headers()
        if answer_body and method != "HEAD":
            self.wfile.write(answer_body)

    def forward(self, method, body):
        connection = http.client.HTTPConnection(UPSTREAM.hostname, UPSTREAM.port or 80, timeout=60)
        try:
            # Plain answers only, so the rules can read and rewrite them.
            headers = {n: v for n, v in self.headers.items()
                       if n.lower() not in HOP_BY_HOP and n.lower() != "accept-encoding"}
            headers["Host"] = UPSTREAM.netloc
            connection.request(method, self.path, body=body, headers=headers)
            response = connection.getresponse()
            answer_body = response.read()
            # The proxy's own Date and Server go out with every answer.
            kept = [(n, v) for n, v in response.getheaders()
                    if n.lower() not in HOP_BY_HOP and n.lower() not in ("date", "server")]
            return response.status, response.reason, kept, answer_body
        finally:
            connection.close()

    def fail(self, fault, entry):
        if fault.get("hang"):
            return self.hang()
        status = int(fault.get("status", 503))
        note(entry, status=status)
        headers = [("WWW-Authenticate", 'Basic realm="proxy"')] if status == 401 else []
        self.answer(status, b"", headers, "text/plain")

    def hang(self):
        # No answer at all: wait until the client gives up and closes the connection.
        self.close_connection = True
        deadline = time.monotonic() + HANG_LIMIT_S
        while not STOPPING.is_set() and time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        return
                except OSError:
                    return

    def control(self, path, body):
        if path == "/_proxy/rules" and self.command == "POST":
            try:
                rules = json.loads(body or b"{}")
            except ValueError as error:
                return self.answer(400, str(error).encode(), content_type="text/plain")
            with LOCK:
                reset(rules)
            return self.answer(204)
        if path == "/_proxy/stats":
            with LOCK:
                text = json.dumps(STATS)
            return self.answer(200, text.encode(), content_type="application/json")
        return self.answer(404)


def main():
    host = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    server = ThreadingHTTPServer((host, port), Handler)
    server.daemon_threads = True
    print("PORT", server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        STOPPING.set()
        server.server_close()


if __name__ == "__main__":
    main()
