#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure_packages.sh
ensure_packages "${ZEM_BUILD_PACKAGES[@]}" poppler-utils
export QT_QPA_PLATFORM=offscreen
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
