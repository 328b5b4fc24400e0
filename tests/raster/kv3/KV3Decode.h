// Helpers of the KV3 decoding tests: a reader over writer-made bytes, and
// scenes read strip by strip from a stage into samples.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3ImageReader.h"
#include "tests/support/kv3/KV3Encoder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kv3decode {

struct Opened {
  std::unique_ptr<kv2test::TestStream> stream;
  std::unique_ptr<QXKV3ImageReader> reader;
  QXImageStage& stage() const { return *reader->lastStage(); }
};

inline Opened open(const kv3test::Bytes& bytes) {
  Opened o;
  o.stream = kv3test::openedStream(bytes);
  o.reader = std::make_unique<QXKV3ImageReader>(o.stream.get(), nullptr, false, 0);
  return o;
}

struct Read {
  int32_t status = 0;
  std::vector<int32_t> samples;  // pixel-interleaved, rows of the scene's width
  std::vector<QXRect> strips;
};

// Reads the scene at the level strip by strip; samples widened to int32.
inline Read readScene(QXImageStage& stage, const QXRect& scene, int32_t level) {
  Read r;
  if ((r.status = stage.setScene(scene, level)) != 0) return r;
  if ((r.status = stage.beginRead()) != 0) return r;
  const int32_t bytes = stage.bytesPerSample();
  while (stage.hasMoreStrips()) {
    uint8_t* samples = nullptr;
    QXRect strip;
    int64_t count = 0;
    if ((r.status = stage.readStrip(&samples, &strip, &count)) != 0) return r;
    r.strips.push_back(strip);
    for (int64_t i = 0; i < count / bytes; ++i) {
      if (bytes == 1) {
        r.samples.push_back(samples[i]);
      } else {
        uint16_t v;
        std::memcpy(&v, samples + 2 * i, 2);
        r.samples.push_back(v);
      }
    }
  }
  r.status = stage.endRead();
  return r;
}

// The expected samples of a rectangle of an encoded image at the level,
// pixel-interleaved.
inline std::vector<int32_t> expectedScene(const kv3test::EncodedKV3& e, uint32_t level, const QXRect& rect,
                                          int32_t dx = 0, int32_t dy = 0) {
  std::vector<int32_t> out;
  const auto& planes = e.expected[level];
  for (int32_t y = rect.y0; y <= rect.y1; ++y)
    for (int32_t x = rect.x0; x <= rect.x1; ++x)
      for (const kv3test::Plane& p : planes)
        out.push_back(p.at(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)));
  return out;
}

inline QXRect wholeAt(const kv3test::EncodedKV3& e, uint32_t level) {
  const kv3test::Plane& p = e.expected[level][0];
  return QXRect{0, 0, static_cast<int32_t>(p.width) - 1, static_cast<int32_t>(p.height) - 1};
}

}  // namespace kv3decode
