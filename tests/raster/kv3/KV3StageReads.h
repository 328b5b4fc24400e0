// Reads a scene through a stage as its users do: setScene, beginRead, every
// strip, endRead.
#pragma once

#include "raster/framework/readers/QXImageStage.h"

#include <cstdint>
#include <vector>

namespace kv3test {

struct StageRead {
  // The first non-zero status, or endRead's.
  int32_t status = 0;
  std::vector<QXRect> strips;
  // Every strip's bytes, in order.
  std::vector<uint8_t> samples;
};

inline StageRead readScene(QXImageStage& stage, const QXRect& scene, int32_t level) {
  StageRead r;
  if ((r.status = stage.setScene(scene, level)) != 0) return r;
  if ((r.status = stage.beginRead()) != 0) return r;
  while (stage.hasMoreStrips()) {
    uint8_t* samples = nullptr;
    QXRect strip;
    int64_t bytes = 0;
    if ((r.status = stage.readStrip(&samples, &strip, &bytes)) != 0) return r;
    r.strips.push_back(strip);
    r.samples.insert(r.samples.end(), samples, samples + bytes);
  }
  r.status = stage.endRead();
  return r;
}

}  // namespace kv3test
