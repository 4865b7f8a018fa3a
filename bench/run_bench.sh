#!/usr/bin/env bash
# Generates large download files and measures opening, line access, decoding,
# search, export and memory against the tools a user would compare with.
#   bench/run_bench.sh [SIZE_MIB]        (default 1024)
#   BENCH_ROUNDS=N      rounds of the whole-process table (default 9)
#   BENCH_NO_BUILD=1    use the programs already built in build/ as they are
# Needs: srecord (srec_cat) for the decoding comparison; installs it if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure_packages.sh
ensure_packages "${ZEM_BUILD_PACKAGES[@]}" srecord time bc
size_mib=${1:-1024}
work=${BENCH_DIR:-/tmp/zem_bench}
mkdir -p "$work"
if [ -z "${BENCH_NO_BUILD:-}" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" --target zem_dump zem_gen line_access_bench search_bench check_bench >/dev/null
fi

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

# Wall-clock seconds of one run of a command, output discarded.
once() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null || true
    t1=$(date +%s%N)
    echo "scale=4; ($t1 - $t0) / 1000000000" | bc -l
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One row of the table: the peer and zem_dump run as whole processes, one
# right after the other, BENCH_ROUNDS times; the medians of both and the
# median of the rounds' ratios. "--" separates the peer's command from ours.
alternate() {
    local name=$1; shift
    local peer=() ours=()
    while [ "$1" != "--" ]; do peer+=("$1"); shift; done
    shift
    ours=("$@")
    local rounds=${BENCH_ROUNDS:-9} tp to peers="" ourss="" ratios=""
    for _ in $(seq "$rounds"); do
        tp=$(once "${peer[@]}")
        to=$(once "${ours[@]}")
        peers+="$tp"$'\n'; ourss+="$to"$'\n'
        ratios+="$(echo "scale=4; $to / $tp" | bc -l)"$'\n'
    done
    printf '| %s | %.3f s | %s %.3f s | %.2f |\n' "$name" "$(printf '%s' "$ourss" | median)" "${peer[0]}" \
        "$(printf '%s' "$peers" | median)" "$(printf '%s' "$ratios" | median)"
}

echo "file: $big ($(stat -c %s "$big") bytes, $(wc -l < "$big") lines)"
echo "whole processes, each round the peer then zem_dump, median of ${BENCH_ROUNDS:-9} rounds; load now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| pass | zem_dump | peer | ratio (median of rounds) |"
echo "|---|---|---|---|"
alternate "open (--info)" wc -l "$big" -- build/tools/zem_dump --info "$big"
alternate "--check" wc -l "$big" -- build/tools/zem_dump --check "$big"
# Go to the last data record (the line before the end record, an S3
# record: its address is the 8 digits after "S3" and the count), which
# reads the whole file.
last=$(tail -n 2 "$big" | head -n 1 | cut -c5-12)
alternate "--goto $last (the last record)" wc -l "$big" -- build/tools/zem_dump --goto "$last" "$big"
alternate "--find, left pane, not present" grep -c "no such text" "$big" -- \
    build/tools/zem_dump --find "no such text" --pane left "$big"
alternate "listing to /dev/null" wc -l "$big" -- build/tools/zem_dump "$big"
alternate "--find, right pane, not present" wc -l "$big" -- \
    build/tools/zem_dump --find "no such text" --pane right "$big"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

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

# The address map as a script gets it; check_bench times the check pass
# alone, as the window's command runs it on a file already open.
alternate "--map" wc -l "$big" -- build/tools/zem_dump --map "$big"
alternate "--crc all --fill FF" wc -l "$big" -- build/tools/zem_dump --crc all --fill FF "$big"
alternate "--crc all --fill FF --algorithm SUM16" wc -l "$big" -- \
    build/tools/zem_dump --crc all --fill FF --algorithm SUM16 "$big"
build/bench/check_bench "$big" | sed 's/^/        /'
for f in "$big" "$small"; do
    for mode in --info --check --map; do
        rss=$(/usr/bin/time -f %M build/tools/zem_dump $mode "$f" 2>&1 >/dev/null | tail -1)
        echo "memory: zem_dump $mode $(basename "$f"): peak RSS ${rss} KiB"
    done
done
