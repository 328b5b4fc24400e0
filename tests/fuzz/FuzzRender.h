// Renders the scene the control prefix chooses from a reader, as the
// navigator would; openAndRender first opens a KV2 file from memory with the
// prefix's reader mode. Every failure passes out as the QXUtilException the
// library threw.
#pragma once

#include "raster/framework/scene/QXRect.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv2/QXKV2RenderStage.h"
#include "raster/kv3/QXKV3RenderStage.h"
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

// The most pixels a whole-extent scene's buffer holds, and the working-memory
// budget its render stage gets: small enough for quick runs, and scenes far
// wider than a budget's strip, so that renders go through the stage's pieces.
inline constexpr int64_t kWholeExtentPixels = int64_t{1} << 18;
inline constexpr uint64_t kWholeExtentBudget = uint64_t{2} << 20;

inline void renderChosenScene(QXImageReader& reader, const Controls& controls) {
  const int64_t width = reader.width(), height = reader.height();
  if (width <= 0 || height <= 0) return;
  (void)reader.numBands();
  const int32_t level = controls.levelWithin(reader.numLevels());
  // The scene may run past the image's right and bottom edges: the buffer's
  // fill covers that part.
  const int64_t x0 = std::min<int64_t>(sideAt(width, level) * controls.x / 256, INT32_MAX - 64);
  const int64_t y0 = std::min<int64_t>(sideAt(height, level) * controls.y / 256, INT32_MAX - 64);
  QXRect scene{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
               static_cast<int32_t>(x0 + controls.sceneWidth() - 1),
               static_cast<int32_t>(y0 + controls.sceneHeight() - 1)};
  if (controls.wholeExtent()) {
    // All the columns (up to the buffer's pixels) and as many rows as fit.
    const int64_t w = std::min(sideAt(width, level), std::min<int64_t>(kWholeExtentPixels, INT32_MAX));
    const int64_t h = std::clamp<int64_t>(kWholeExtentPixels / w, 1, sideAt(height, level));
    scene = QXRect{0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1)};
  }
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  if (!stage) return;
  if (controls.wholeExtent()) {
    if (auto* kv2 = dynamic_cast<QXKV2RenderStage*>(stage.get())) kv2->setWorkingBudget(kWholeExtentBudget);
    if (auto* kv3 = dynamic_cast<QXKV3RenderStage*>(stage.get())) kv3->setWorkingBudget(kWholeExtentBudget);
  }
  kv2test::RenderTarget target;
  target.colorSpace = controls.colorSpace();
  target.dataType = controls.dataType();
  target.bitsPerSample = target.dataType == 1 ? 16 : 8;
  target.stripRows = controls.rows();
  static const uint8_t kFill[4] = {1, 2, 3, 4};
  if (controls.target & 16) target.fill = kFill;
  (void)kv2test::renderScene(*stage, scene, level, target);
}

inline void openAndRender(const Controls& controls, std::vector<uint8_t> file) {
  kv2test::TestStream stream(std::move(file));
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, controls.readerMode());
  renderChosenScene(reader, controls);
}

}  // namespace fuzzing
