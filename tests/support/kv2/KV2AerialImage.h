// A synthetic aerial-like test image of our own, for benchmarks: smooth
// large-scale gradients, multi-octave value noise, polygonal fields with
// sharp edges, thin bright lines (roads) and fine grain. Every feature is
// placed in absolute pixel coordinates, so a smaller image is exactly the
// top-left corner of a larger one made with the same seed.
#pragma once

#include "tests/support/kv2/KV2Encoder.h"

#include <cstdint>

namespace kv2test {

// An 8-bit image of 1 (grey) or 3 (RGB) bands.
SourceImage aerialImage(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed = 1);

}  // namespace kv2test
