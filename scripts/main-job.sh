#!/usr/bin/env bash
# The main job: builds the plug-in library natively and has the stand-in map
# host drive it: the answers of an empty object, then a sample image written
# by our own KV2 writer, one by our own KV3 writer and its grey mosaic (a KV3
# tile and an embedded KV2 tile), opened, rendered at full resolution and
# magnified, and the bitmaps checked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target CartovelOmbrels2 maphost kv2sample kv3sample
out=build/native/main-job
mkdir -p "$out"
library=build/native/raster/CartovelOmbrels2.so
build/native/hosts/maphost check-empty "$library"
build/native/tests/kv2sample write "$out/sample.kv2" rgb
for level in 0 1; do
  build/native/hosts/maphost render "$library" "$out/sample.kv2" 128 96 256 192 "$level" "$out/sample-$level.bmp"
  build/native/tests/kv2sample check "$out/sample-$level.bmp" rgb 256 192 "$level"
done
build/native/tests/kv3sample write "$out/sample.kv3" rgb
for level in 0 1; do
  build/native/hosts/maphost render "$library" "$out/sample.kv3" 128 96 256 192 "$level" "$out/sample-kv3-$level.bmp"
  build/native/tests/kv3sample check "$out/sample-kv3-$level.bmp" rgb 256 192 "$level"
done
build/native/tests/kv3sample write "$out/sample-mosaic.kv3" mosaic
for level in 0 1; do
  build/native/hosts/maphost render "$library" "$out/sample-mosaic.kv3" 128 96 256 192 "$level" "$out/sample-mosaic-$level.bmp"
  build/native/tests/kv3sample check "$out/sample-mosaic-$level.bmp" mosaic 256 192 "$level"
done
