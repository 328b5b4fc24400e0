// Fuzzes the KV2 image reader over an in-memory stream and its render stage:
// the input is the control prefix (reader mode, level, scene, strip height,
// buffer layout) and then the file. Every failure must be a QXUtilException.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/QXRect.h"
#include "raster/framework/QXRenderStage.h"
#include "raster/framework/QXUtilException.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "tests/fuzz/FuzzControls.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Size of an image side at a level: reductions halve it (rounding up),
// magnifications double it.
int64_t sideAt(int64_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

void run(const fuzzing::Controls& controls, std::vector<uint8_t> file) {
  kv2test::TestStream stream(std::move(file));
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, controls.readerMode());
  const int64_t width = reader.width(), height = reader.height();
  if (width <= 0 || height <= 0) return;
  (void)reader.numBands();
  const int32_t level = controls.levelWithin(reader.numLevels());
  const int64_t w = sideAt(width, level), h = sideAt(height, level);
  const int64_t x0 = std::min<int64_t>(w * controls.x / 256, INT32_MAX - 64);
  const int64_t y0 = std::min<int64_t>(h * controls.y / 256, INT32_MAX - 64);
  // The scene may run past the image's right and bottom edges: the buffer's
  // fill covers that part.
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerPixelConverters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzzing::kControlBytes) return 0;
  const fuzzing::Controls controls = fuzzing::Controls::read(data);
  try {
    run(controls, std::vector<uint8_t>(data + fuzzing::kControlBytes, data + size));
  } catch (const QXUtilException&) {
  }
  return 0;
}
