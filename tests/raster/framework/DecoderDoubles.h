// Test doubles of the two decoders' readers and render stages, put in place
// of the library's own builders by DecoderDoubleScope. The double image has
// a sample per band and pixel that the tests compute on their own
// (doubleSample), at every level, so a render can be checked byte by byte.
#pragma once

#include "raster/framework/readers/QXDecoderReaders.h"
#include "raster/framework/readers/QXImageReader.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/scene/QXScene.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/framework/io/QXStream.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace doubles {

// Sample of band b at (x, y) of the image at level L.
inline uint8_t doubleSample(int32_t level, int32_t x, int32_t y, int32_t band) {
  return static_cast<uint8_t>(x * 7 + y * 13 + band * 50 + level * 31);
}

// Size of the image at a level: halved rounding up per level, doubled per
// magnification level.
inline int32_t sizeAtLevel(int32_t v, int32_t level) {
  for (int32_t i = 0; i < level; ++i) v = (v + 1) / 2;
  for (int32_t i = 0; i > level; --i) v *= 2;
  return v;
}

// What the next double reader presents, and what the doubles saw.
struct Script {
  int32_t width = 200;
  int32_t height = 100;
  int32_t levels = 3;
  int32_t colorSpace = 0;  // 0 RGB (3 bands) or 3 GRAY (1 band)
  bool georeferenced = false;
  double geo[6] = {1.0, 1.0, 0.0, 0.0, 0.0, 0.0};  // X res, Y res, X origin, Y origin, X rot, Y rot
  std::optional<double> window;
  std::optional<double> level;
  std::vector<uint8_t> noData;  // band count samples, or empty
  bool supportsLevel = true;
  bool supportsMagnification = true;
  int failRenders = 0;          // renders that throw 8005 before the image is written
  int32_t failConstruction = 0; // a code the next constructions throw, or 0

  // Seen by the doubles.
  int kv2Built = 0;
  int kv3Built = 0;
  int64_t streamPosition = -1;  // the stream's position when the reader was built
  QXStream* stream = nullptr;
  QXDelegateHolder* delegateHolder = nullptr;
  bool keepOpen = false;
  int32_t mode = -1;
  int readersAlive = 0;
  int stagesBuilt = 0;
  int renders = 0;
  std::vector<int32_t> stageLevels;  // the stage's level at each render
};

inline Script& script() {
  static Script s;
  return s;
}

class DoubleRenderStage : public QXRenderStage {
 public:
  DoubleRenderStage(int32_t width, int32_t height, int32_t colorSpace)
      : width_(width), height_(height), colorSpace_(colorSpace) {
    supportsLevel_ = script().supportsLevel;
    supportsMagnification_ = script().supportsMagnification;
    ++script().stagesBuilt;
  }
  void beginRender() override {}
  void endRender() override {}

  // Writes, window by window, the part of the requested scene that lies
  // inside the image at the stage's level.
  bool render(QXSceneBuffer& buffer) override {
    Script& s = script();
    ++s.renders;
    s.stageLevels.push_back(level_);
    if (s.failRenders > 0) {
      --s.failRenders;
      throw QXUtilException(8005);
    }
    const int32_t bands = colorSpace_ == 3 ? 1 : 3;
    const int32_t w = sizeAtLevel(width_, level_);
    const int32_t h = sizeAtLevel(height_, level_);
    const QXScenePoint origin = scene_.first();
    std::vector<uint8_t> strip;
    while (buffer.hasWindow()) {
      const QXScene& window = buffer.window();
      const int32_t x0 = std::max(window.first().x + origin.x, 0);
      const int32_t y0 = std::max(window.first().y + origin.y, 0);
      const int32_t x1 = std::min({window.second().x + origin.x, scene_.second().x, w - 1});
      const int32_t y1 = std::min({window.second().y + origin.y, scene_.second().y, h - 1});
      if (x1 >= x0 && y1 >= y0) {
        const int32_t pw = x1 - x0 + 1;
        const int32_t ph = y1 - y0 + 1;
        strip.assign(static_cast<size_t>(pw) * ph * bands, 0);
        for (int32_t y = 0; y < ph; ++y)
          for (int32_t x = 0; x < pw; ++x)
            for (int32_t b = 0; b < bands; ++b)
              strip[(static_cast<size_t>(y) * pw + x) * bands + b] = doubleSample(level_, x0 + x, y0 + y, b);
        int32_t space = colorSpace_;
        QXPixelProps props(0, space, 0);
        buffer.copyFrom(strip.data(), QXImageDims(pw, ph), pw * bands, props,
                        QXScenePoint(x0 - origin.x - window.first().x, y0 - origin.y - window.first().y, 0));
      }
      buffer.advance();
    }
    return false;
  }

 private:
  int32_t width_;
  int32_t height_;
  int32_t colorSpace_;
};

class DoubleReader : public QXImageReader {
 public:
  DoubleReader(QXStream* stream, QXDelegateHolder* holder, bool kv3) : QXImageReader(holder), kv3_(kv3) {
    Script& s = script();
    if (s.failConstruction != 0) throw QXUtilException(s.failConstruction);
    s.stream = stream;
    s.streamPosition = stream->tell();
    s.delegateHolder = holder;
    width_ = s.width;
    height_ = s.height;
    levels_ = s.levels;
    int32_t space = s.colorSpace;
    pixelProps_ = QXPixelProps(0, space, 0);
    georeferenced_ = s.georeferenced;
    xResolution_ = s.geo[0];
    yResolution_ = s.geo[1];
    xOrigin_ = s.geo[2];
    yOrigin_ = s.geo[3];
    xRotation_ = s.geo[4];
    yRotation_ = s.geo[5];
    window_ = s.window;
    level_ = s.level;
    noDataSamples_ = s.noData;
    ++s.readersAlive;
  }
  ~DoubleReader() override { --script().readersAlive; }

  int32_t width() override { return width_; }
  int32_t height() override { return height_; }
  int32_t numBands() override { return script().colorSpace == 3 ? 1 : 3; }
  int32_t numLevels() override { return levels_; }
  void getVersion(uint8_t* out) override { out[0] = kv3_ ? 3 : 0; }
  QXMetadataHolder* metadata() override { return nullptr; }
  QXRenderStage* createRenderStage() override { return new DoubleRenderStage(width_, height_, colorSpace()); }
  bool isKV3() override { return kv3_; }
  bool formatFlag() override { return kv3_; }
  int32_t blockSize() override { return kv3_ ? 64 : 0; }
  bool hasKV2Data() override { return !kv3_; }

 private:
  bool kv3_;
  int32_t width_;
  int32_t height_;
  int32_t levels_;
};

inline QXImageReader* buildKV2(QXStream* stream, QXDelegateHolder* holder, int32_t mode) {
  Script& s = script();
  ++s.kv2Built;
  s.mode = mode;
  s.keepOpen = false;
  return new DoubleReader(stream, holder, false);
}

inline QXImageReader* buildKV3(QXStream* stream, QXDelegateHolder* holder, bool keepOpen, int32_t mode) {
  Script& s = script();
  ++s.kv3Built;
  s.mode = mode;
  s.keepOpen = keepOpen;
  return new DoubleReader(stream, holder, true);
}

// Puts the doubles in place of the library's builders with a fresh script,
// and the library's own back at the end.
class DecoderDoubleScope {
 public:
  DecoderDoubleScope() : previous_(setDecoderReaderBuilders({&buildKV2, &buildKV3})) { script() = Script(); }
  ~DecoderDoubleScope() { setDecoderReaderBuilders(previous_); }
  DecoderDoubleScope(const DecoderDoubleScope&) = delete;
  DecoderDoubleScope& operator=(const DecoderDoubleScope&) = delete;

 private:
  QXDecoderReaderBuilders previous_;
};

}  // namespace doubles
