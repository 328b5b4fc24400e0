// A stage of our own for the tests of stages that wrap another: it serves a
// made-up image whose every level stores its own samples (sample b of pixel
// (x, y) at level n is sampleAt(x, y, n, b)), strip by strip, and records
// what it was asked.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/framework/scene/QXScene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kv3test {

class StandInStage : public QXImageStage {
 public:
  StandInStage(int32_t width, int32_t height, int32_t levels, int32_t bands, int32_t bytesPerSample,
               uint32_t stripRows = 16)
      : QXImageStage(stripRows, nullptr, nullptr),
        width_(width),
        height_(height),
        levels_(levels),
        bands_(bands),
        bytes_(bytesPerSample) {}

  // A sample value that differs between neighbours, levels, bands and seeds.
  static uint32_t sampleAt(int64_t x, int64_t y, int32_t level, int32_t band, uint32_t seed = 0) {
    uint32_t v = static_cast<uint32_t>(x * 7 + y * 131 + level * 1009 + band * 57) + seed * 7919u;
    v ^= v >> 5;
    return v * 2654435761u >> 8;
  }

  int64_t pixelBytes() const { return int64_t{bands_} * bytes_; }
  // The bytes of pixel (x, y) at the level as the strips hold them: the
  // no-data pixel at every holeEvery-th pixel when both are set.
  void pixelAt(int64_t x, int64_t y, int32_t level, uint8_t* out) const {
    if (holeEvery > 0 && static_cast<int64_t>(noData.size()) == pixelBytes() && (x * 3 + y) % holeEvery == 0) {
      std::memcpy(out, noData.data(), noData.size());
      return;
    }
    for (int32_t b = 0; b < bands_; ++b) {
      const uint32_t v = sampleAt(x, y, level, b, seed);
      if (bytes_ == 1) {
        *out++ = static_cast<uint8_t>(v);
      } else {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(out, &s, 2);
        out += 2;
      }
    }
  }

  int32_t initialise() override { return 0; }
  int32_t mapToLevel(const QXRect& rect, int32_t level, QXRect* out) override {
    return mapRectBetweenLevels(rect, level, QXImageDims(width_, height_), level, out);
  }
  int32_t setScene(const QXRect& scene, int32_t level) override {
    QXRect extent;
    const int32_t status = mapToLevel(QXRect{0, 0, width_ - 1, height_ - 1}, level, &extent);
    if (status != 0) return status;
    if (level > levels_ || scene.intersect(extent) != scene || scene.width() <= 0) return 2009;
    scene_ = scene;
    level_ = level;
    scenes.push_back(scene);
    sceneLevels.push_back(level);
    return 0;
  }
  int32_t getScene(QXRect* scene, int32_t* level) override {
    *scene = scene_;
    *level = level_;
    return 0;
  }
  int32_t beginRead() override {
    strips_ = (scene_.height() + stripHeight() - 1) / stripHeight();
    read_ = 0;
    ++reads;
    return 0;
  }
  bool hasMoreStrips() override { return read_ < strips_ - stripsCutShort; }
  int32_t readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) override {
    const int64_t first = scene_.y0 + read_ * stripHeight();
    *strip = QXRect{scene_.x0, static_cast<int32_t>(first), scene_.x1,
                    static_cast<int32_t>(std::min<int64_t>(first + stripHeight() - 1, scene_.y1))};
    buffer_.assign(static_cast<size_t>(strip->width() * strip->height() * bands_ * bytes_), 0);
    uint8_t* p = buffer_.data();
    for (int64_t y = strip->y0; y <= strip->y1; ++y)
      for (int64_t x = strip->x0; x <= strip->x1; ++x, p += pixelBytes()) pixelAt(x, y, level_, p);
    *samples = buffer_.data();
    *byteCount = static_cast<int64_t>(buffer_.size());
    ++read_;
    stripsHandedOut.push_back(*strip);
    return 0;
  }
  int32_t endRead() override {
    ++ends;
    return 0;
  }

  int32_t width() override { return width_; }
  int32_t height() override { return height_; }
  int32_t levels() override { return levels_; }
  int32_t bands() override { return bands_; }
  int32_t bytesPerSample() override { return bytes_; }
  uint8_t georeferencingFlags() override { return 1; }
  double xResolution() override { return 2.0; }
  double yResolution() override { return -3.0; }
  double xOrigin() override { return 100.0; }
  double yOrigin() override { return 200.0; }
  double xMaximum() override { return 100.0 + 2.0 * (width_ - 1); }
  double yMinimum() override { return 200.0 - 3.0 * (height_ - 1); }
  double geoWidth() override { return 2.0 * width_; }
  double geoHeight() override { return -3.0 * height_; }
  uint8_t hasPixelValue() override { return 0; }
  int32_t georeferencingValue() override { return 77; }
  uint8_t hasNoDataPixel() override { return 0; }
  const QXKV3PixelValueRecord* noDataPixel() override { return nullptr; }

  uint32_t seed = 0;
  std::vector<uint8_t> noData;
  int64_t holeEvery = 0;
  // Strips of the scene left out at its end (a source that ends early).
  int64_t stripsCutShort = 0;
  std::vector<QXRect> scenes;
  std::vector<int32_t> sceneLevels;
  std::vector<QXRect> stripsHandedOut;
  int reads = 0;
  int ends = 0;

 private:
  int32_t width_, height_, levels_, bands_, bytes_;
  QXRect scene_;
  int32_t level_ = 0;
  int64_t strips_ = 0;
  int64_t read_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace kv3test
