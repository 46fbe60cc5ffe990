#!/usr/bin/env bash
# Configures and builds everything (host tools, simulator, tests, the cross-built loader)
# into build/ (or $BUILD_DIR), after installing whatever packages are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
