#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer: ./run.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure_packages.sh
ensure_packages "${ZEM_BUILD_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build -j"$(nproc)" --target zem_view zem_dump >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found (DISPLAY is not set). Start it in a desktop session, or use" >&2
    echo "build/tools/zem_dump FILE for the decoded listing on standard output." >&2
    exit 1
fi
exec build/app/zem_view "$@"
