/*
 * Runs one render of a stage into memory owned by the returned vector. The target sets up the
 * pixel properties and the buffer first, then the stage gets its level and scene, and the strips
 * arrive between beginRender and endRender.
 */
#include "tests/support/kv2/KV2Render.h"

#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/pixels/QXPixelValue.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/scene/QXSceneBuffer.h"

#include <cfloat>
#include <cstring>

namespace kv2test {

std::vector<uint8_t> renderScene(QXRenderStage& stage, const QXRect& scene, int32_t level,
                                 const RenderTarget& target) {
  QXPixelProps props(0, target.colorSpace, target.dataType);
  if (target.bandMap) props.setBandMap(target.bandMap);
  props.setBitsPerSample(target.bitsPerSample);
  // Both corners are inside the scene, hence the + 1. The buffer starts at 0, 0 while the stage
  // keeps the scene's own coordinates.
  const int32_t w = scene.x1 - scene.x0 + 1, h = scene.y1 - scene.y0 + 1;
  std::vector<uint8_t> memory(static_cast<size_t>(w) * static_cast<size_t>(h) * props.bandCount() *
                                  bytesPerSample(props),
                              0xEE);
  QXSceneBuffer buffer(props, memory.data());
  buffer.setScene(QXScene(0, 0, w - 1, h - 1, 0));
  buffer.setStripRows(target.stripRows);
  if (target.fill) buffer.setFillPixel(QXPixelValue(target.fill, props, FLT_MAX, 0.0f));
  buffer.reset();
  stage.setLevel(level);
  stage.setScene(QXScene(scene.x0, scene.y0, scene.x1, scene.y1, level));
  stage.beginRender();
  // Both ways out call endRender before endStrip.
  try {
    stage.render(buffer);
  } catch (...) {
    stage.endRender();
    buffer.endStrip();
    throw;
  }
  stage.endRender();
  buffer.endStrip();
  return memory;
}

// i counts floats, not bytes: sample 3 is bytes 12 to 15.
float floatAt(const std::vector<uint8_t>& bytes, size_t i) {
  float v;
  std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
  return v;
}

}  // namespace kv2test
