// Small writer-made KV2 images and helpers shared by the decoder's tests.
#pragma once

#include "raster/framework/base/QXUtilException.h"
#include "tests/support/kv2/KV2Writer.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace kv2test {

// The code of the QXUtilException the call throws, 0 when it throws none.
inline int32_t codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}

// Random indices, mostly small with zero runs and a few large values.
inline std::vector<int32_t> randomIndices(std::mt19937& rng, size_t count) {
  std::vector<int32_t> v(count);
  std::uniform_int_distribution<int> pick(0, 99);
  for (int32_t& x : v) {
    const int p = pick(rng);
    x = p < 55 ? 0 : p < 85 ? p - 70 : p < 95 ? (p - 90) * 37 : (p - 97) * 5000;
  }
  return v;
}

// Blocks of bw x bh cut into code-blocks of cw x ch.
inline TileOptions tiling(uint32_t bw, uint32_t bh, uint32_t cw, uint32_t ch, bool brick = false) {
  TileOptions t;
  t.blockWidth = bw;
  t.blockHeight = bh;
  t.codeBlockWidth = cw;
  t.codeBlockHeight = ch;
  t.brick = brick;
  return t;
}

// An image whose subbands are cut into blocks of the given size, each band
// coded with the given code-block size; planes[s][b] keeps the indices.
struct TestImage {
  ImageDesc desc;
  std::vector<std::vector<std::vector<int32_t>>> planes;  // [subband][band]
};

inline TestImage makeTestImage(uint32_t width, uint32_t height, uint32_t levels, uint32_t bands,
                               const TileOptions& tiles, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  TestImage image;
  image.desc = makeImage(width, height, levels, bands);
  image.planes.resize(image.desc.subbands.size());
  for (uint32_t s = 0; s < image.desc.subbands.size(); ++s) {
    const Extent e = subbandSize(width, height, levels, s);
    std::vector<const int32_t*> planes;
    std::vector<float> steps;
    for (uint32_t b = 0; b < bands; ++b) {
      image.planes[s].push_back(randomIndices(rng, size_t{e.width} * e.height));
      steps.push_back(0.5f + static_cast<float>(s + b));
    }
    for (uint32_t b = 0; b < bands; ++b) planes.push_back(image.planes[s][b].data());
    image.desc.subbands[s] = tileSubband(e.width, e.height, planes, steps, tiles);
    image.desc.subbands[s].ditherColumn = static_cast<uint8_t>(s * 3);
    image.desc.subbands[s].ditherRow = static_cast<uint8_t>(s * 5 + 1);
  }
  return image;
}

}  // namespace kv2test
