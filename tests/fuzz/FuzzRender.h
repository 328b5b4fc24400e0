// Opens a KV2 file from memory with the reader mode of the control prefix
// and renders the scene the prefix chooses, as the navigator would. Every
// failure passes out as the QXUtilException the library threw.
#pragma once

#include "raster/framework/scene/QXRect.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "tests/fuzz/FuzzControls.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzzing {

// Size of an image side at a level: reductions halve it (rounding up),
// magnifications double it.
inline int64_t sideAt(int64_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

inline void openAndRender(const Controls& controls, std::vector<uint8_t> file) {
  kv2test::TestStream stream(std::move(file));
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, controls.readerMode());
  const int64_t width = reader.width(), height = reader.height();
  if (width <= 0 || height <= 0) return;
  (void)reader.numBands();
  const int32_t level = controls.levelWithin(reader.numLevels());
  // The scene may run past the image's right and bottom edges: the buffer's
  // fill covers that part.
  const int64_t x0 = std::min<int64_t>(sideAt(width, level) * controls.x / 256, INT32_MAX - 64);
  const int64_t y0 = std::min<int64_t>(sideAt(height, level) * controls.y / 256, INT32_MAX - 64);
  const QXRect scene{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                     static_cast<int32_t>(x0 + controls.sceneWidth() - 1),
                     static_cast<int32_t>(y0 + controls.sceneHeight() - 1)};
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  kv2test::RenderTarget target;
  target.colorSpace = controls.colorSpace();
  target.dataType = controls.dataType();
  target.bitsPerSample = target.dataType == 1 ? 16 : 8;
  target.stripRows = controls.rows();
  static const uint8_t kFill[4] = {1, 2, 3, 4};
  if (controls.target & 16) target.fill = kFill;
  (void)kv2test::renderScene(*stage, scene, level, target);
}

}  // namespace fuzzing
