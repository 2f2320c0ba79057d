#!/usr/bin/python3
"""telvaned's HTTP interface against the simulated modem, used as a program and a person would.

api:     a table of refused requests (401, 404, 405, 413, 422, 400), one message posted and
         the service killed with SIGKILL right after its 202 (it is in the store all the
         same), a restart that sends it (queued -> sent -> delivered, the modem got the PDU),
         the inbox read by its cursor across that restart, /metrics through prometheus_client's
         parser with its counters matching, webhooks (a redirect not followed, the signature
         over a time stamp, no secret of the URL in Log.txt), texts the outbox would change
         refused as the file door changes them, /api/v1/stats per hour, the served
         description, and a burst answered 429. Every JSON answer and webhook event is
         validated against docs/openapi.yaml (openapi_check.py).
hostile: the interface tried as an attacker would, on loopback: without a token, another
         site's page fetching the page's files and reaching for the API; a key that does not
         fit its certificate, the TLS versions and suites, a 200 MB upload and a 100 MB header against
         the service's RSS, ambiguous framing, a flood of wrong tokens, 300 connections from one
         address while the modem delivers a message and a file is dropped (with the service's
         descriptor limit at 256), and connections closed within their time: silent, slow,
         short of their body, idle between requests.
page:    the status page in headless chromium: the token entered once, the state shown, a
         message sent through the form and found in the page's list, and its bar in the
         chart of the day's traffic (with --pictures DIR: a screenshot).

Usage: http_test.py api|hostile|page [--pictures DIR] TELVANED TELVANE_MODEM TELVANE_PDU
Exit 77 (skipped) when chromium, chromedriver or selenium is missing for the page."""

import hashlib
import hmac
import http.server
import json
import os
import re
import resource
import select
import signal
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import warnings

from openapi_check import Description

# Every JSON answer the tests receive is held to the API's description.
DESCRIPTION = Description(os.path.join(os.path.dirname(__file__), "..", "..", "docs",
                                       "openapi.yaml"))
TOKEN = "s3cret-token"
# SMS-DELIVERs from +79161234567: "Hello from SIM" (7-bit), "Привет, мир!" (UCS2), and the first
# again one and two seconds later (new messages, not repeats the gateway would store once).
INCOMING = [
    "07919730071111F1040B919761214365F70000423051011200210EC8329BFD0699E5EF36689A6C02",
    "07919730071111F1040B919761214365F700084230510102032118041F04400438043204350442002C0020043C043804400021",
    "07919730071111F1040B919761214365F70000423051011210210EC8329BFD0699E5EF36689A6C02",
    "07919730071111F1040B919761214365F70000423051011220210EC8329BFD0699E5EF36689A6C02",
]


def wait_for(what, probe, deadline_s=30.0):
    end = time.monotonic() + deadline_s
    while not (result := probe()):
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        select.select([], [], [], 0.05)
    return result


def verify(token, headers, body, now=None):
    """The README's receiver check: signed over the time stamp and the body, at most 5 min old."""
    stamp = headers.get("X-Telvane-Timestamp", "")
    if not stamp.isdigit() or abs((now or time.time()) - int(stamp)) > 300:
        return False
    expected = "sha256=" + hmac.new(token, stamp.encode() + b"." + body, hashlib.sha256).hexdigest()
    return hmac.compare_digest(headers.get("X-Telvane-Signature", ""), expected)


class Receiver:
    """A webhook receiver on a port that nobody listens on until start(). Its address carries a
    user, a password and a key, which no log may show; its first answer redirects elsewhere."""

    SECRETS = ("hookuser", "pa55word", "k3y-in-query")

    def __init__(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.url = "http://hookuser:pa55word@127.0.0.1:%d/hook?key=k3y-in-query" % self.port
        self.events, self.moved, self.replayed, self.server = [], [], [], None

    def start(self):
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                if self.path.startswith("/moved"):
                    receiver.moved.append(body)
                    status = 204
                elif not receiver.moved and not receiver.events and not hasattr(receiver, "sent"):
                    # Once: the event is sent on to an address the operator never set.
                    receiver.sent = True
                    self.send_response(307)
                    self.send_header("Location", "/moved")
                    self.end_headers()
                    return
                else:
                    signed = verify(TOKEN.encode(), self.headers, body)
                    # The same event and signature an hour later is a replay.
                    receiver.replayed.append(verify(TOKEN.encode(), self.headers, body,
                                                    time.time() + 3600))
                    # Unsigned (a gateway without its token) is refused, and comes again.
                    if signed:
                        receiver.events.append(json.loads(body))
                    status = 204 if signed else 401
                self.send_response(status)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


class Gateway:
    """The simulated modem and telvaned in one home; close() ends both."""

    def __init__(self, work, telvaned, modem, pdu, limit=40):
        self.work, self.telvaned, self.pdu = work, telvaned, pdu
        self.home, self.link = os.path.join(work, "home"), os.path.join(work, "modem")
        self.sent = os.path.join(work, "sent.txt")
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(work, "sm.txt"), "w") as sm:
            sm.write(INCOMING[0] + "\n")
        self.modem = subprocess.Popen(
            [modem, "--link", self.link, "--sm", os.path.join(work, "sm.txt"), "--sent",
             self.sent, "--report-delay", "1500"], stdout=subprocess.DEVNULL)
        wait_for("the simulated modem", lambda: os.path.exists(self.link + ".ctl"))
        self.service, self.limit, self.receiver = None, limit, Receiver()
        self.configure("127.0.0.1:0", TOKEN)
        self.start()

    def configure(self, listen, token, more=""):
        with open(os.path.join(self.home, "Telvane.ini"), "wb") as ini:
            ini.write(("[Options]\r\nComPort=%s\r\nPeriod=1\r\nPacing=fast\r\n"
                       "[Folders]\r\nSent=Sent\r\nFailed=Failed\r\n[SMS]\r\nReport=1\r\n"
                       "[Http]\r\nListen=%s\r\nToken=%s\r\nRequestsPerSecond=%d\r\nWebhook=%s\r\n"
                       % (self.link, listen, token, self.limit, self.receiver.url) + more).encode())

    def output(self):
        return open(self.out, encoding="utf-8").read()

    def start(self, line=r"Веб-интерфейс: (https?://\S+)/", files=None):
        """`files`: the service's descriptor limit (RLIMIT_NOFILE), as a unit's LimitNOFILE."""
        self.out = os.path.join(self.work, "telvaned-%d.out" % time.monotonic_ns())
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))) \
            if files else None
        self.service = subprocess.Popen([self.telvaned, "--home", self.home], preexec_fn=limit,
                                        stdout=open(self.out, "w"), stderr=subprocess.STDOUT)
        found = wait_for("the interface's line", lambda: re.search(line, self.output()))
        self.url = found.group(1) if found.groups() else None
        self.port = int(self.url.rsplit(":", 1)[1]) if self.url else None

    def modem_got(self):
        """The PDUs the modem accepted for sending, one a line."""
        return open(self.sent).read() if os.path.exists(self.sent) else ""

    def rss_kb(self):
        with open(f"/proc/{self.service.pid}/status") as status:
            return int(next(line for line in status if line.startswith("VmRSS:")).split()[1])

    def report(self):
        """What a failure needs to be understood: the ends of the logs, the folders, the line."""
        routine = ("Пауза перед", "Связь с телефоном", "Чтение сообщений", "Загрузка сообщений",
                   "Принято сообщений: 0", "Поиск файлов", "Нет сообщений")
        print("".join(line for line in open(self.out, encoding="utf-8")
                      if not any(r in line for r in routine))[-4000:])
        log = os.path.join(self.home, "Logs", "Log.txt")
        if os.path.exists(log):
            print("Log.txt:\n" + open(log, encoding="cp1251").read()[-3000:])
        for folder in ("Send", "Sent", "Failed"):
            path = os.path.join(self.home, folder)
            names = sorted(os.listdir(path)) if os.path.isdir(path) else []
            print(folder + ":", names)
            for name in (n for n in names if n.endswith(".status")):
                with open(os.path.join(path, name), encoding="cp1251", errors="replace") as status:
                    print(status.read())
        print("the modem got:\n" + self.modem_got())
        with open(os.path.join(self.home, "Telvane.ini"), encoding="cp1251") as ini:
            print("Telvane.ini:\n" + ini.read())

    def stop(self):
        self.service.terminate()
        assert self.service.wait(30) == 0, "telvaned did not end cleanly"

    def kill(self):
        self.service.send_signal(signal.SIGKILL)
        self.service.wait()

    def deliver(self, pdu):
        with socket.socket(socket.AF_UNIX) as control:
            control.connect(self.link + ".ctl")
            control.sendall(b"deliver sm " + pdu.encode() + b"\n")
            assert control.recv(200).startswith(b"OK"), "the modem refused the delivery"

    def request(self, method, path, token=TOKEN, body=None, kind="application/json"):
        """(status, decoded JSON or text, headers)."""
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        headers = {"Authorization": "Bearer " + token} if token else {}
        if data is not None:
            headers["Content-Type"] = kind
        req = urllib.request.Request(self.url + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=10) as answer:
                status, raw, info = answer.status, answer.read(), answer.headers
        except urllib.error.HTTPError as error:
            status, raw, info = error.code, error.read(), error.headers
        text = raw.decode()
        if not (text and "json" in info.get("Content-Type", "")):
            return status, text, info
        answer = json.loads(text)
        DESCRIPTION.check_answer(method, path, status, answer)
        return status, answer, info

    def query(self, sql):
        """Rows of the gateway's store, read as any SQLite client reads it."""
        with sqlite3.connect(os.path.join(self.home, "telvane.db"), timeout=10) as db:
            return db.execute(sql).fetchall()

    def close(self):
        for process in (self.service, self.modem):
            if process and process.poll() is None:
                process.terminate()
                process.wait(30)


# method, path, token, body -> status, error code ("" for a page), words of the message.
REFUSED = [
    ("GET", "/api/v1/status", None, None, 401, "unauthorized", ""),
    ("GET", "/api/v1/status", "wrong", None, 401, "unauthorized", ""),
    ("GET", "/metrics", None, None, 401, "unauthorized", ""),
    ("GET", "/", None, None, 200, "", ""),
    ("HEAD", "/api/v1/status", TOKEN, None, 200, "", ""),
    ("GET", "/nowhere", TOKEN, None, 404, "not_found", ""),
    ("GET", "/api/v1/messages/no-such-id", TOKEN, None, 404, "not_found", ""),
    ("GET", "/api/v1/messages/..%2F..%2FTelvane.ini", TOKEN, None, 404, "not_found", ""),
    ("DELETE", "/api/v1/inbox", TOKEN, None, 405, "method_not_allowed", ""),
    ("GET", "/api/v1/inbox?after=x", TOKEN, None, 400, "bad_cursor", ""),
    ("GET", "/api/v1/stats?hours=169", TOKEN, None, 400, "bad_hours", ""),
    ("POST", "/api/v1/stats", TOKEN, {}, 405, "method_not_allowed", ""),
    ("POST", "/api/v1/messages", TOKEN, b"x" * 70000, 413, "too_large", ""),
    ("POST", "/api/v1/messages", TOKEN, b"{to:", 400, "bad_json", ""),
    ("POST", "/api/v1/messages", TOKEN, b"[1,2]", 400, "bad_json", "Ожидался объект JSON"),
    ("POST", "/api/v1/messages?as=text/plain", TOKEN, {"to": "+79161234567", "text": "x"}, 415,
     "not_json", ""),
    ("POST", "/api/v1/messages", TOKEN, {"to": "+7916abc", "text": "x"}, 422, "number_not_digits",
     ""),
    ("POST", "/api/v1/messages", TOKEN, {"to": "", "text": "x"}, 422, "empty_number", ""),
    ("POST", "/api/v1/messages", TOKEN, {"to": "+79161234567", "text": " \r\n "}, 422,
     "empty_text", ""),
    ("POST", "/api/v1/messages", TOKEN, {"to": "+79161234567", "text": "x" * 40000}, 422,
     "too_many_parts", ""),
    ("POST", "/api/v1/messages", TOKEN, {"to": "+79161234567", "text": "Hi "}, 422,
     "text_changed", "U+0020"),
]

# A text the outbox would not send as written, the character the API's 422 names, and the same
# text as a file holds it (Windows-1251 has no surrogates: a lenient UTF-8 writer's bytes) with
# what the phone then gets from the file: the outbox has always run such words together or
# replaced the bad bytes, and files keep that; the API refuses instead of doing it after a 202.
TEXTS = [
    ("Hello\r\nworld", "U+000D", b"Hello\r\nworld", "Helloworld"),
    ("a\ud800b", "U+D800", b"a\xed\xa0\x80b", "a\ufffdb"),
]


def check_api(gateway):
    # Anyone on the network could send at the owner's expense: refused, and the gateway works on.
    gateway.stop()
    gateway.configure("0.0.0.0:0", "")
    gateway.start("Веб-интерфейс не запущен: адрес 0.0.0.0:0 доступен из сети, а Token не задан")
    wait_for("a poll", lambda: "Нет сообщений на отправку" in gateway.output()
             or "Принято сообщений" in gateway.output())
    log = os.path.join(gateway.home, "Logs", "Log.txt")
    assert "Веб-интерфейс не запущен" in open(log, encoding="cp1251").read()
    # The first event finds the receiver down: it waits in the queue and is posted again.
    failed = wait_for("the webhook to fail", lambda: re.search(
        r"Webhook не принял событие: (\S+)", open(log, encoding="cp1251").read()))
    assert failed.group(1) == "http://127.0.0.1:%d/hook" % gateway.receiver.port, failed.group(0)
    gateway.receiver.start()
    gateway.stop()
    gateway.configure("127.0.0.1:0", TOKEN)
    gateway.start()
    print("an open address without a token: refused, said once, and the gateway polled")

    for method, path, token, body, status, code, said in REFUSED:
        kind = path.split("?as=")[1] if "?as=" in path else "application/json"
        got, answer, _ = gateway.request(method, path, token, body, kind)
        where = f"{method} {path} {str(body)[:40]}"
        assert got == status, f"{where}: {got} {answer}"
        if code:
            assert answer["error"] == code and said in answer["message"], f"{where}: {answer}"
    assert not gateway.query("SELECT id FROM outgoing"), "a refused message was queued"
    print(f"{len(REFUSED)} refused requests answered as expected")

    inbox = wait_for("the SIM's message in the inbox", lambda: gateway.request(
        "GET", "/api/v1/inbox?after=0")[1]["messages"])
    assert [m["text"] for m in inbox] == ["Hello from SIM"], inbox
    cursor = gateway.request("GET", "/api/v1/inbox?after=0")[1]["cursor"]

    status, posted, _ = gateway.request("POST", "/api/v1/messages", body={
        "to": "+79161234567", "text": "Привет из API", "report": True})
    gateway.kill()
    assert status == 202, posted
    queued = gateway.query("SELECT number, text, state FROM outgoing WHERE id = '%s'" % posted["id"])
    assert queued == [("+79161234567", "Привет из API", "queued")], queued
    print("a 202 and SIGKILL at once: the message is in the store's queue")

    gateway.start()
    gateway.deliver(INCOMING[1])
    states = []

    def delivered():
        state = gateway.request("GET", "/api/v1/messages/" + posted["id"])[1]["state"]
        if not states or states[-1] != state:
            states.append(state)
        return state == "delivered"

    wait_for("the message to be delivered", delivered)
    assert states[-2:] == ["sent", "delivered"], states
    assert "0B919761214365F7" in open(gateway.sent).read(), "the modem got no PDU"
    after = wait_for("the second message", lambda: gateway.request(
        "GET", "/api/v1/inbox?after=" + cursor)[1]["messages"])
    assert [(m["seq"], m["text"]) for m in after] == [(2, "Привет, мир!")], after
    print("after the restart: sent then delivered (" + " -> ".join(states) +
          "); the inbox cursor went on from " + cursor)

    from prometheus_client.parser import text_string_to_metric_families
    metrics = {}
    for family in text_string_to_metric_families(gateway.request("GET", "/metrics")[1]):
        for sample in family.samples:
            labels = ",".join(f"{k}={v}" for k, v in sorted(sample.labels.items()))
            metrics[sample.name + (f"{{{labels}}}" if labels else "")] = sample.value
    expected = {"telvane_received_messages_total": 1, "telvane_sent_parts_total": 1,
                "telvane_delivery_reports_total{status=delivered}": 1,
                "telvane_failed_messages_total": 0, "telvane_queue_files": 0,
                "telvane_in_service": 1, "telvane_store_failures_total": 0}
    wrong = {k: metrics.get(k) for k, v in expected.items() if metrics.get(k) != v}
    assert not wrong, f"metrics: {wrong}"
    assert metrics["telvane_poll_duration_seconds_count"] >= 1
    status = gateway.request("GET", "/api/v1/status")[1]
    assert status["gateway"]["inService"] and status["counters"]["reportsDelivered"] == 1, status
    assert (status["modem"]["model"], status["modem"]["operator"]) == ("TSM-900", "Telvane GSM"), \
        status
    assert [(m["model"], m["inService"], m["silent"]) for m in status["modems"]] == \
        [("TSM-900", True, False)], status
    print("/metrics parses and counts what happened since the restart")

    hours = gateway.request("GET", "/api/v1/stats?hours=24")[1]["hours"]
    totals = {k: sum(h[k] for h in hours) for k in ("sent", "received", "failed")}
    assert len(hours) == 24 and totals == {"sent": 1, "received": 2, "failed": 0}, hours
    status, served, _ = gateway.request("GET", "/api/v1/openapi.json", token=None)
    assert status == 200 and served == DESCRIPTION.document, "the served description differs"
    print("/api/v1/stats counts the day's traffic per hour; /api/v1/openapi.json is "
          "docs/openapi.yaml")

    wait_for("every event posted", lambda: len(gateway.receiver.events) >= 4 and not gateway.query(
        "SELECT id FROM webhook_events WHERE delivered IS NULL"))
    for event in gateway.receiver.events:
        DESCRIPTION.check_event(event)
    events = [(e["event"], e["text"] if e["event"] == "receive" else e["status"])
              for e in gateway.receiver.events]
    assert sorted(events) == [("receive", "Hello from SIM"), ("receive", "Привет, мир!"),
                              ("report", "delivered"), ("sent", "sent")], events
    assert not gateway.receiver.moved, "an event followed a redirect"
    assert not any(gateway.receiver.replayed), "an event an hour old would pass"
    logged = open(log, encoding="cp1251").read()
    assert not [s for s in Receiver.SECRETS if s in logged], "Log.txt shows the webhook's secrets"
    print("webhooks: each event posted once, signed with its time, the first after the receiver "
          "came up and the redirect it answered was not followed; Log.txt names no secret")

    os.makedirs(os.path.join(gateway.home, "Send"), exist_ok=True)
    for i, (text, named, file_text, phone_text) in enumerate(TEXTS):
        got, answer, _ = gateway.request("POST", "/api/v1/messages", body={
            "to": "+79161234567", "text": text})
        assert got == 422 and answer["error"] == "text_changed" and named in answer["message"], \
            answer
        expected = subprocess.run([gateway.pdu, "encode", "--home", gateway.home, "+79161234567",
                                   phone_text], capture_output=True, text=True, check=True)
        with open(os.path.join(gateway.home, "Send", f"text-{i}.tmp"), "wb") as file:
            file.write(b"\xef\xbb\xbf+79161234567\t" + file_text)
        os.rename(file.name, file.name[:-4] + ".txt")
        wait_for(f"the file with {named} sent",
                 lambda: expected.stdout.split()[1] in gateway.modem_got())
    print("texts the outbox would change: refused by the API naming the character, sent from a "
          "file changed just so")

    answers = [gateway.request("GET", "/api/v1/status") for _ in range(60)]
    limited = [a for a in answers if a[0] == 429]
    assert limited and limited[0][1]["error"] == "too_many_requests", [a[0] for a in answers]
    assert limited[0][2]["Retry-After"] == "1"
    print(f"a burst of 60: {len(limited)} answered 429")
    print(f"every JSON answer as docs/openapi.yaml describes it: {len(DESCRIPTION.checked)} "
          "kinds of answer (method, path, status)")


def head(method, path, *lines, token=TOKEN, body=b""):
    """A request's bytes as a client would write them, with any extra header lines."""
    fields = ["Host: 127.0.0.1"] + (["Authorization: Bearer " + token] if token else [])
    return ("%s %s HTTP/1.1\r\n" % (method, path) + "".join(
        f + "\r\n" for f in fields + list(lines)) + "\r\n").encode() + body


def exchange(port, data, source="127.0.0.1", wait_s=5.0):
    """Sends `data` on a new connection: the answer's status line, and whether the service
    closed the connection after it within `wait_s`."""
    with socket.create_connection(("127.0.0.1", port), wait_s, (source, 0)) as s:
        s.sendall(data)
        answer, end = b"", time.monotonic() + wait_s
        while time.monotonic() < end:
            try:
                chunk = s.recv(65536)
            except (socket.timeout, ConnectionResetError) as error:
                return answer.split(b"\r\n")[0].decode(), isinstance(error, ConnectionResetError)
            if not chunk:
                return answer.split(b"\r\n")[0].decode(), True
            answer += chunk
    return answer.split(b"\r\n")[0].decode(), False


def flood(port, first, size):
    """`first`, then up to `size` bytes more until the service answers: its status line."""
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        s.sendall(first)
        block, sent = b"x" * 65536, 0
        try:
            while sent < size and not select.select([s], [], [], 0)[0]:
                sent += s.send(block[:size - sent])
        except OSError:
            pass  # closed by the service: its answer waits to be read
        try:
            return s.recv(200).split(b"\r\n")[0].decode()
        except OSError:
            return "closed after %d bytes without an answer" % sent


# What a client offers in its TLS handshake -> whether the interface takes it. OpenSSL's own
# security level is lowered where it would refuse the old suites before the server sees them.
TLS_OFFERS = [
    ("TLS 1.3", ssl.TLSVersion.TLSv1_3, None, True),
    ("TLS 1.2 with ECDHE and AES-GCM", ssl.TLSVersion.TLSv1_2, "ECDHE-RSA-AES128-GCM-SHA256", True),
    ("TLS 1.2 with RSA key exchange", ssl.TLSVersion.TLSv1_2,
     "AES128-GCM-SHA256:AES256-SHA:@SECLEVEL=0", False),
    ("TLS 1.2 with CBC and SHA-1", ssl.TLSVersion.TLSv1_2,
     "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA:@SECLEVEL=0", False),
    ("TLS 1.1", ssl.TLSVersion.TLSv1_1, "ALL:@SECLEVEL=0", False),
]

# Heads framed two ways, which a proxy in front could read otherwise -> the status the
# interface answers before it closes the connection. A Content-Length of 2^64 is refused by
# libmicrohttpd itself, with 413, before the interface sees the request.
FRAMING = [
    ("Content-Length and Transfer-Encoding",
     head("POST", "/api/v1/messages", "Content-Length: 5", "Transfer-Encoding: chunked",
          body=b"0\r\n\r\n"), "400"),
    ("Transfer-Encoding and Content-Length",
     head("POST", "/api/v1/messages", "Transfer-Encoding: chunked", "Content-Length: 5",
          body=b"0\r\n\r\n"), "400"),
    ("two different Content-Lengths",
     head("POST", "/api/v1/messages", "Content-Length: 5", "Content-Length: 6", body=b"{}{}{}"),
     "400"),
    ("a Content-Length of 2^64",
     head("POST", "/api/v1/messages", "Content-Length: 18446744073709551616", body=b"{}"), "413"),
    ("two Hosts", head("GET", "/api/v1/status", "Host: example.org"), "400"),
    ("an unknown Transfer-Encoding",
     head("POST", "/api/v1/messages", "Transfer-Encoding: xchunked", body=b"0\r\n\r\n"), "400"),
    ("a chunked body", head("POST", "/api/v1/messages", "Content-Type: application/json",
                            "Transfer-Encoding: chunked", body=b"2\r\n{}\r\n0\r\n\r\n"),
     "411"),
]

# A connection -> what it sends first, a byte every N seconds after that (0: nothing), and the
# seconds after which the service must have closed it: a whole request within 10 s of its first
# byte, 60 s idle between requests, HTTP/1.0 and "Connection: close" at once after the answer.
# The last column: a whole request sent first is answered 200.
TIMEOUTS = [
    ("silent", b"", 0, 9, 11.5, False),
    ("half a head", b"GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthoriz", 0, 9, 11.5,
     False),
    ("a byte every 2 s", b"GET /api/v1/status HTTP/1.1\r\nX-Slow: ", 2, 9, 11.5, False),
    ("1 byte of a 100-byte body",
     head("POST", "/api/v1/messages", "Content-Type: application/json", "Content-Length: 100",
          body=b"{"), 0, 9, 11.5, False),
    ("idle after its answer", head("GET", "/api/v1/status"), 0, 59, 62.5, True),
    ("answered, then a byte every 2 s", head("GET", "/api/v1/status"), 2, 11, 13.5, True),
    ("HTTP/1.0", b"GET /api/v1/status HTTP/1.0\r\nAuthorization: Bearer " + TOKEN.encode() +
     b"\r\n\r\n", 0, 0, 2, True),
    ("Connection: close", head("GET", "/api/v1/status", "Connection: close"), 0, 0, 2, True),
]


def watch_closing(port, rows, results, deadline_s=70):
    """Opens a connection per row and notes in `results` when the service closed each (seconds
    after it opened) and the status line it answered, if any."""
    open_ = {}
    for name, first, every, *_ in rows:
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(first)
        s.setblocking(False)
        open_[s] = [name, time.monotonic(), every, time.monotonic() + (every or 1e9), b""]
    end = time.monotonic() + deadline_s
    while open_ and time.monotonic() < end:
        readable = select.select(list(open_), [], [], 0.1)[0]
        for s, (name, since, every, due, answer) in list(open_.items()):
            try:
                if s in readable:
                    chunk = s.recv(65536)
                    if chunk:
                        open_[s][4] += chunk
                        continue
                elif every and time.monotonic() >= due:
                    s.send(b"a")
                    open_[s][3] += every
                    continue
                else:
                    continue
            except BlockingIOError:
                continue
            except OSError:
                pass
            results[name] = (time.monotonic() - since, answer.split(b"\r\n")[0].decode())
            del open_[s]
            s.close()


def tls_offer(port, version, ciphers):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # TLS 1.1, offered to be refused
        context.minimum_version = context.maximum_version = version
    if ciphers:
        context.set_ciphers(ciphers)
    try:
        with socket.create_connection(("127.0.0.1", port), 5) as raw, \
                context.wrap_socket(raw) as tls:
            return tls.version() + " " + tls.cipher()[0]
    except (ssl.SSLError, ConnectionError):
        return None


def check_hostile(gateway):
    resource.setrlimit(resource.RLIMIT_NOFILE, resource.getrlimit(resource.RLIMIT_NOFILE)[1:] * 2)
    certificate, key, other = (os.path.join(gateway.work, n) for n in ("c.pem", "k.pem", "o.pem"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", certificate, "-subj", "/CN=127.0.0.1", "-days", "2"], check=True,
                   capture_output=True)
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-out", other], check=True,
                   capture_output=True)
    # Without a token, on loopback: a page of another site open in the operator's browser can
    # fetch the page's files (no-cors) as often as it likes; that costs nobody a request, and
    # it cannot reach the API.
    gateway.stop()
    gateway.configure("127.0.0.1:0", "")
    gateway.start()
    other_site, close = "Origin: http://evil.example", "Connection: close"
    fetched = [exchange(gateway.port, head("GET", "/page.css", other_site, close, token=None))[0]
               for _ in range(100)]
    assert all(f.startswith("HTTP/1.1 200") for f in fetched), set(fetched)
    for origin, status in ((other_site, "401"), ("Origin: http://127.0.0.1", "200")):
        got = exchange(gateway.port, head("GET", "/api/v1/status", origin, close, token=None))[0]
        assert got.startswith("HTTP/1.1 " + status), f"{origin}: {got}"
    print("without a token: 100 fetches of /page.css from another site cost the API nothing, "
          "and that site's Origin is refused")

    gateway.stop()
    gateway.configure("127.0.0.1:0", TOKEN, f"Certificate={certificate}\r\nKey={other}\r\n")
    gateway.start("Веб-интерфейс не запущен: ключ .* не подходит к сертификату")
    log = os.path.join(gateway.home, "Logs", "Log.txt")
    assert "не подходит к сертификату" in open(log, encoding="cp1251").read()
    assert "https://" not in gateway.output()
    print("a key that does not fit its certificate: refused at start, said once, no https line")

    gateway.stop()
    gateway.configure("127.0.0.1:0", TOKEN, f"Certificate={certificate}\r\nKey={key}\r\n")
    gateway.start()
    assert gateway.url.startswith("https://"), gateway.url
    for name, version, ciphers, taken in TLS_OFFERS:
        got = tls_offer(gateway.port, version, ciphers)
        assert bool(got) == taken, f"{name}: {got}"
    with socket.create_connection(("127.0.0.1", gateway.port)) as raw:
        opened = time.monotonic()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        with context.wrap_socket(raw) as tls:
            tls.settimeout(15)
            try:
                tls.recv(1)
            except (ssl.SSLError, OSError):
                pass
            idle = time.monotonic() - opened
    assert 9 <= idle <= 11.5, f"an idle TLS connection was closed after {idle:.1f} s"
    print(f"TLS: {len(TLS_OFFERS)} offers taken or refused as they should be; idle after the "
          f"handshake closed after {idle:.1f} s")

    # The machine: a descriptor limit of 256, which half of goes to the interface.
    gateway.stop()
    gateway.configure("127.0.0.1:0", TOKEN)
    os.makedirs(os.path.join(gateway.home, "Send"), exist_ok=True)
    gateway.start(files=256)
    assert "MaxConnections=256 снижено до 128" in gateway.output(), gateway.output()[-500:]
    closing = {}
    watcher = threading.Thread(target=watch_closing, args=(gateway.port, TIMEOUTS, closing),
                               daemon=True)
    watcher.start()

    before = gateway.rss_kb()
    answers = [flood(gateway.port, head("POST", "/api/v1/messages", "Content-Length: 209715200",
                                        token=None), 200 << 20),
               flood(gateway.port, head("POST", "/api/v1/messages", "Content-Length: 209715200",
                                        "Content-Type: application/json"), 200 << 20),
               flood(gateway.port, b"GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ",
                     100 << 20)]
    grown = gateway.rss_kb() - before
    assert [a.split(" ")[1] if " " in a else a for a in answers] == ["401", "413", "431"], answers
    assert grown < 10 * 1024, f"the RSS grew by {grown} KB"
    print(f"200 MB without a token, 200 MB with one, a 100 MB head: refused at once, RSS "
          f"{before // 1024} MB, grown by {grown} KB")

    for name, data, status in FRAMING:
        got, closed = exchange(gateway.port, data)
        assert got.startswith("HTTP/1.1 " + status) and closed, f"{name}: {got}, closed {closed}"
    print(f"{len(FRAMING)} ambiguous heads refused and their connections closed")

    refused = [exchange(gateway.port, head("GET", "/api/v1/status", "Connection: close",
                                           token="guess"))[0] for _ in range(100)]
    assert refused[0].startswith("HTTP/1.1 401") and refused[-1].startswith("HTTP/1.1 429"), \
        refused[:3] + refused[-3:]
    got = exchange(gateway.port, head("GET", "/api/v1/status", "Connection: close"))[0]
    assert got.startswith("HTTP/1.1 200"), got
    print(f"100 wrong tokens ({sum('429' in r for r in refused)} of them 429), then the right "
          "one: 200")

    def store_and_send(pdu, text):
        """Seconds until a message the modem delivers is stored, and a file dropped is sent."""
        stored_lines = lambda: gateway.query(
            "SELECT COUNT(*) FROM incoming WHERE stored IS NOT NULL")[0][0]
        count = stored_lines()
        started = time.monotonic()
        gateway.deliver(pdu)
        # A name of its own, as programs that drop files give them.
        name = "work-%d.tmp" % count
        with open(os.path.join(gateway.home, "Send", name), "w") as file:
            file.write("+79161234567\t" + text)
        os.rename(file.name, file.name[:-4] + ".txt")
        dropped = time.strftime("%H:%M:%S")
        expected = subprocess.run([gateway.pdu, "encode", "--home", gateway.home, "+79161234567",
                                   text], capture_output=True, text=True,
                                  check=True).stdout.split()[1]
        stored = wait_for("the message stored", lambda: stored_lines() > count
                          and time.monotonic() - started, 10)
        sent = wait_for(f"the file dropped at {dropped} sent as {expected}",
                        lambda: expected in gateway.modem_got() and time.monotonic() - started, 10)
        return stored, sent

    store_and_send(INCOMING[1], "The first after the start")  # the engine's first takes longer
    usual = store_and_send(INCOMING[2], "Sent before the flood")
    held = {}
    for source, count in (("127.0.0.2", 300), ("127.0.0.3", 64), ("127.0.0.4", 64)):
        held[source] = [socket.create_connection(("127.0.0.1", gateway.port), 5, (source, 0))
                        for _ in range(count)]

    def still_open(s):
        s.setblocking(False)
        try:
            return s.recv(1) != b""
        except BlockingIOError:
            return True
        except OSError:
            return False

    kept = wait_for("the connections beyond the limits closed", lambda: (k := {
        source: sum(still_open(s) for s in sockets) for source, sockets in held.items()}) and
        k["127.0.0.2"] == 64 and sum(k.values()) <= 128 and k, 5)
    probe, closed = exchange(gateway.port, head("GET", "/api/v1/status"), "127.0.0.5", 2)
    during = store_and_send(INCOMING[3], "Sent during the flood")
    for sockets in held.values():
        for s in sockets:
            s.close()
    assert probe == "" and closed, f"a connection beyond 128: {probe!r}, closed {closed}"
    assert during[0] < usual[0] + 2 and during[1] < usual[1] + 2, (usual, during)
    assert "Too many open files" not in open(log, encoding="cp1251").read()
    print(f"428 connections from 3 addresses: {kept} kept, the rest and one more closed at once; "
          "meanwhile a message stored after %.1f s and a file sent after %.1f s (%.1f and %.1f "
          "without them)" % (*during, *usual))

    watcher.join(80)
    for name, _, _, low, high, answered in TIMEOUTS:
        after, answer = closing.get(name, (None, ""))
        assert after is not None and low <= after <= high, f"{name}: closed after {after}"
        assert answer.startswith("HTTP/1.1 200") == answered, f"{name}: {answer}"
    print("connections closed in time: " + ", ".join(
        f"{name} {closing[name][0]:.1f} s" for name, *_ in TIMEOUTS))
    print(f"RSS after all of it: {gateway.rss_kb() // 1024} MB")


def check_page(gateway, pictures):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1200,900", "--lang=ru"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    service = Service(executable_path="/usr/bin/chromedriver")
    browser = webdriver.Chrome(options=options, service=service)
    try:
        browser.get(gateway.url + "/")
        token = wait_for("the token field", lambda: browser.find_element(By.ID, "token")
                         .is_displayed() and browser.find_element(By.ID, "token"))
        token.send_keys(TOKEN + "\n")
        wait_for("the gateway in service", lambda: browser.find_element(
            By.ID, "gateway-state").text == "В работе")
        wait_for("the SIM's message in the list", lambda: "Hello from SIM" in browser.find_element(
            By.ID, "inbox-list").text)
        browser.find_element(By.ID, "to").send_keys("+79161234567")
        browser.find_element(By.ID, "text").send_keys("Привет со страницы")
        browser.find_element(By.CSS_SELECTOR, "#send button").click()
        answer = wait_for("the form's answer", lambda: re.search(
            r"Принято в очередь: (\S+)", browser.find_element(By.ID, "send-result").text))
        row = f'#sent-list tr[data-id="{answer.group(1)}"] .badge'
        # Read in one step: the page rebuilds its lists at each refresh.
        wait_for("the message sent in the list", lambda: browser.execute_script(
            "const b = document.querySelector(arguments[0]); return b && b.textContent;",
            row) == "доставлено")
        # The chart's bars of the hour now: the message sent and the SIM's message received.
        bars = "return [...document.querySelectorAll('#traffic rect.' + arguments[0])]" \
               ".map((r) => [Number(r.dataset.count), r.getBBox().height])"
        wait_for("the chart's bar of the message sent", lambda: browser.execute_script(
            bars, "sent")[-1][0] == 1)
        for kind in ("sent", "received"):
            shown = browser.execute_script(bars, kind)
            # In the hour now, or the one before when an hour began since.
            assert len(shown) == 24 and sum(c for c, _ in shown) == 1 and \
                any(c for c, _ in shown[-2:]) and all((c > 0) == (h > 0) for c, h in shown), \
                f"{kind}: {shown}"
        hours = gateway.request("GET", "/api/v1/stats")[1]["hours"]
        assert [h["sent"] for h in hours] == [c for c, _ in browser.execute_script(bars, "sent")]
        # The page asks once without a token before it asks for one.
        complaints = [c for c in browser.get_log("browser") if "(Unauthorized)" not in c["message"]]
        assert complaints == [], complaints
        if pictures:
            browser.save_screenshot(os.path.join(pictures, "status-page.png"))
        print("the page: token, state, a message sent through its form, delivered in its list, "
              "and the hour's bars of the chart for it and the SIM's message")
    finally:
        browser.quit()


def main(args):
    pictures = None
    if len(args) > 2 and args[1] == "--pictures":
        pictures = args[2]
        args = args[:1] + args[3:]
    if len(args) != 4 or args[0] not in ("api", "hostile", "page"):
        return __doc__
    if args[0] == "page":
        missing = [p for p in ("/usr/bin/chromium", "/usr/bin/chromedriver") if not os.path.exists(p)]
        try:
            import selenium  # noqa: F401
        except ImportError:
            missing.append("python3-selenium")
        if missing:
            print("skipped: the page needs " + ", ".join(missing))
            return 77
    with tempfile.TemporaryDirectory(prefix="telvane-http-") as work:
        gateway = None
        try:
            gateway = Gateway(work, *args[1:])
            {"api": check_api, "hostile": check_hostile,
             "page": lambda g: check_page(g, pictures)}[args[0]](gateway)
            return 0
        except AssertionError as failure:
            print(f"FAILED: {failure}")
            if gateway:
                gateway.report()
            return 1
        finally:
            if gateway:
                gateway.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
