#!/usr/bin/env python3
"""Drives the production's web page in headless Chromium as a person would, over the DevTools
protocol (the studio tests' client, standard library only): loads the page, clicks Start, lets it
play, checks that the music's AudioContext runs and the picture moves, presses Escape and checks
that the show ends; no error may reach the console. Screenshots go to OUT_DIR.

Usage: cdp_page.py URL OUT_DIR
       cdp_page.py --work URL    prints the page's window.opdemoWork (the work-per-frame mode) as JSON
       cdp_page.py --frame URL OUT.png [DOM.html]
                                 a test-mode page (?frame=N&part=P): waits until it says its frame is
                                 ready (however long the software rasteriser takes), then takes the
                                 screenshot (and the page's DOM); prints "ready: yes|no" and
                                 the console's errors
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "studio", "e2e"))
from cdp import Browser  # noqa: E402


def console_errors(events):
    """The errors, warnings and exceptions among the page's events."""
    errors = []
    for m in events:
        method, params = m.get("method"), m.get("params", {})
        if method == "Runtime.consoleAPICalled" and params["type"] in ("error", "warning", "assert"):
            errors.append(" ".join(str(a.get("value", a.get("description", ""))) for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            errors.append(details.get("text", "exception") + " " +
                          str(details.get("exception", {}).get("description", "")))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            errors.append(params["entry"]["text"])
    return errors


def pump(page, seconds):
    """Lets the page run, taking its events."""
    end = time.time() + seconds
    while time.time() < end:
        page.eval("0", await_promise=False)
        time.sleep(0.05)


def wait(page, expression, seconds):
    try:
        page.wait_for(expression, timeout=seconds)
        return True
    except TimeoutError:
        return False


def key(page, code, key_name, keycode):
    for kind in ("keyDown", "keyUp"):
        page.call("Input.dispatchKeyEvent", type=kind, code=code, key=key_name, windowsVirtualKeyCode=keycode)


def screenshot(page, path):
    page.screenshot(path)
    with open(path, "rb") as f:
        return f.read()


def work(url):
    page = Browser(1280, 720)
    try:
        page.navigate(url)
        if not wait(page, "window.opdemoWork !== undefined", 600):
            print("the page gave no work figures", file=sys.stderr)
            return 1
        print(json.dumps(page.eval("window.opdemoWork")))
        return 0
    finally:
        page.close()


def frame(url, out, dom=None):
    """The screenshot is taken in the same session, once the page says its frame is drawn: a fixed
    budget of time would capture a blank page when the machine is slow."""
    page = Browser(1280, 720)
    try:
        page.call("Log.enable")
        page.navigate(url)
        ready = wait(page, "window.opdemoFrameReady === true", 900)
        if ready:
            pump(page, 0.5)  # the last frame reaches the screen
        screenshot(page, out)
        if dom:
            with open(dom, "w") as f:
                f.write(page.eval("document.documentElement.outerHTML") or "")
        print("ready:", "yes" if ready else "no")
        for e in console_errors(page.events):
            if "GL Driver Message (OpenGL, Performance" not in e:
                print("console:", e)
        return 0
    finally:
        page.close()


def main():
    if sys.argv[1] == "--work":
        return work(sys.argv[2])
    if sys.argv[1] == "--frame":
        return frame(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    url, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    page = Browser(1280, 720)
    failures = []
    try:
        page.call("Log.enable")
        page.call("Network.setCacheDisabled", cacheDisabled=True)
        page.navigate(url)
        if not wait(page, "document.getElementById('start') && !document.getElementById('start').disabled", 60):
            failures.append("the start button did not become ready")
        screenshot(page, os.path.join(out, "start.png"))
        box = page.eval("(function(){var r=document.getElementById('start').getBoundingClientRect();"
                        "return [r.x + r.width / 2, r.y + r.height / 2];})()")
        page.click(box[0], box[1])
        if not wait(page, "document.body.getAttribute('data-state') === 'playing'", 120):
            failures.append("the show did not start after Start (state %r)" %
                            page.eval("document.body.getAttribute('data-state')"))
        if not wait(page, "document.body.getAttribute('data-audio') === 'running'", 30):
            failures.append("the music's AudioContext does not run (%r)" %
                            page.eval("document.body.getAttribute('data-audio')"))
        pump(page, 2)
        first = screenshot(page, os.path.join(out, "playing-1.png"))
        pump(page, 3)
        second = screenshot(page, os.path.join(out, "playing-2.png"))
        if first == second:
            failures.append("the picture did not change while playing")
        key(page, "KeyF", "f", 70)  # the overlay (looked at in the screenshot)
        pump(page, 1)
        screenshot(page, os.path.join(out, "overlay.png"))
        key(page, "Escape", "Escape", 27)
        if not wait(page, "document.body.getAttribute('data-state') === 'ended'", 10):
            failures.append("Escape did not end the show")
        if page.eval("window.opdemoAudio && window.opdemoAudio.state") == "running":
            failures.append("the music plays on after Escape")
        pump(page, 0.5)
        for e in console_errors(page.events):
            failures.append("console: " + e)
    finally:
        page.close()
    for f in failures:
        print("FAIL:", f)
    print("page test:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
