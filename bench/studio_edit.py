"""Studio speed (a benchmark, not a test):
usage: studio_edit.py OPDEMO PROJECT.proj (--record N | --line L) --param P --frame F [--edits 40] [--page]

Edit latency: sends parameter edits over the studio's WebSocket while paused at frame F and reads,
for each, the server's own time from the edit's arrival to the new frame leaving it (the frame
header carries it) and the time until it reached this client. Values alternate between the
parameter's value and value + 1, so every edit changes the picture's input. With --page it also
loads the page in headless Chromium, walks through every scene, zooms and plays for 3 s, and
reports the longest task the page ran (PerformanceObserver 'longtask')."""
import argparse
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "studio", "e2e"))
from cdp import Browser, WebSocket  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("opdemo")
    ap.add_argument("project")
    ap.add_argument("--record", type=int, help="record index (or give --line)")
    ap.add_argument("--line", type=int, help="the record on this line of the file")
    ap.add_argument("--param", type=int, required=True)
    ap.add_argument("--frame", type=int, default=0)
    ap.add_argument("--edits", type=int, default=40)
    ap.add_argument("--page", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="opdemo_studio_bench_")
    project = os.path.join(work, os.path.basename(a.project))
    shutil.copy(a.project, project)
    proc = subprocess.Popen([a.opdemo, "studio", project], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        m = re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", proc.stdout.readline())
        port, token = m.group(1), m.group(2)
        ws = WebSocket(f"ws://127.0.0.1:{port}/ws?t={token}", origin=f"http://127.0.0.1:{port}", timeout=120)
        model = None

        def next_message():
            op, data = ws.recv()
            return (op, json.loads(data) if op == 1 else data)

        while model is None:
            op, msg = next_message()
            if op == 1 and msg.get("kind") == "model":
                model = msg
        if a.line:
            a.record = next(r["i"] for r in model["records"] if r["line"] == a.line)
        rec = model["records"][a.record]
        par = next(p for p in rec["params"] if p["i"] == a.param)
        print(f"editing {rec['op']} (line {rec['line']}) {par['name']}, paused at frame {a.frame}")
        ws.send(json.dumps({"op": "seek", "frame": a.frame}))

        def wait_still(timeout=120):
            deadline = time.time() + timeout
            while time.time() < deadline:
                op, msg = next_message()
                if op == 2 and msg[1] == 1:
                    return struct.unpack("<iI", msg[4:12])
            raise TimeoutError("no still frame")

        wait_still()
        server, client = [], []
        value = par["value"]
        for k in range(a.edits):
            v = value + (k % 2 == 0)
            t0 = time.perf_counter()
            ws.send(json.dumps({"op": "edit", "record": a.record, "param": a.param, "value": str(v)}))
            frame, us = wait_still()
            client.append((time.perf_counter() - t0) * 1000)
            server.append(us / 1000)
        ws.send(json.dumps({"op": "edit", "record": a.record, "param": a.param, "value": str(value)}))
        wait_still()
        q = lambda xs, p: sorted(xs)[min(len(xs) - 1, int(p * len(xs)))]  # noqa: E731
        print(f"edit -> frame leaving the server: median {statistics.median(server):.1f} ms, "
              f"p90 {q(server, 0.9):.1f} ms, max {max(server):.1f} ms ({a.edits} edits)")
        print(f"edit -> frame at this client:     median {statistics.median(client):.1f} ms, "
              f"p90 {q(client, 0.9):.1f} ms")
        ws.close()

        if a.page:
            b = Browser(1600, 1000)
            try:
                b.call("Page.addScriptToEvaluateOnNewDocument", source=(
                    "window.__long = []; new PerformanceObserver(l => { for (const e of l.getEntries())"
                    " window.__long.push(e.duration); }).observe({type: 'longtask', buffered: true});"))
                b.navigate(f"http://127.0.0.1:{port}/?t={token}")
                b.wait_for("document.querySelectorAll('.scenebar').length && document.getElementById('preview').dataset.count",
                           120, "the page")
                phases = {"load": b.eval("window.__long.length")}
                labels = b.eval("Array.from(document.querySelectorAll('.scenebar')).map(e => e.dataset.label)")
                for label in labels:
                    r = b.eval(f"(() => {{ const r = document.querySelector(\".scenebar[data-label='{label}']\").getBoundingClientRect();"
                               " return [r.x + Math.min(4, r.width / 2), r.y + r.height / 2]; })()")
                    b.eval(f"document.querySelector(\".scenebar[data-label='{label}']\").scrollIntoView({{block: 'nearest'}})")
                    r = b.eval(f"(() => {{ const r = document.querySelector(\".scenebar[data-label='{label}']\").getBoundingClientRect();"
                               " return [r.x + Math.min(4, r.width / 2), r.y + r.height / 2]; })()")
                    b.click(r[0], r[1])
                    time.sleep(0.2)
                phases["scenes"] = b.eval("window.__long.length")
                for z in (25, 50, 100, 0):
                    b.eval(f"(() => {{ const z = document.getElementById('zoom'); z.value = {z}; z.dispatchEvent(new Event('input')); }})()")
                    time.sleep(0.2)
                phases["zoom"] = b.eval("window.__long.length")
                b.eval("document.getElementById('play').click()")
                n0 = b.eval("+document.getElementById('preview').dataset.count")
                time.sleep(3)
                n1 = b.eval("+document.getElementById('preview').dataset.count")
                b.eval("document.getElementById('play').click()")
                time.sleep(0.5)
                long = b.eval("window.__long")
                phases["play"] = len(long)
                marks, start = [], 0
                for name, end in phases.items():
                    part = long[start:end]
                    marks.append(f"{name} {max(part) if part else 0:.0f} ms ({len(part)})")
                    start = end
                print(f"page: {len(labels)} scenes selected, 4 zoom steps, played 3 s ({(n1 - n0) / 3:.0f} frames/s shown); "
                      f"long tasks: {len(long)}, longest {max(long) if long else 0:.0f} ms; longest while " + ", ".join(marks))
            finally:
                b.close()
    finally:
        proc.terminate()
        proc.wait(10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
