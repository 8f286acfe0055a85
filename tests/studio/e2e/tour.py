"""Screenshots of the studio with a production part loaded, as a person would walk through it:
usage: tour.py URL OUT_DIR [FRAME [LINE]]. Selects the scene playing at FRAME (by its bar), seeks there
by a click on the ruler, selects the record on LINE (its curves show under the song), and shoots the
page with each of the lower tabs open."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

url, out = sys.argv[1], sys.argv[2]
frame = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
line = int(sys.argv[4]) if len(sys.argv) > 4 else 0
os.makedirs(out, exist_ok=True)
b = Browser(1600, 1000)
try:
    b.navigate(url)
    b.wait_for("document.getElementById('preview').dataset.count && document.querySelectorAll('.scenebar').length",
               120, "the first frame")
    label = b.eval(f"studio.model.calls.find(c => c.start <= {frame} && {frame} <= c.start + c.length).label")
    r = b.eval(f"(() => {{ const r = document.querySelector(\".scenebar[data-label='{label}']\").getBoundingClientRect();"
               " return {x: r.x, y: r.y, w: r.width, h: r.height}; })()")
    b.click(r["x"] + r["w"] / 2, r["y"] + r["h"] / 2)
    x = b.eval(f"document.getElementById('lanes').getBoundingClientRect().left + {frame + 0.5} * studio.timeline.scale")
    y = b.eval("document.querySelector('.ruler').getBoundingClientRect().y + 8")
    n = b.eval("+document.getElementById('preview').dataset.count")
    b.click(x, y)
    b.wait_for(f"document.getElementById('preview').dataset.still === '1' && +document.getElementById('preview').dataset.count > {n}",
               120, "the still frame")
    if line:
        b.eval(f"(() => {{ const r = studio.model.records.find(r => r.line === {line});"
               " const h = document.querySelector(`.record[data-record='${r.i}'] header`);"
               " h.scrollIntoView({block: 'center'}); })()")
        r = b.eval(f"(() => {{ const r = studio.model.records.find(r => r.line === {line});"
                   " const e = document.querySelector(`.record[data-record='${r.i}'] header`).getBoundingClientRect();"
                   " return {x: e.x, y: e.y, w: e.width, h: e.height}; })()")
        b.click(r["x"] + 20, r["y"] + r["h"] / 2)
        try:
            b.wait_for("!document.querySelector('.curves').hidden", 5, "the curves")
        except TimeoutError:
            print("no modulator moves the record on line", line)
    time.sleep(0.5)
    b.screenshot(os.path.join(out, "studio_errors.png"))
    for tab in ("profile", "slots"):
        b.eval(f"document.querySelector('[data-tab={tab}]').click()")
        time.sleep(2.0)
        b.screenshot(os.path.join(out, f"studio_{tab}.png"))
finally:
    b.close()
