#!/usr/bin/env bash
# The production's web page (scripts/build web) in headless Chromium on SwiftShader, offline, from a
# server on 127.0.0.1. In test mode (?frame=N&part=P) the page's canvas must equal the native
# `opdemo render` of that frame (PSNR >= 35 dB: the browser rasterises with a software renderer of
# its own), the page must say it is ready, and the console must stay silent. Then the page is used
# as a person would (tests/scripts/cdp_page.py): Start, music, a moving picture, Escape.
# Usage: web_page_test.sh SOURCE_DIR OPDEMO_EXE
set -euo pipefail
root=$1
opdemo=$2
site="$root/build/web/site"
page="$root/build/web/page"
if [ ! -s "$site/opdemo.wasm" ]; then
    echo "no web page in $site: scripts/build web makes it (scripts/test does)"
    exit 77
fi
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A free port on 127.0.0.1, then the server.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" \
        2>/dev/null && break
    sleep 0.1
done

status=0
# One test-mode frame of the page served on port $1 (part $2, frame $3) against `opdemo render` with
# the arguments after it.
check_frame() {
    local port=$1 part=$2 frame=$3 label=$4
    shift 4
    local url="http://127.0.0.1:$port/index.html?frame=$frame&part=$part"
    python3 "$root/tests/scripts/cdp_page.py" --frame "$url" "$work/page.png" "$work/dom.html" >"$work/frame.log" 2>&1 || true
    rm -rf "$work/native"
    "$opdemo" render "$@" --frames "$frame:$frame" --out "$work/native" >/dev/null 2>&1
    local native="$work/native/$(printf 'frame_%06d.png' "$frame")"
    local psnr
    psnr=$(compare -metric PSNR "$native" "$work/page.png" null: 2>&1 || true)
    local ready=no
    grep -qx 'ready: yes' "$work/frame.log" && ready=yes
    # The page's errors, warnings and exceptions (the driver's performance notes left out).
    local console
    console=$(grep -v -x -e 'ready: yes' -e 'ready: no' "$work/frame.log" || true)
    echo "$label part $part frame $frame: PSNR $psnr dB against opdemo render, ready: $ready"
    cp "$work/page.png" "$root/build/web/test-$label-part${part}-frame${frame}.png"
    if ! python3 -c "import sys; v=sys.argv[1]; sys.exit(0 if v=='inf' or float(v) >= 35 else 1)" "$psnr"; then
        echo "  the page's picture differs from the native one (build/web/test-$label-part${part}-frame${frame}.png)"
        status=1
    fi
    if [ "$ready" != yes ]; then
        echo "  the page did not set opdemoFrameReady"
        status=1
    fi
    if [ -n "$console" ]; then
        echo "  the console was not silent:"
        echo "$console" | sed 's/^/    /'
        status=1
    fi
}

# The production's page: frames of both parts (8000: the outro reads the depth buffer as an image).
# The frames avoid the scenes whose ground is made by NoiseFill (the garden's lawn, the landscape):
# its hashed noise comes out as another pattern of blobs on the browser's rasteriser (24-34 dB
# there, every other part of those pictures the same), so they would measure the noise, not the page.
# They also avoid the tunnel (part two, 463-1380): its picture is a feedback trail, which `render`
# runs from the scene's start while the page's test mode runs the preparation and the frame before N.
for case in 1:300 1:1600 1:6200 1:8000 2:200 2:3200 2:6000; do
    check_frame "$port" "${case%%:*}" "${case##*:}" production --part "${case%%:*}" --assets "$root"
done

# Pages written by `opdemo export-web` for other projects: meshes baked, images decoded, waves
# converted and programs translated to GLSL ES on the host, all in the page's data file
# (page_files: an RLE BMP, a DDS, a PFM and a wave that is not canonical).
for fixture in mesh/fixture/meshes shaders/fixture/shaded gles/fixture/page_files; do
    name=$(basename "$fixture")
    dir="$work/export-$name"
    "$opdemo" export-web "$root/tests/$fixture.proj" --assets "$root/tests/$(dirname "$fixture")" \
        --page "$page" -o "$dir" >/dev/null 2>&1 || { echo "export-web of $fixture failed"; status=1; continue; }
    eport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 -m http.server "$eport" --bind 127.0.0.1 --directory "$dir" >/dev/null 2>&1 &
    eserver=$!
    for _ in $(seq 50); do
        python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$eport/index.html')" \
            2>/dev/null && break
        sleep 0.1
    done
    check_frame "$eport" 1 0 "$name" --project "$root/tests/$fixture.proj" --assets "$root/tests/$(dirname "$fixture")"
    if [ "$name" = page_files ]; then
        # The working sample the page's LoadWave made from the converted wave, against the one
        # `opdemo sound` makes from the file: length and CRC-32 of the samples.
        page_sample=$(sed -n 's/.*data-sample="\([^"]*\)".*/\1/p' "$work/dom.html" | head -1)
        "$opdemo" sound "$root/tests/$fixture.proj" --assets "$root/tests/$(dirname "$fixture")" \
            -o "$work/sample.wav" >/dev/null 2>&1
        native_sample=$(python3 -c 'import sys, zlib; d = open(sys.argv[1], "rb").read()[44:]; print(len(d) // 2, "%08x" % zlib.crc32(d))' "$work/sample.wav")
        echo "$name working sample: page $page_sample, opdemo sound $native_sample"
        if [ -z "$page_sample" ] || [ "$page_sample" != "$native_sample" ]; then
            echo "  the page's working sample differs from the native one"
            status=1
        fi
    fi
    kill "$eserver" 2>/dev/null || true
done

# As a person uses it: Start, the music runs, the picture moves, Escape ends it, a silent console.
if ! python3 "$root/tests/scripts/cdp_page.py" "http://127.0.0.1:$port/index.html" "$root/build/web/test-play"; then
    echo "  the page does not play as it should (screenshots in build/web/test-play)"
    status=1
fi
exit $status
