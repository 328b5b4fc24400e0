// One pixel: its layout, its own sample bytes, and the dynamic-range window
// (FLT_MAX: unset) and level (0: unset) of that pixel.
#pragma once

#include "raster/framework/pixels/QXPixelProps.h"

#include <cfloat>
#include <cstdint>
#include <memory>

class QXPixelValue {
 public:
  // Default layout, no samples, window unset, level 0.
  QXPixelValue();
  // A copy of the layout and bandCount x bytesPerSample zero bytes.
  explicit QXPixelValue(const QXPixelProps& props);
  // From raw bytes in the source layout: the value is interleaved with the
  // identity band map and the colour space's band count, and keeps one byte
  // per band, byte i taken from the source byte that band i of the source's
  // band map names. A null pointer keeps no samples.
  QXPixelValue(const uint8_t* samples, const QXPixelProps& sourceProps, float window, float level);
  QXPixelValue(const QXPixelValue& other);
  QXPixelValue& operator=(const QXPixelValue& other);
  virtual ~QXPixelValue();

  const QXPixelProps& props() const { return props_; }
  QXPixelProps& props() { return props_; }
  const uint8_t* samples() const { return samples_.get(); }
  uint8_t* samples() { return samples_.get(); }
  // bandCount x bytesPerSample (0 for a negative or unknown layout).
  uint32_t sampleBytes() const;
  // The bytes the sample buffer holds: sampleBytes, or one per band for a
  // value built from raw bytes.
  uint32_t heldBytes() const { return held_; }
  float window() const { return window_; }
  float level() const { return level_; }
  void setWindow(float window) { window_ = window; }
  void setLevel(float level) { level_ = level; }

  // A new buffer of sampleBytes, copied from `samples` or zero-filled when
  // it is null.
  void setSamples(const uint8_t* samples);
  // Converts this pixel into the target's layout through the converter
  // registry and answers the target. No converter for the pair: status 11006
  // with both colour-space codes on the status stack, then QXUtilException
  // 11006.
  QXPixelValue& convertTo(QXPixelValue& target) const;

 private:
  // A buffer of sampleBytes holding the first `available` bytes of
  // `samples` (or none) and zeros after them.
  void assignSamples(const uint8_t* samples, uint32_t available);

  QXPixelProps props_;
  std::unique_ptr<uint8_t[]> samples_;
  uint32_t held_ = 0;  // bytes in samples_
  float window_ = FLT_MAX;
  float level_ = 0.0f;
};

// The process-wide empty pixel: default layout, no samples, window unset.
const QXPixelValue& defaultPixelValue();
