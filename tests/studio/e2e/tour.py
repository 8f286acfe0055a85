"""Screenshots of the studio with a production part loaded, as a person would walk through it:
usage: tour.py URL OUT_DIR [FRAME]. Selects the scene playing at FRAME (by its bar), seeks there by a
click on the ruler, and shoots the page with each of the lower tabs open."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

url, out = sys.argv[1], sys.argv[2]
frame = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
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
    time.sleep(0.5)
    b.screenshot(os.path.join(out, "studio_errors.png"))
    for tab in ("profile", "slots"):
        b.eval(f"document.querySelector('[data-tab={tab}]').click()")
        time.sleep(2.0)
        b.screenshot(os.path.join(out, f"studio_{tab}.png"))
finally:
    b.close()
