#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer: ./run.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure_packages.sh
ensure_packages "${ZEM_BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ -x build/app/zem_view ]; then
    exec build/app/zem_view "$@"
fi
# Until the window exists, show the decoded listing.
exec build/tools/zem_dump "$@"
