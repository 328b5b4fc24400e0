// Fuzzes the plug-in object as the host drives it: the file after the
// control prefix is written to a temporary file, opened by path and a region
// of it rendered into a bitmap; the answers about size, levels and
// georeferencing are asked for too. The object must answer false or a null
// bitmap for whatever it cannot read, never crash.
#include "raster/framework/plugin/QXOblsObjectImpl.h"
#include "tests/fuzz/FuzzControls.h"

#include "gdi_standin.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_path;

bool writeFile(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir && *dir ? dir : "/tmp") + "/qx-fuzz-" + std::to_string(::getpid()) + ".kv2";
  std::atexit([] { std::remove(g_path.c_str()); });
  // Larger bitmaps are refused as a system short of memory refuses them.
  standin::gdi::limitSectionBytes(int64_t{16} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzzing::kControlBytes) return 0;
  const fuzzing::Controls controls = fuzzing::Controls::read(data);
  if (!writeFile(data + fuzzing::kControlBytes, size - fuzzing::kControlBytes)) std::abort();

  QXOblsObject* object = new QXOblsObjectImpl();
  const QXOblsObjectTable* t = object->table;
  if (t->open(object, g_path.c_str())) {
    const int32_t width = t->width(object), height = t->height(object);
    const int32_t levels = t->numLevels(object);
    double v = 0;
    (void)t->isGeoreferenced(object);
    (void)t->getXResolution(object, &v);
    (void)t->getYOrigin(object, &v);
    (void)t->getXRotation(object, &v);
    // The host's levels magnify by 2^level; the bitmap stays within 64 x 64.
    const int32_t level = -controls.levelWithin(levels);
    const double scale = t->scaleForLevel(object, level);
    const auto side = [&](int32_t outSide) { return std::max<int32_t>(1, static_cast<int32_t>(outSide / scale)); };
    const int32_t x = static_cast<int32_t>(int64_t{width} * controls.x / 256);
    const int32_t y = static_cast<int32_t>(int64_t{height} * controls.y / 256);
    (void)t->renderRegion(object, x, y, side(controls.sceneWidth()), side(controls.sceneHeight()), level);
    // A second render over the same object, as a host pans: far outside
    // the image too, where the scene's corners approach the coordinate
    // limits.
    static constexpr int32_t kFar[8] = {0, INT32_MIN, -1, INT32_MAX, INT32_MAX / 2, INT32_MIN / 2, 1 << 30, -(1 << 30)};
    const int32_t far = kFar[(controls.target >> 5) & 7];
    const int32_t px = far ? far : x / 2, py = far ? far / -3 : y / 2;
    (void)t->renderRegion(object, px, py, side(controls.sceneHeight()), side(controls.sceneWidth()), level);
    if (int64_t{width} * height <= 64 * 64) (void)t->renderFullResolution(object);
    // The whole extent at the level, as a host shows a file: a bitmap, or a
    // null one when it is too large to make.
    if (controls.wholeExtent()) (void)t->renderRegion(object, width / 2, height / 2, width, height, level);
  }
  t->destroy(object, 1);
  return 0;
}
