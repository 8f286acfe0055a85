"""Screenshot of the studio page: python3 shot.py URL OUT.png [WIDTH HEIGHT]."""
import sys
import time

from cdp import Browser

url, out = sys.argv[1], sys.argv[2]
w, h = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (1600, 1000)
b = Browser(w, h)
try:
    b.navigate(url)
    b.wait_for("document.querySelector('#preview') && document.querySelector('#preview').dataset.count", 60,
               "the first frame")
    time.sleep(0.5)
    b.screenshot(out)
finally:
    b.close()
