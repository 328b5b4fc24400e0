// Fuzzes the KV3 decoder over a file in memory: the control prefix picks the
// memory model (its mode: old, full, partial, unset or a name that means
// nothing), the level, the scene and the buffer; the reader opens the file
// and the scene is rendered as the navigator would. Anything the decoder
// cannot read must end in a QXUtilException, never a crash, a hang or an
// allocation beyond a small multiple of the input.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3ImageReader.h"
#include "tests/fuzz/FuzzControls.h"
#include "tests/fuzz/FuzzRender.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerPixelConverters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzzing::kControlBytes) return 0;
  const fuzzing::Controls controls = fuzzing::Controls::read(data);
  static const char* const kModels[4] = {"old", "full", "partial", "sideways"};
  if (controls.mode % 5 == 4) {
    unsetenv("QX_KV3_MEMORY_MODEL");
  } else {
    setenv("QX_KV3_MEMORY_MODEL", kModels[controls.mode % 5], 1);
  }
  kv2test::TestStream stream(std::vector<uint8_t>(data + fuzzing::kControlBytes, data + size));
  if (stream.open() != 0) return 0;
  try {
    QXKV3ImageReader reader(&stream, nullptr, true, 0);
    fuzzing::renderChosenScene(reader, controls);
  } catch (const QXUtilException&) {
  }
  return 0;
}
