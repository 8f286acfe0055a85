"""The studio under hostile and broken clients, against a real `opdemo studio` on 127.0.0.1:
usage: studio_abuse.py OPDEMO FIXTURE.proj

Every request must be refused or answered plainly, the engine must keep running (a valid request
afterwards still works), and the project file must never be seen half written. Stdlib only."""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from cdp import WebSocket  # noqa: E402

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


class Studio:
    def __init__(self, exe, project, assets):
        self.proc = subprocess.Popen([exe, "studio", project, "--assets", assets], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("the studio printed no address: " + line + self.proc.stderr.read())
        self.port, self.token = int(m.group(1)), m.group(2)
        self.origin = f"http://127.0.0.1:{self.port}"
        self.log = []
        self.logger = threading.Thread(target=lambda: [self.log.append(l) for l in self.proc.stderr], daemon=True)
        self.logger.start()

    def status(self, path, headers=None, method="GET", data=None):
        req = urllib.request.Request(self.origin + path, headers=headers or {}, method=method, data=data)
        try:
            with urllib.request.urlopen(req, timeout=20) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def raw(self, data, timeout=10):
        """Sends raw bytes, returns what came back until the server closed or went quiet."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        try:
            s.sendall(data)
        except OSError:
            pass
        out = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
        except OSError:
            pass
        s.close()
        return out

    def ws(self, timeout=30):
        return WebSocket(f"ws://127.0.0.1:{self.port}/ws?t={self.token}", origin=self.origin, timeout=timeout)

    def alive(self, what):
        """The engine still answers: a seek over a fresh WebSocket gets its state back."""
        frame = 3 + len(failures) + int(time.time()) % 50
        ok = False
        try:
            ws = self.ws()
            ws.send(json.dumps({"op": "seek", "frame": frame}))
            deadline = time.time() + 20
            while time.time() < deadline and not ok:
                op, data = ws.recv()
                ok = op == 1 and json.loads(data).get("kind") == "state" and json.loads(data).get("frame") == frame
            ws.close()
        except (OSError, ConnectionError) as e:
            print("     ", e)
        check(ok and self.proc.poll() is None, f"the studio still answers after {what}")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.logger.join(5)


def answers(ws, want, timeout=10):
    """The text messages of `ws` until one satisfies `want` (returned) or the time runs out (None)."""
    deadline = time.time() + timeout
    ws.sock.settimeout(timeout)
    while time.time() < deadline:
        op, data = ws.recv()
        if op == 1:
            m = json.loads(data)
            if want(m):
                return m
    return None


def gatekeeping(st):
    t = st.token
    wrong = ("0" if t[0] != "0" else "1") + t[1:]
    cases = [
        ("no token", "/", {}),
        ("a wrong token", f"/?t={wrong}", {}),
        ("a token one digit short", f"/?t={t[:-1]}", {}),
        ("the token with more after it", f"/?t={t}0", {}),
        ("an empty token", "/?t=", {}),
        ("a wrong token cookie", "/", {"Cookie": f"studio_token_{st.port}={wrong}"}),
        ("the token in another port's cookie", "/", {"Cookie": f"studio_token_1={t}"}),
        ("another origin", f"/?t={t}", {"Origin": "http://evil.example"}),
        ("an origin on another port", f"/?t={t}", {"Origin": f"http://127.0.0.1:{st.port + 1}"}),
        ("the null origin", f"/?t={t}", {"Origin": "null"}),
        ("another host name", f"/?t={t}", {"Host": f"evil.example:{st.port}"}),
        ("the project file without the token", "/api/file/0", {}),
    ]
    for what, path, headers in cases:
        code, _ = st.status(path, headers)
        check(code == 403, f"a request with {what} is refused ({code})")
    code, body = st.status(f"/?t={t}", {"Cookie": f"studio_token_{st.port}={t}"})
    check(code == 200, "the page with the token cookie is served")
    code, _ = st.status(f"/api/file/0?t={t}", method="POST", data=b"x")
    check(code == 405, f"a POST is refused as GET only ({code})")
    # HTTP/1.0 with no Host at all.
    reply = st.raw(f"GET /?t={t} HTTP/1.0\r\n\r\n".encode())
    check(reply.startswith(b"HTTP/1.1 403") or reply.startswith(b"HTTP/1.0 403"),
          f"a request without a Host header is refused ({reply[:20]!r})")
    for what, query, origin in (("without the token", "", st.origin), ("with a wrong token", f"?t={wrong}", st.origin),
                                ("from another origin", f"?t={t}", "http://evil.example"),
                                ("without an origin", f"?t={t}", None)):
        try:
            WebSocket(f"ws://127.0.0.1:{st.port}/ws{query}", origin=origin, timeout=5).close()
            check(False, f"a WebSocket {what} is refused")
        except (ConnectionError, OSError):
            check(True, f"a WebSocket {what} is refused")


def paths(st, work, assets):
    t = st.token
    code, body = st.status(f"/asset/inside.txt?t={t}")
    check(code == 200 and body == b"inside\n", f"a file below the asset folder is served ({code})")
    outside = os.path.basename(work)
    for what, path in [
        ("..", "/asset/../secret.txt"),
        ("../ twice", "/asset/../../" + outside + "/secret.txt"),
        ("%2e%2e", "/asset/%2e%2e/secret.txt"),
        ("..%2f", "/asset/..%2fsecret.txt"),
        ("%2e%2e%2f", "/asset/%2e%2e%2fsecret.txt"),
        ("double-encoded ..", "/asset/%252e%252e/secret.txt"),
        ("an absolute path", "/asset//etc/passwd"),
        ("an encoded absolute path", "/asset/%2fetc%2fpasswd"),
        ("a backslash", "/asset/..\\secret.txt"),
        ("a link to a file outside", "/asset/link_file"),
        ("a file through a linked folder outside", "/asset/link_dir/secret.txt"),
        ("the asset folder itself", "/asset/"),
        ("a folder below it", "/asset/sub"),
        ("a project by a negative index", "/api/file/-1"),
        ("a project by a huge index", "/api/file/99999999999999999999"),
        ("a texture slot out of range", "/api/slot/4294967297"),
        ("a negative texture slot", "/api/slot/-1"),
        ("a page file outside the page", "/../studio.proj"),
        ("an encoded page file outside the page", "/%2e%2e/studio.proj"),
    ]:
        code, body = st.status(path + ("&" if "?" in path else "?") + f"t={t}")
        leaked = b"secret" in body or b"root:" in body or b"ProjectHeader" in body
        check(code == 404 and not leaked, f"{what} reads nothing ({code})")
    # A NUL ends the name where the server's library decodes it: at most the file before it is read.
    code, body = st.status(f"/asset/inside.txt%00/../../secret.txt?t={t}")
    check(b"secret" not in body, f"a NUL in the path reads nothing outside ({code})")
    # The raw request line, past the client library's own normalisation.
    for what, target in (("a raw ..", "/asset/../secret.txt"), ("a raw ../..", "/asset/sub/../../secret.txt")):
        reply = st.raw(f"GET {target}?t={t} HTTP/1.1\r\nHost: 127.0.0.1:{st.port}\r\nConnection: close\r\n\r\n".encode())
        check(b"secret" not in reply.split(b"\r\n\r\n", 1)[-1] and b" 200 " not in reply[:16],
              f"{what} in the request line reads nothing ({reply[:16]!r})")


def malformed_http(st):
    host = f"Host: 127.0.0.1:{st.port}\r\n"
    for what, data in [
        ("a request line of garbage", b"\x00\xff\xfe garbage \r\n\r\n"),
        ("a line that never ends", b"GET /" + b"a" * 200000),
        ("a 1 MB header", b"GET / HTTP/1.1\r\n" + host.encode() + b"X-Big: " + b"b" * 1_000_000 + b"\r\n\r\n"),
        ("ten thousand headers", b"GET / HTTP/1.1\r\n" + host.encode() + b"X: y\r\n" * 10000 + b"\r\n"),
        ("a negative Content-Length", b"POST / HTTP/1.1\r\n" + host.encode() + b"Content-Length: -5\r\n\r\n"),
        ("a huge Content-Length", b"POST / HTTP/1.1\r\n" + host.encode() + b"Content-Length: 99999999999999999999\r\n\r\nabc"),
        ("a broken chunked body", b"POST / HTTP/1.1\r\n" + host.encode() + b"Transfer-Encoding: chunked\r\n\r\nzz\r\n"),
        ("an unknown method", b"BREW / HTTP/1.1\r\n" + host.encode() + b"\r\n"),
        ("HTTP/9", b"GET / HTTP/9.9\r\n" + host.encode() + b"\r\n"),
    ]:
        reply = st.raw(data, timeout=5)
        check(b" 200 " not in reply[:16], f"{what} is not served ({reply[:16]!r})")
    st.alive("malformed HTTP requests")


def frame(payload, opcode=1, fin=True, mask=True, length=None):
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | opcode])
    m = 0x80 if mask else 0
    if n < 126:
        head += bytes([m | n])
    elif n < 65536:
        head += bytes([m | 126]) + struct.pack(">H", n)
    else:
        head += bytes([m | 127]) + struct.pack(">Q", n)
    key = os.urandom(4) if mask else b""
    body = bytes(b ^ key[i % 4] for i, b in enumerate(payload)) if mask else payload
    return head + key + body


def malformed_ws(st):
    ws = st.ws()
    messages = [
        ("not JSON", "not json"),
        ("truncated JSON", '{"op": "seek", "frame": '),
        ("a JSON array", "[1, 2, 3]"),
        ("a JSON string", '"seek"'),
        ("an op that is a number", '{"op": 5}'),
        ("no op", '{"frame": 3}'),
        ("an unknown op", '{"op": "format_disk"}'),
        ("a frame that is text", '{"op": "seek", "frame": "x"}'),
        ("a huge step", '{"op": "step", "by": 9223372036854775807}'),
        ("a frame beyond any integer", '{"op": "seek", "frame": 1e300}'),
        ("a record beyond any integer", '{"op": "edit", "record": 1e300, "param": 1, "value": "3"}'),
        ("a value that is a number", '{"op": "edit", "record": 1, "param": 1, "value": 3}'),
        ("a value with a line break", '{"op": "edit", "record": 6, "param": 1, "value": "1\\nProjectEnd"}'),
        ("a value with a comment", '{"op": "edit", "record": 6, "param": 1, "value": "1 # x"}'),
        ("a negative param", '{"op": "edit", "record": 6, "param": -1, "value": "1"}'),
        ("a shader of a record without one", '{"op": "shader", "record": 0, "text": "x"}'),
        ("a project out of range", '{"op": "project", "index": 7}'),
        ("curves over the whole integer range", '{"op": "curves", "record": 6, "from": -9223372036854775808, "to": 9223372036854775807}'),
        ("a loop out backwards", '{"op": "loop", "in": 50, "out": 10}'),
        ("invalid UTF-8", b'{"op": "\xff\xfe"}'),
        ("nesting 100000 deep, unclosed", "[" * 100000),
        ("nesting 100000 deep", "[" * 100000 + "]" * 100000),
        ("a field nested 100000 deep", '{"op": "seek", "frame": ' + "[" * 100000 + "]" * 100000 + "}"),
    ]
    for k, (what, text) in enumerate(messages):
        ws.send(text)
        # Each message gets its own clear answer before the next one's: a refusal naming why (or,
        # for one the studio can make sense of, no refusal). A seek marks where its answers end.
        marker = 1000 + k
        ws.send(json.dumps({"op": "seek", "frame": marker}))
        seen = []
        answers(ws, lambda m: seen.append(m) or (m.get("kind") == "state" and m.get("frame") == marker), 15)
        refusals = [m for m in seen if m.get("kind") == "refused" and m.get("error")]
        must_refuse = what != "a loop out backwards"
        check(len(refusals) == (1 if must_refuse else 0) and seen and seen[-1].get("frame") == marker,
              f"{what}: {'refused' if must_refuse else 'taken'}"
              f" ({refusals[0]['error'][:70] if refusals else 'no refusal'})")
    ws.close()
    st.alive("malformed WebSocket messages")

    # Frames the protocol does not allow, each on a connection of its own.
    for what, data in [
        ("an unmasked frame", frame(b'{"op": "play"}', mask=False)),
        ("a reserved opcode", frame(b"x", opcode=3)),
        ("a continuation with no start", frame(b"x", opcode=0)),
        ("a frame announcing 2^63 bytes", frame(b"", length=(1 << 63) - 1)),
        ("a frame announcing 4 GB, then vanishing", frame(b"", length=1 << 32) + b"\x00" * 4096),
        ("a 16 MB text message", frame(b'{"op": "seek", "frame": 1, "pad": "' + b"p" * (16 << 20) + b'"}')),
        ("a fragmented message never finished", frame(b'{"op": ', fin=False) + frame(b'"play"', opcode=0, fin=False)),
    ]:
        ws = st.ws()
        try:
            ws.sock.sendall(data)
        except OSError:
            pass
        time.sleep(0.2)
        ws.close()
        check(st.proc.poll() is None, f"{what}: the studio runs on")
    st.alive("protocol-breaking frames")


def vanishing(st):
    """Clients that go while frames stream: mid-frame, without reading, and with a reset."""
    player = st.ws()
    # Looped over @green, whose frames are the larger pictures.
    player.send('{"op": "loop", "in": 173, "out": 287}')
    player.send('{"op": "seek", "frame": 200}')
    player.send('{"op": "play"}')
    for k in range(6):
        ws = st.ws()
        if k % 2:
            # Half a frame of our own, then gone.
            ws.sock.sendall(frame(b'{"op": "seek", "frame": 9}')[:5])
        time.sleep(0.15)
        if k % 3 == 0:
            ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # reset
        ws.close()
    # One that never reads while the frames pile up (a small window, so the server's writes to it
    # block soon): the player, which does read, must get frames on at the same pace.
    player.close()
    stuck = st.ws()
    stuck.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    player = st.ws()
    player.send('{"op": "seek", "frame": 200}')
    player.send('{"op": "play"}')
    player.sock.settimeout(10)
    times = []
    deadline = time.time() + 8
    try:
        while time.time() < deadline:
            op, data = player.recv()
            if op == 2:
                times.append(time.time())
    except OSError as e:
        print("     ", e)
    late = [t for t in times if t > times[0] + 2] if times else []
    ends = late + [min(time.time(), deadline)]  # a stall to the end counts too
    gap = max((b - a for a, b in zip(ends, ends[1:])), default=99)
    check(len(late) >= 8 and gap < 1.5,
          f"a reader gets frames on while another client does not read ({len(late)} frames in the last"
          f" 6 s, the longest gap {gap:.2f} s)")
    player.send('{"op": "pause"}')
    player.send('{"op": "loop", "in": -1, "out": -1}')
    stuck.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    stuck.close()
    player.close()
    st.alive("clients that vanished mid-frame")


def flood(st):
    """A client that sends commands far faster than the engine runs them: the others go on."""
    f = st.ws()
    f.send('{"op": "seek", "frame": 200}')
    answers(f, lambda m: m.get("kind") == "state" and m.get("frame") == 200, 20)
    burst = frame(b'{"op": "profile"}') * 16000
    f.sock.sendall(burst)
    start = time.time()
    st.alive("a flood of commands from one client")
    took = time.time() - start
    check(took < 8, f"another client is answered {took:.1f} s into the flood")
    busy = answers(f, lambda m: m.get("kind") == "refused" and "busy" in m.get("error", ""), 20)
    check(busy is not None, f"the flooding client is told its commands were dropped ({busy and busy['error']})")
    f.close()


def concurrent_edits(st, project):
    with open(project, "rb") as f:
        original = f.read()
    lines = original.count(b"\n")
    seen_bad = []
    stop = threading.Event()

    def reader():
        # An editor's view of the file: it is always whole.
        while not stop.is_set():
            try:
                with open(project, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                seen_bad.append("missing")
                continue
            if data.count(b"\n") != lines or not data.rstrip().endswith(b"SceneReturn"):
                seen_bad.append(data[-80:])

    r = threading.Thread(target=reader)
    r.start()
    # Record 6 is "ClearColour red=200 ..." of @red, record 10 is the first of @green's.
    model = None
    a, b = st.ws(), st.ws()
    model = answers(a, lambda m: m.get("kind") == "model", 20)
    red = next(rec["i"] for rec in model["records"] if rec["op"] == "ClearColour" and rec["scene"] == 2)
    green = next(rec["i"] for rec in model["records"] if rec["op"] == "ClearColour" and rec["scene"] == 3)
    n = 40

    def editor(ws, record, base):
        for k in range(n):
            ws.send(json.dumps({"op": "edit", "record": record, "param": 1, "value": str(base + k), "id": k}))

    ta = threading.Thread(target=editor, args=(a, red, 10))
    tb = threading.Thread(target=editor, args=(b, green, 100))
    ta.start(), tb.start()
    ta.join(), tb.join()
    # Both clients see the end state; the file holds both last values.
    deadline = time.time() + 30
    final = b""
    while time.time() < deadline:
        with open(project, "rb") as f:
            final = f.read()
        if b"ClearColour red=49 " in final and b"ClearColour 139 180" in final:
            break
        time.sleep(0.1)
    stop.set()
    r.join()
    check(b"ClearColour red=49 " in final and b"ClearColour 139 180" in final,
          "two clients editing at once: both last edits are in the file")
    check(not seen_bad, f"the file was never seen half written ({len(seen_bad)} bad reads)")
    leftovers = [x for x in os.listdir(os.path.dirname(project)) if "studio-new" in x]
    check(not leftovers, f"no temporary file is left ({leftovers})")
    # Both see the same end model.
    ma = answers(a, lambda m: m.get("kind") == "model" and "version" in m and
                 any(p["value"] == 49 for rec in m["records"] if rec["i"] == red for p in rec["params"] if p["i"] == 1), 20)
    mb = answers(b, lambda m: m.get("kind") == "model" and
                 any(p["value"] == 49 for rec in m["records"] if rec["i"] == red for p in rec["params"] if p["i"] == 1), 20)
    check(ma is not None and mb is not None, "both clients are told of each other's edits")
    # Undo from the other client at the same time as an edit: still one whole file.
    a.send('{"op": "undo"}')
    b.send(json.dumps({"op": "edit", "record": red, "param": 1, "value": "7"}))
    time.sleep(1.0)
    with open(project, "rb") as f:
        data = f.read()
    check(data.count(b"\n") == lines, "undo racing an edit leaves a whole file")
    a.close(), b.close()
    # A project file that cannot be written (its temporary's name taken by a folder, which stops
    # root too): the edit is refused with the reason, the file is as it was, the studio goes on.
    ws = st.ws()
    answers(ws, lambda m: m.get("kind") == "state", 10)
    with open(project, "rb") as f:
        before = f.read()
    blocker = project + ".studio-new"
    os.mkdir(blocker)
    try:
        ws.send(json.dumps({"op": "edit", "record": red, "param": 1, "value": "33", "id": 77}))
        m = answers(ws, lambda m: m.get("kind") == "refused", 10)
        check(m is not None and m.get("id") == 77 and "studio.proj" in m.get("error", ""),
              f"an edit that cannot be written is refused, naming the file ({m and m.get('error')})")
        with open(project, "rb") as f:
            check(f.read() == before, "the refused edit leaves the file as it was")
    finally:
        os.rmdir(blocker)
    ws.send(json.dumps({"op": "edit", "record": red, "param": 1, "value": "34"}))
    deadline = time.time() + 10
    while time.time() < deadline and b"red=34 " not in open(project, "rb").read():
        time.sleep(0.05)
    check(b"red=34 " in open(project, "rb").read(), "once it can be written again, the next edit is")
    ws.close()
    st.alive("concurrent edits")


def main():
    exe, fixture = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="opdemo_studio_abuse_")
    proj_dir = os.path.join(work, "proj")
    assets = os.path.join(work, "assets")
    os.makedirs(proj_dir)
    os.makedirs(os.path.join(assets, "sub"))
    project = os.path.join(proj_dir, "studio.proj")
    shutil.copy(fixture, project)
    with open(os.path.join(assets, "inside.txt"), "w") as f:
        f.write("inside\n")
    with open(os.path.join(work, "secret.txt"), "w") as f:
        f.write("secret\n")
    os.makedirs(os.path.join(work, "outdir"))
    with open(os.path.join(work, "outdir", "secret.txt"), "w") as f:
        f.write("secret\n")
    os.symlink(os.path.join(work, "secret.txt"), os.path.join(assets, "link_file"))
    os.symlink(os.path.join(work, "outdir"), os.path.join(assets, "link_dir"))
    st = Studio(exe, project, assets)
    start = time.time()
    try:
        for part in (gatekeeping, lambda s: paths(s, work, assets), malformed_http, malformed_ws, vanishing, flood,
                     lambda s: concurrent_edits(s, project)):
            try:
                part(st)
            except Exception as e:  # one part's failure must not hide the others'
                check(False, f"{getattr(part, '__name__', 'part')} ran through: {type(e).__name__}: {e}")
    finally:
        st.stop()
        shutil.rmtree(work, ignore_errors=True)
    reports = [l for l in st.log if "runtime error" in l or "Sanitizer" in l]
    check(not reports and st.proc.returncode == 0,
          f"the studio ended cleanly, with no sanitizer report (exit {st.proc.returncode}) {''.join(reports[:5])}")
    print(f"{time.time() - start:.1f} s")
    if failures:
        print("".join(st.log[-30:]))
        print(f"{len(failures)} checks failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
