#!/usr/bin/env bash
# zem_dump --diff side by side with srec_cmp (Debian package srecord) and
# with `wc -l`, in one run, wall time and peak memory of each:
#   1. two files of 2,000,000 one-byte S3 records, each in its own shuffled
#      order, one data byte apart (records scattered: the hard case for a
#      comparison that does not hold the images);
#   2. two files of SIZE_MIB MiB (default 1024) one data byte apart, against
#      `wc -l` over both.
#   bench/diff_peer_bench.sh [SIZE_MIB]
# Files go to $BENCH_DIR (default /work/bench-data) and are kept there.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
work=${BENCH_DIR:-/work/bench-data}
mkdir -p "$work"
build=${BUILD_DIR:-build}
[ -x "$build/tools/zem_dump" ] && [ -x "$build/tools/zem_gen" ] || {
    echo "build zem_dump and zem_gen first (ninja -C $build zem_dump zem_gen)" >&2
    exit 2
}

sa="$work/shuffled_2m_a.mot"
sb="$work/shuffled_2m_b.mot"
if [ ! -f "$sa" ] || [ ! -f "$sb" ]; then
    python3 - "$sa" "$sb" <<'PY'
import random, sys
n = 2000000
data = bytes(random.Random(1).randrange(256) for _ in range(n))
def write(path, seed, changed):
    order = list(range(n))
    random.Random(seed).shuffle(order)
    with open(path, 'w') as f:
        f.write("S0030000FC\n")
        for a in order:
            v = data[a] ^ (0x5A if a == changed else 0)
            b = [6, (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255, a & 255, v]
            f.write('S3' + ''.join('%02X' % x for x in b) + '%02X\n' % ((~sum(b)) & 255))
        f.write('S70500000000FA\n')
write(sys.argv[1], 2, -1)
write(sys.argv[2], 3, n // 2)
PY
fi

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
    data = bytearray(bytes.fromhex(line[2:].decode()))
    data[5] ^= 0x5A
    data[-1] = (~sum(data[:-1])) & 0xFF
    f.seek(at)
    f.write(line[:2] + data.hex().upper().encode())
PY
fi

measure() {
    local label=$1; shift
    local log="$work/time.log"
    /usr/bin/time -v "$@" > "$work/out.txt" 2> "$log" || true
    local wall rss
    wall=$(grep "Elapsed (wall clock)" "$log" | awk '{print $NF}')
    rss=$(grep "Maximum resident set size" "$log" | awk '{print $NF}')
    echo "$label: wall $wall, peak $(echo "scale=1; $rss / 1024" | bc) MiB, $(wc -l < "$work/out.txt") lines out"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$sa" "$sb" > /dev/null
echo "shuffled one-byte records: $(stat -c %s "$sa") and $(stat -c %s "$sb") bytes"
measure "  zem_dump --diff" "$build/tools/zem_dump" --diff "$sa" "$sb"
head -2 "$work/out.txt" | sed 's/^/    /'
if command -v srec_cmp > /dev/null; then
    measure "  srec_cmp" srec_cmp "$sa" "$sb"
else
    echo "  srec_cmp: not installed (apt-get install srecord)"
fi
cat "$a" "$b" > /dev/null
echo "${size_mib} MiB files one byte apart: $(stat -c %s "$a") and $(stat -c %s "$b") bytes"
measure "  zem_dump --diff" "$build/tools/zem_dump" --diff "$a" "$b"
measure "  wc -l both" wc -l "$a" "$b"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
