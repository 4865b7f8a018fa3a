#!/usr/bin/env bash
# Generates large download files and measures opening, line access, decoding,
# search, export and memory against the tools a user would compare with.
#   bench/run_bench.sh [SIZE_MIB]        (default 1024)
# Needs: srecord (srec_cat) for the decoding comparison; installs it if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure_packages.sh
ensure_packages "${ZEM_BUILD_PACKAGES[@]}" srecord time bc
size_mib=${1:-1024}
work=${BENCH_DIR:-/tmp/zem_bench}
mkdir -p "$work"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target zem_dump zem_gen line_access_bench search_bench check_bench >/dev/null

big="$work/big_${size_mib}m.mot"
small="$work/small_10m.mot"
[ -f "$big" ] || build/tools/zem_gen --format srec --size $((size_mib * 1024 * 1024)) "$big"
[ -f "$small" ] || build/tools/zem_gen --format srec --size $((10 * 1024 * 1024)) "$small"
cat "$big" > /dev/null   # warm cache

# Best of N wall-clock seconds of a command (output discarded).
best() {
    local n=$1; shift
    local best=""
    for _ in $(seq "$n"); do
        local t0 t1 t
        t0=$(date +%s.%N)
        "$@" > /dev/null
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    printf '%.3f' "$best"
}

echo "file: $big ($(stat -c %s "$big") bytes, $(wc -l < "$big") lines)"
wc=$(best 3 wc -l "$big")
info=$(best 3 build/tools/zem_dump --info "$big")
echo "open:   wc -l ${wc}s, zem_dump --info ${info}s, ratio $(echo "$info / $wc" | bc -l | cut -c1-5)"

build/bench/line_access_bench "$big" 2000 | sed 's/^/access: /'

dump=$(best 1 build/tools/zem_dump "$big")
t0=$(date +%s.%N); srec_cat "$big" -o - -hex_dump > /dev/null; t1=$(date +%s.%N)
srec=$(echo "$t1 - $t0" | bc -l)
echo "decode: zem_dump ${dump}s, srec_cat -hex_dump $(printf '%.3f' "$srec")s, speed-up $(echo "$srec / $dump" | bc -l | cut -c1-5)x"

grep=$(best 3 grep -c "no such text" "$big")
echo "search: grep -c ${grep}s"
build/bench/search_bench "$big" "$work/out.txt" | sed 's/^/        /'
rm -f "$work/out.txt"

for f in "$big" "$small"; do
    rss=$(/usr/bin/time -f %M build/tools/zem_dump --info "$f" 2>&1 >/dev/null | tail -1)
    echo "memory: zem_dump --info $(basename "$f"): peak RSS ${rss} KiB"
done

# The record check and the address map. zem_dump --check and --map open the
# file first, as a script gets them; check_bench times the pass alone, as the
# window's command runs it on a file already open.
wc=$(best 3 wc -l "$big")
chk=$(best 3 build/tools/zem_dump --check "$big")
map=$(best 3 build/tools/zem_dump --map "$big")
echo "check:  wc -l ${wc}s, zem_dump --check ${chk}s (ratio $(echo "$chk / $wc" | bc -l | cut -c1-5)), --map ${map}s (ratio $(echo "$map / $wc" | bc -l | cut -c1-5))"
build/bench/check_bench "$big" | sed 's/^/        /'
for f in "$big" "$small"; do
    for mode in --info --check --map; do
        rss=$(/usr/bin/time -f %M build/tools/zem_dump $mode "$f" 2>&1 >/dev/null | tail -1)
        echo "memory: zem_dump $mode $(basename "$f"): peak RSS ${rss} KiB"
    done
done
