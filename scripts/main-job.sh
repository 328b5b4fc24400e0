#!/usr/bin/env bash
# The main job: builds the plug-in library natively and has the stand-in map
# host drive it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target CartovelOmbrels2 maphost
build/native/hosts/maphost check-empty build/native/raster/CartovelOmbrels2.so
