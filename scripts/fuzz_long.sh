#!/usr/bin/env bash
# Runs each fuzzer for SECONDS (default 3600) from the seed corpus, keeping
# what it learns in fuzz-out/ (not committed), as many at once as there are
# processors. Needs the build-fuzz tree that test.sh configures. Prints the
# executions each run made; fails on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
# FUZZ_JOBS: how many run at once (default: as many as there are processors).
jobs=${FUZZ_JOBS:-$(nproc)}
targets=(decoder open search check elf)
mkdir -p fuzz-out/artifacts

run() {
    local target=$1 corpus=fuzz-out/corpus/$1
    mkdir -p "$corpus"
    # The timeout is wall time: at a low priority on a busy machine a run of a
    # few milliseconds can wait ten seconds for the processor, so a hang is
    # called only after two minutes.
    build-fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=fuzz-out/artifacts/ -max_len=8192 -timeout=120 -rss_limit_mb=2048 \
        "$corpus" tests/fuzz/corpus/$target >"fuzz-out/$target.log" 2>&1 \
        && echo 0 >"fuzz-out/$target.status" || echo 1 >"fuzz-out/$target.status"
}

for target in "${targets[@]}"; do
    rm -f "fuzz-out/$target.status"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n
    done
    run "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
    log=fuzz-out/$target.log
    if [ "$(cat "fuzz-out/$target.status" 2>/dev/null)" != 0 ]; then
        echo "fuzz_$target: FOUND A PROBLEM, see $log"
        tail -40 "$log"
        status=1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$target: $runs executions in ${seconds}s"
done
exit $status
