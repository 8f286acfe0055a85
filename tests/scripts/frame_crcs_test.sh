#!/usr/bin/env bash
# The production's pictures are the same on every run and in every chunking: the CRC-32 of every
# 60th frame of part PART, rendered in one go and as 3 chunks in 3 processes (--jobs 3), must equal
# each other and the list kept in tests/render_crcs (scripts/update-frame-crcs rewrites the list when
# a change is meant to alter pictures).
#   frame_crcs_test.sh OPDEMO SOURCE_DIR PART
set -u
exe=$1
root=$2
part=$3
declare -A last=([1]=8584 [2]=6866)
list="$root/tests/render_crcs/part$part.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$list" ] || fail "$list is missing (scripts/update-frame-crcs writes it)"
cd "$root"
# The desktop image is the stand-in one, as on a machine without a display.
unset DISPLAY WAYLAND_DISPLAY
"$exe" render --part "$part" --frames "0:${last[$part]}" --every 60 --sparse --crc "$work/whole.txt" --quiet \
    >"$work/whole.log" 2>&1 || fail "the render in one go failed: $(tail -5 "$work/whole.log")"
"$exe" render --part "$part" --frames "0:${last[$part]}" --every 60 --sparse --crc "$work/chunks.txt" --jobs 3 \
    >"$work/chunks.log" 2>&1 || fail "the render in 3 chunks failed: $(tail -5 "$work/chunks.log")"
if ! diff -q "$work/whole.txt" "$work/chunks.txt" >/dev/null; then
    diff "$work/whole.txt" "$work/chunks.txt" | head -10
    fail "part $part: the 3 chunks differ from the render in one go (whole <, chunks >)"
fi
if ! diff -q "$list" "$work/whole.txt" >/dev/null; then
    diff "$list" "$work/whole.txt" | head -10
    fail "part $part: the pictures differ from $list (kept <, now >); if the change is meant to alter" \
        "pictures, run scripts/update-frame-crcs"
fi
echo "part $part: $(wc -l <"$list") pictures, whole and in 3 chunks, as kept"
