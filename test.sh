#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: ./test.sh
#   1. one clang tree with AddressSanitizer and UndefinedBehaviorSanitizer:
#      the tests without a window and the window tests, then the fuzzers,
#      each run briefly (scripts/fuzz_long.sh runs them long)
#   2. the normal build, as run.sh makes it: the tests without a window again
#      (their vector paths as g++ optimizes them), the real program on X
#      servers of their own (Xvfb), and any test the sanitizers kept from
#      running (an address-space limit cannot be set under them)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure_packages.sh
ensure_packages "${ZEM_BUILD_PACKAGES[@]}" "${ZEM_X11_TEST_PACKAGES[@]}" poppler-utils clang libclang-rt-14-dev lld
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
# The sanitized tests wait on children and timers more than they compute, so
# twice as many of them run at once as there are processors; the normal tree's
# X server tests look at timing that a crowded machine would blur.
test_jobs=$((jobs * 2))

# Each step says how many seconds from the start it begins at, so that a slow one shows.
step() { echo "== $1 ($SECONDS s)"; }

step "sanitizers and fuzzers: build"
# Each test program runs as slices of its tests, one process a slice: a
# sanitized program takes longer to start than most of its tests run.
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEM_FUZZ=ON -DZEM_X11_TESTS=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DZEM_TEST_SHARDS=8
cmake --build build-fuzz -j"$jobs"
step "sanitizers: tests"
# Qt and fontconfig keep caches alive until exit; leaks are not what this run looks for.
rm -rf build-fuzz/gtest-results
# A slice runs many tests; when one fails, the last lines of the log name it.
failed_in_slices() {
    awk '/<testcase /{ match($0, / name="[^"]*"/); n = substr($0, RSTART + 7, RLENGTH - 8);
                       match($0, / classname="[^"]*"/); c = substr($0, RSTART + 12, RLENGTH - 13) }
         /<failure /{ print "  " c "." n }' build-fuzz/gtest-results/*.xml 2>/dev/null | sort -u
}
if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-fuzz --output-on-failure -j"$test_jobs"; then
    failed=$(failed_in_slices)
    echo "test.sh: under the sanitizers these failed:" >&2
    if [ -n "$failed" ]; then
        echo "$failed" >&2
    else
        echo "  no test reported a failure: a slice crashed or timed out (ctest's list above names it)" >&2
    fi
    exit 1
fi
step "fuzzers"
# All five at once for 50 s: on two processors each gets the processor time
# 20 s alone would give it, and no processor waits for the last one.
FUZZ_JOBS=5 scripts/fuzz_long.sh 50

step "normal build"
# No debug information in this tree: it costs build time and the tests do not need it.
# The window tests ran under the sanitizers, so this tree builds of them only
# the program of the panes' limits.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZEM_GUI_TESTS=OFF
cmake --build build -j"$jobs"
step "normal tests"
ctest --test-dir build --output-on-failure -j"$jobs" -LE gui
# The window tests the sanitizers skipped run here; one this tree does not
# have fails the run rather than going untested.
skipped=$(sed -n '/result="skipped"/s/.* name="\([^"]*\)".* classname="\([^"]*\)".*/\2.\1/p' \
    build-fuzz/gtest-results/*.xml)
for name in $skipped; do
    pattern=$(printf '%s' "$name" | sed 's/[][\\.^$*+?(){}|/]/\\&/g')
    if ! ctest --test-dir build -N -R "^$pattern\$" | grep -q '^Total Tests: 1$'; then
        echo "test.sh: $name was skipped under the sanitizers and is not in the normal tree" >&2
        exit 1
    fi
done
if [ -n "$skipped" ]; then
    names=$(printf '%s\n' "$skipped" | sed 's/[][\\.^$*+?(){}|/]/\\&/g' | paste -sd'|')
    ctest --test-dir build --output-on-failure -j"$jobs" -L gui -R "^($names)\$"
fi
step "all passed"
