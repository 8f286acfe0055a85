"""The studio used as a person uses it, in headless Chromium driven over the DevTools protocol:
usage: studio_e2e.py OPDEMO FIXTURE.proj [SCREENSHOT_DIR]

Starts `opdemo studio` on a copy of the fixture and checks, through the page: the timeline's bars sit
at their scenes' frames; a click on the ruler gives a preview equal, pixel for pixel, to `opdemo
render` of that frame; dragging a scene's end changes exactly its length= token (and the preview);
a parameter typed in the inspector changes the next frame's pixel and undo restores the file byte for
byte; a broken program shows its line; requests without the token, from another origin, or from a
page elsewhere are refused. Everything runs on 127.0.0.1, offline."""
import base64
import difflib
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, WebSocket  # noqa: E402

FPB = 3600 / 125  # frames per beat at the studio's default tempo

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def start_studio(exe, project):
    proc = subprocess.Popen([exe, "studio", project], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    m = re.search(r"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))", line)
    if not m:
        proc.kill()
        raise RuntimeError("the studio printed no address: " + line + proc.stderr.read())
    log = []  # the studio's stderr, echoed and kept for the sanitizer check at the end

    def keep():
        for l in proc.stderr:
            log.append(l)
            sys.stderr.write("  studio: " + l)

    proc.logger = threading.Thread(target=keep, daemon=True)
    proc.logger.start()
    proc.log = log
    return proc, m.group(1), int(m.group(2)), m.group(3)


def sanitizer_reports(text_lines):
    return [l for l in text_lines if "runtime error" in l or "Sanitizer" in l]


render_reports = []  # sanitizer lines that `opdemo render` printed


def render_rgba(exe, project, frame, work):
    out = os.path.join(work, f"render_{frame}")
    r = subprocess.run([exe, "render", "--project", project, "--frames", f"{frame}:{frame}", "--out", out],
                       check=True, capture_output=True, text=True)
    render_reports.extend(sanitizer_reports(r.stderr.splitlines(True)))
    png = os.path.join(out, f"frame_{frame:06d}.png")
    # Debian's ImageMagick by its full path: a `convert` earlier in PATH may be something else.
    return subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


def canvas_rgba(b):
    data = b.eval("""(() => {
        const c = document.getElementById('preview');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < d.length; i += 32768) s += String.fromCharCode.apply(null, d.subarray(i, i + 32768));
        return btoa(s);
    })()""")
    return base64.b64decode(data)


def pixel(b, x, y):
    return b.eval(f"Array.from(document.getElementById('preview').getContext('2d').getImageData({x},{y},1,1).data)")


def still_frame(b, frame, count_before, timeout=30):
    """Waits for a still (lossless) frame `frame` that arrived after `count_before` frames."""
    b.wait_for(f"(() => {{ const c = document.getElementById('preview');"
               f" return c.dataset.still === '1' && +c.dataset.frame === {frame} && +c.dataset.count > {count_before}; }})()",
               timeout, f"the still frame {frame}")


def settles_on(b, frame, count_before, rgb, timeout=30):
    """Whether the still frames of `frame` after `count_before` come to show `rgb` at the centre: a
    still drawn for the change before may arrive first on a loaded machine, the last one must be right."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            still_frame(b, frame, count_before, timeout=max(1, deadline - time.time()))
        except TimeoutError:
            return False
        if pixel(b, 640, 360)[:3] == rgb:
            return True
        count_before = frame_count(b)
    return False


def frame_count(b):
    return int(b.eval("+document.getElementById('preview').dataset.count || 0"))


def rect(b, selector):
    return b.eval(f"(() => {{ const e = document.querySelector({json.dumps(selector)}); if (!e) return null;"
                  f" const r = e.getBoundingClientRect(); return {{x: r.x, y: r.y, w: r.width, h: r.height}}; }})()")


def ruler_x(b, frame):
    return b.eval(f"document.getElementById('lanes').getBoundingClientRect().left + {frame} * studio.timeline.scale")


def wait_file_change(path, old, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(path, "rb") as f:
            now = f.read()
        if now != old:
            time.sleep(0.3)  # nothing more follows
            with open(path, "rb") as f:
                again = f.read()
            if again == now:
                return now
        time.sleep(0.05)
    raise TimeoutError(f"{path} did not change")


def changed_lines(old, new):
    a, b = old.decode().splitlines(), new.decode().splitlines()
    return [(x, y) for x, y in zip(a, b) if x != y] if len(a) == len(b) else [("line count", f"{len(a)} -> {len(b)}")]


def seek_by_click(b, frame):
    before = frame_count(b)
    x = ruler_x(b, frame + 0.5)
    y = rect(b, ".ruler")["y"] + 8
    b.click(x, y)
    shown = b.wait_for("+document.getElementById('time').dataset.frame", 10) and \
        int(b.eval("+document.getElementById('time').dataset.frame"))
    still_frame(b, shown, before)
    return shown


def refusals(url, port, token, b):
    base = f"http://127.0.0.1:{port}"

    def status(path, headers=None):
        req = urllib.request.Request(base + path, headers=headers or {})
        try:
            return urllib.request.urlopen(req, timeout=10).status
        except urllib.error.HTTPError as e:
            return e.code

    check(status("/") == 403, "a request without the token is refused (403)")
    check(status("/main.js") == 403, "a page file without the token is refused")
    check(status(f"/?t={token}", {"Origin": "http://evil.example"}) == 403, "a request from another origin is refused")
    check(status(f"/?t={token}", {"Host": f"evil.example:{port}"}) == 403, "a request for another host name is refused")
    check(status(f"/?t={token}") == 200, "the page with the token is served")
    check(status(f"/asset/studio.proj?t={token}") == 404, "no asset is readable without --assets")
    for what, origin, query in (("without the token", f"http://127.0.0.1:{port}", ""),
                                ("from another origin", "http://evil.example", f"?t={token}")):
        try:
            WebSocket(f"ws://127.0.0.1:{port}/ws{query}", origin=origin, timeout=5).close()
            check(False, f"a WebSocket {what} is refused")
        except (ConnectionError, OSError):
            check(True, f"a WebSocket {what} is refused")

    # Commands with fields of the wrong kind are refused and the studio goes on.
    ws = WebSocket(f"ws://127.0.0.1:{port}/ws?t={token}", origin=f"http://127.0.0.1:{port}", timeout=30)
    for bad in ('{"op": "seek", "frame": "x"}', '{"op": 5}', '{"op": "edit", "record": 1e9, "param": 1, "value": 3}',
                '{"op": "step", "by": 9223372036854775807}', 'not json', '{"op": "shader", "record": -4, "text": ""}'):
        ws.send(bad)
    ws.send('{"op": "seek", "frame": 7}')
    answered = False
    deadline = time.time() + 30
    while time.time() < deadline and not answered:
        op, data = ws.recv()
        answered = op == 1 and json.loads(data).get("kind") == "state" and json.loads(data).get("frame") == 7
    ws.close()
    check(answered, "malformed commands are refused and the studio goes on")

    # Another web page in the same browser, holding the address with the token, cannot drive it.
    page = (f"<script>const r = {{}}; const ws = new WebSocket('ws://127.0.0.1:{port}/ws?t={token}');"
            "ws.onopen = () => { r.ws = 'open'; }; ws.onerror = () => { r.ws = 'refused'; };"
            "ws.onclose = () => { r.ws = r.ws || 'refused'; };"
            f"fetch('http://127.0.0.1:{port}/api/file/0?t={token}').then(x => x.text()).then(t => {{ r.read = t; }},"
            " () => { r.read = 'refused'; }); window.result = r;</script>").encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    other = http.server.HTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    b.navigate(f"http://127.0.0.1:{other.server_address[1]}/")
    result = b.wait_for("window.result && window.result.ws && window.result.read && window.result", 20, "the other page")
    check(result["ws"] == "refused", "a page of another origin cannot open the studio's WebSocket")
    check(result["read"] == "refused", "a page of another origin cannot read a project file")
    other.shutdown()


def main():
    exe, fixture = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    work = tempfile.mkdtemp(prefix="opdemo_studio_e2e_")
    project = os.path.join(work, "studio.proj")
    shutil.copy(fixture, project)
    proc, url, port, token = start_studio(exe, project)
    b = None
    try:
        b = Browser(1600, 1000)
        b.navigate(url)
        b.wait_for("document.getElementById('preview').dataset.count && document.querySelectorAll('.scenebar').length",
                   60, "the first frame and the timeline")

        # The timeline: each scene call's bar at its frames.
        bars = b.eval("""Array.from(document.querySelectorAll('.scenebar')).map(e => {
            const r = e.getBoundingClientRect(), l = document.getElementById('lanes').getBoundingClientRect();
            return {label: e.getAttribute('aria-label'), left: r.left - l.left, width: r.width}; })""")
        scale = b.eval("studio.timeline.scale")
        expect = {"@red": (0, 114), "@green": (173, 114)}
        for name, (start, length) in expect.items():
            bar = [x for x in bars if x["label"].startswith(f"scene {name},")]
            check(len(bar) == 1 and abs(bar[0]["left"] - start * scale) < 1 and
                  abs(bar[0]["width"] - max(4, (length + 1) * scale)) < 1,
                  f"the timeline shows {name} at frames {start}..{start + length}")

        # A click at a time: the preview equals opdemo render of that frame, pixel for pixel.
        for target in (60, 200):
            shown = seek_by_click(b, target)
            got, want = canvas_rgba(b), render_rgba(exe, project, shown, work)
            same = got == want
            if not same and len(got) == len(want):
                diff = sum(1 for i in range(0, len(got), 4) if got[i:i + 3] != want[i:i + 3])
                print(f"     {diff} pixels differ")
            check(same, f"a click at frame {shown} shows exactly what opdemo render draws for it")
        if shots:
            b.screenshot(os.path.join(shots, "studio_fixture.png"))

        # Play streams frames on from the position; pause leaves a still of the frame reached.
        box = rect(b, "#play")
        b.click(box["x"] + 5, box["y"] + 5)
        b.wait_for(f"document.getElementById('preview').dataset.still === '0' && +document.getElementById('preview').dataset.frame > {shown + 10}",
                   30, "frames while playing")
        b.click(box["x"] + 5, box["y"] + 5)
        b.wait_for("document.getElementById('preview').dataset.still === '1'", 30, "the still after pause")
        reached = int(b.eval("+document.getElementById('preview').dataset.frame"))
        check(reached > shown + 10 and int(b.eval("+document.getElementById('time').dataset.frame")) == reached,
              f"play runs on from frame {shown} and pause holds at frame {reached}")

        # Dragging the end of @red by a beat changes exactly its length= token, and the preview.
        shown = seek_by_click(b, 130)
        check(pixel(b, 640, 360)[:3] == [0, 0, 40], "frame 130 lies in the gap before the drag")
        with open(project, "rb") as f:
            before = f.read()
        edge = rect(b, ".scenebar[data-label='red'] .edge")
        count = frame_count(b)
        y = edge["y"] + edge["h"] / 2
        x0 = edge["x"] + edge["w"] / 2
        b.drag(x0, y, x0 + FPB * scale, y)
        after = wait_file_change(project, before)
        new_length = round(round((115 + FPB) / FPB) * FPB) - 1 - 0
        check(changed_lines(before, after) ==
              [("SceneCall scene=@red windowed=1 start=0 length=114", f"SceneCall scene=@red windowed=1 start=0 length={new_length}")],
              f"dragging the end of @red changes only its length= (to {new_length})")
        still_frame(b, shown, count)
        check(pixel(b, 640, 360)[:3] == [200, 0, 0], "the preview at frame 130 now shows @red")
        b.wait_for(f"document.querySelector(\".scenebar[data-label='red']\").dataset.length === '{new_length}'", 10)

        # A parameter typed in the inspector: the next frame's pixel; undo restores the file.
        bar = rect(b, ".scenebar[data-label='red']")
        b.click(bar["x"] + 4, bar["y"] + bar["h"] / 2)
        field = "input[aria-label^='ClearColour line'][aria-label$=' red']"
        b.wait_for(f"(() => {{ const i = document.querySelector(\"#inspector {field}\"); return i && i.value === '200'; }})()", 10,
                   "the inspector of @red")
        box = rect(b, f"#inspector {field}")
        b.click(box["x"] + box["w"] / 2, box["y"] + box["h"] / 2)
        b.eval(f"document.querySelector(\"#inspector {field}\").select()")
        with open(project, "rb") as f:
            before = f.read()
        count = frame_count(b)
        b.type_text("100")
        b.key("Enter", "Enter", "\r")
        after = wait_file_change(project, before)
        check(changed_lines(before, after) ==
              [("ClearColour red=200 green=0 blue=0 alpha=255", "ClearColour red=100 green=0 blue=0 alpha=255")],
              "typing 100 into red changes only that value in the file")
        still_frame(b, shown, count)
        check(pixel(b, 640, 360)[:3] == [100, 0, 0], "the next frame shows the new red")
        count = frame_count(b)
        box = rect(b, "#undo")
        b.click(box["x"] + 5, box["y"] + 5)
        undone = wait_file_change(project, after)
        check(undone == before, "undo restores the file byte for byte")
        check(settles_on(b, shown, count, [200, 0, 0]), "after undo the preview shows the old red")
        box = rect(b, "#redo")
        b.click(box["x"] + 5, box["y"] + 5)
        check(wait_file_change(project, undone) == after, "redo writes the edit again, byte for byte")

        # An edit of the file in another editor reloads and keeps the selection.
        text = after.decode().replace("ClearColour red=100", "ClearColour red=150")
        with open(project, "w") as f:
            f.write(text)
        b.wait_for(f"document.querySelector(\"#inspector {field}\").value === '150'", 10, "the reload")
        check(b.eval("document.getElementById('scene').value") == "red", "an outside edit keeps the selected scene")

        # A broken program: its line in the file is shown.
        b.eval("(() => { const s = document.getElementById('scene'); s.value = 'prep'; s.dispatchEvent(new Event('change')); })()")
        area = "#inspector textarea"
        b.wait_for(f"!!document.querySelector({json.dumps(area)})", 10, "the code pane")
        lines = text.splitlines()
        bad_line = 1 + next(i for i, l in enumerate(lines) if l.startswith("float4 vs_main"))
        box = rect(b, area)
        b.click(box["x"] + 20, box["y"] + 20)
        b.eval(f"(() => {{ const a = document.querySelector({json.dumps(area)}); a.value = a.value.replace('return p;', 'return q;');"
               " a.dispatchEvent(new Event('input')); })()")
        box = rect(b, "#inspector .code + div button")
        b.click(box["x"] + 5, box["y"] + 5)
        problem = b.wait_for("(() => { const p = document.querySelector('#problems .problem'); return p && p.textContent; })()",
                             20, "the error list")
        check(problem.startswith(f"line {bad_line}:") and "error" in problem, f"the broken program shows line {bad_line}: {problem[:80]}")
        check(b.eval(f"!!document.querySelector('#inspector .code pre span.badline[data-line=\"{bad_line}\"]')"),
              "the code pane marks that line")
        if shots:
            b.screenshot(os.path.join(shots, "studio_fixture_error.png"))

        refusals(url, port, token, b)
    finally:
        if b:
            b.close()
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        proc.logger.join(5)
        shutil.rmtree(work, ignore_errors=True)
    # Under the sanitizer build: neither the studio nor a render printed a report, and the studio
    # ended cleanly on its terminate signal.
    reports = sanitizer_reports(proc.log) + render_reports
    check(not reports and proc.returncode == 0,
          f"the studio and the renders ended cleanly, with no sanitizer report (studio exit {proc.returncode}) "
          + "".join(reports[:5]))
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
