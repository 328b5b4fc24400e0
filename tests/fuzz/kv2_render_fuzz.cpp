// Fuzzes the KV2 image reader over an in-memory stream and its render stage:
// the input is the control prefix (reader mode, level, scene, strip height,
// buffer layout) and then the file. Every failure must be a QXUtilException.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/fuzz/FuzzControls.h"
#include "tests/fuzz/FuzzRender.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerPixelConverters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzzing::kControlBytes) return 0;
  try {
    fuzzing::openAndRender(fuzzing::Controls::read(data),
                           std::vector<uint8_t>(data + fuzzing::kControlBytes, data + size));
  } catch (const QXUtilException&) {
  }
  return 0;
}
