// A KV2 file opened alone by its own reader and rendered by its own render
// stage into a buffer of an embedded tile's strip layout (grey, RGB or CMYK
// by band count): what the file shows as a tile of a mosaic.
#pragma once

#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kv3test {

// The scene at the level; with wholeImage the scene is the whole image at
// the level, its size written to width and height.
inline std::vector<uint8_t> renderKV2Alone(const std::vector<uint8_t>& kv2, QXRect scene, int32_t level,
                                           int32_t dataType = kQXDataUInt8, int32_t bits = 8, bool wholeImage = false,
                                           int32_t* width = nullptr, int32_t* height = nullptr) {
  kv2test::TestStream stream(kv2);
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, 0);
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  if (wholeImage) {
    const int32_t w = level <= 0 ? reader.width() << -level : ((reader.width() - 1) >> level) + 1;
    const int32_t h = level <= 0 ? reader.height() << -level : ((reader.height() - 1) >> level) + 1;
    scene = QXRect{0, 0, w - 1, h - 1};
    if (width) *width = w;
    if (height) *height = h;
  }
  kv2test::RenderTarget target;
  target.colorSpace = reader.numBands() == 1 ? kQXColorGray : reader.numBands() == 4 ? kQXColorCMYK : kQXColorRGB;
  target.dataType = dataType;
  target.bitsPerSample = bits;
  return kv2test::renderScene(*stage, scene, level, target);
}

}  // namespace kv3test
