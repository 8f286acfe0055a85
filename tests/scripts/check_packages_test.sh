#!/usr/bin/env bash
# check-packages names a file whose package the setup list lacks, and accepts the same trace with the
# real list. The trace is a two-line excerpt of a real configure: CMake looking up the program that
# glslang's package configuration names, and reading the C library's header.
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/trace.log" <<'LOG'
1234 access("/usr/bin/glslangValidator", R_OK) = 0
1234 openat(AT_FDCWD, "/usr/include/stdio.h", O_RDONLY|O_NOCTTY) = 3
1235 openat(AT_FDCWD, "/usr/include/no-such-header.h", O_RDONLY) = -1 ENOENT (No such file or directory)
LOG
fail() { echo "FAIL: $*"; exit 1; }

out=$("$root/scripts/check-packages" --setup "$root/scripts/setup" "$work/trace.log") \
    || fail "the real setup list was refused: $out"

grep -v -w glslang-tools "$root/scripts/setup" > "$work/setup"
if out=$("$root/scripts/check-packages" --setup "$work/setup" "$work/trace.log"); then
    fail "a list without glslang-tools passed: $out"
fi
echo "$out" | grep -q '/usr/bin/glslangValidator: from package glslang-tools' \
    || fail "the report does not name glslangValidator and its package: $out"
echo "$out" | grep -q 'stdio.h' && fail "a file of an installed dependency was reported: $out"
echo "ok: $out"
