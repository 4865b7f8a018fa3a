#!/usr/bin/env bash
# zem_dump --diff of two large S-record files that differ in one data byte
# (its record's checksum made right), and of the same image in Intel HEX:
# wall time and peak memory. Also --map of the first file, whose CRC-32s add
# to the check's work.
#   bench/diff_bench.sh [SIZE_MIB]        (default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
work=${BENCH_DIR:-/tmp/zem_bench}
mkdir -p "$work"
build=${BUILD_DIR:-build}
[ -x "$build/tools/zem_dump" ] && [ -x "$build/tools/zem_gen" ] || {
    echo "build zem_dump and zem_gen first (ninja -C $build zem_dump zem_gen)" >&2
    exit 2
}

a="$work/diff_a_${size_mib}m.mot"
b="$work/diff_b_${size_mib}m.mot"
[ -f "$a" ] || "$build/tools/zem_gen" --format srec --size $((size_mib * 1024 * 1024)) "$a"
if [ ! -f "$b" ]; then
    cp "$a" "$b"
    # One data byte in the middle of the file changed, its checksum made right.
    python3 - "$b" <<'PY'
import os, sys
path = sys.argv[1]
size = os.path.getsize(path)
with open(path, 'r+b') as f:
    f.seek(size // 2)
    f.readline()
    at = f.tell()
    line = f.readline().rstrip(b'\r\n')
    assert line[:2] == b'S3'
    data = bytearray(bytes.fromhex(line[2:].decode()))
    data[5] ^= 0x5A                     # the first data byte after count and address
    data[-1] = (~sum(data[:-1])) & 0xFF
    f.seek(at)
    f.write(b'S3' + data.hex().upper().encode())
    print('changed the line at offset', at)
PY
fi
cat "$a" "$b" > /dev/null   # warm cache

measure() {
    local label=$1; shift
    local log="$work/time.log"
    /usr/bin/time -v "$@" > "$work/out.txt" 2> "$log" || true
    local wall rss
    wall=$(grep "Elapsed (wall clock)" "$log" | awk '{print $NF}')
    rss=$(grep "Maximum resident set size" "$log" | awk '{print $NF}')
    echo "$label: wall $wall, peak $(echo "scale=1; $rss / 1024" | bc) MiB, $(wc -l < "$work/out.txt") lines out"
}

echo "files: $(stat -c %s "$a") and $(stat -c %s "$b") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "--diff A B (one byte)" "$build/tools/zem_dump" --diff "$a" "$b"
head -3 "$work/out.txt"
measure "--diff A A (same)" "$build/tools/zem_dump" --diff "$a" "$a"
measure "--map A (with CRC-32s)" "$build/tools/zem_dump" --map "$a"
tail -2 "$work/out.txt"
measure "--check A" "$build/tools/zem_dump" --check "$a"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
