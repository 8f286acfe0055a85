#!/usr/bin/env python3
"""Drives the production's web page in headless Chromium as a person would, over the DevTools
protocol (standard library only): loads the page, clicks Start, lets it play, checks that the
music's AudioContext runs and the picture moves, presses Escape and checks that the show ends; no
error may reach the console. Screenshots go to OUT_DIR.

Usage: cdp_page.py URL OUT_DIR
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request


class Socket:
    """A WebSocket client, text frames only (enough for the DevTools protocol)."""

    def __init__(self, url):
        rest = url[len("ws://"):]
        host, _, path = rest.partition("/")
        name, _, port = host.partition(":")
        self.s = socket.create_connection((name, int(port)))
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.s.recv(4096)
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise RuntimeError("no WebSocket upgrade: " + reply.decode(errors="replace"))
        self.buffer = reply.split(b"\r\n\r\n", 1)[1]

    def send(self, text):
        data = text.encode()
        head = bytes([0x81])
        n = len(data)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.s.recv(1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            if b0 & 0x0F == 0x9:  # ping
                continue
            message += payload
            if b0 & 0x80:
                return message.decode()


class Page:
    def __init__(self, ws):
        self.ws = Socket(ws)
        self.next = 0
        self.errors = []

    def _event(self, m):
        if m.get("method") == "Runtime.consoleAPICalled" and m["params"]["type"] in ("error", "warning", "assert"):
            self.errors.append(" ".join(str(a.get("value", a.get("description", ""))) for a in m["params"]["args"]))
        elif m.get("method") == "Runtime.exceptionThrown":
            self.errors.append(m["params"]["exceptionDetails"].get("text", "exception") + " " +
                               str(m["params"]["exceptionDetails"].get("exception", {}).get("description", "")))
        elif m.get("method") == "Log.entryAdded" and m["params"]["entry"]["level"] == "error":
            self.errors.append(m["params"]["entry"]["text"])

    def call(self, method, **params):
        self.next += 1
        self.ws.send(json.dumps({"id": self.next, "method": method, "params": params}))
        while True:
            m = json.loads(self.ws.receive())
            if m.get("id") == self.next:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            self._event(m)

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.call("Runtime.evaluate", expression="0")
            time.sleep(0.05)

    def value(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return r.get("result", {}).get("value")

    def wait(self, expression, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if self.value(expression):
                return True
            self.pump(0.2)
        return False

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return data

    def key(self, code, key, keycode):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, code=code, key=key, windowsVirtualKeyCode=keycode)


def start_browser():
    profile = tempfile.mkdtemp()
    browser = subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", "--user-data-dir=" + profile,
         "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--remote-debugging-port=0",
         "--remote-debugging-address=127.0.0.1", "--window-size=1280,720", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    for _ in range(200):
        if os.path.exists(port_file) and open(port_file).read().strip():
            break
        time.sleep(0.05)
    port = open(port_file).read().split()[0]
    targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json"))
    page = Page(next(t for t in targets if t["type"] == "page")["webSocketDebuggerUrl"])
    return browser, profile, page


def work(url):
    """--work URL: prints the page's window.opdemoWork (the work-per-frame mode) as JSON."""
    browser, profile, page = start_browser()
    try:
        page.call("Runtime.enable")
        page.call("Page.navigate", url=url)
        if not page.wait("window.opdemoWork !== undefined", 600):
            print("the page gave no work figures", file=sys.stderr)
            return 1
        print(json.dumps(page.value("window.opdemoWork")))
        return 0
    finally:
        browser.terminate()
        browser.wait()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if sys.argv[1] == "--work":
        return work(sys.argv[2])
    url, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    browser, profile, page = start_browser()
    failures = []
    try:
        for domain in ("Page", "Runtime", "Log"):
            page.call(domain + ".enable")
        page.call("Emulation.setDeviceMetricsOverride", width=1280, height=720, deviceScaleFactor=1,
                  mobile=False)
        page.call("Network.setCacheDisabled", cacheDisabled=True)
        page.call("Page.navigate", url=url)
        if not page.wait("document.getElementById('start') && !document.getElementById('start').disabled", 60):
            failures.append("the start button did not become ready")
        page.screenshot(os.path.join(out, "start.png"))
        box = page.value("(function(){var r=document.getElementById('start').getBoundingClientRect();"
                         "return [r.x + r.width / 2, r.y + r.height / 2];})()")
        for kind in ("mousePressed", "mouseReleased"):
            page.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)
        if not page.wait("document.body.getAttribute('data-state') === 'playing'", 120):
            failures.append("the show did not start after Start (state %r)" % page.value("document.body.getAttribute('data-state')"))
        if not page.wait("document.body.getAttribute('data-audio') === 'running'", 30):
            failures.append("the music's AudioContext does not run (%r)" % page.value("document.body.getAttribute('data-audio')"))
        page.pump(2)
        first = page.screenshot(os.path.join(out, "playing-1.png"))
        page.pump(3)
        second = page.screenshot(os.path.join(out, "playing-2.png"))
        if first == second:
            failures.append("the picture did not change while playing")
        page.key("KeyF", "f", 70)  # the overlay (looked at in the screenshot)
        page.pump(1)
        page.screenshot(os.path.join(out, "overlay.png"))
        page.key("Escape", "Escape", 27)
        if not page.wait("document.body.getAttribute('data-state') === 'ended'", 10):
            failures.append("Escape did not end the show")
        if page.value("window.opdemoAudio && window.opdemoAudio.state") == "running":
            failures.append("the music plays on after Escape")
        page.pump(0.5)
        for e in page.errors:
            failures.append("console: " + e)
    finally:
        browser.terminate()
        browser.wait()
        shutil.rmtree(profile, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("page test:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
