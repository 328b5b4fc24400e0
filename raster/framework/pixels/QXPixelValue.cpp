/*
 * Holds the bytes of one pixel and converts them by treating the pixel as a 1 x 1 image. The
 * buffer can be shorter than the layout asks for, because a value built from raw bytes keeps one
 * byte per band; held_ records the real length, and copying or converting pads with zeros up to
 * the full size. Conversion gets its converter from the shared registry, which must have been
 * filled beforehand for the pair of colour spaces.
 */
#include "raster/framework/pixels/QXPixelValue.h"

#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/base/QXStatusStack.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint32_t bytesOfLayout(const QXPixelProps& props) {
  return static_cast<uint32_t>(std::max(props.bandCount(), 0)) * bytesPerSample(props);
}

}  // namespace

QXPixelValue::QXPixelValue() = default;

QXPixelValue::QXPixelValue(const QXPixelProps& props) : props_(props) { setSamples(nullptr); }

// With a source band map of {2, 1, 0}, the bytes 10, 20, 30 are stored as 30, 20, 10. The source
// must be readable up to the highest index in its map.
QXPixelValue::QXPixelValue(const uint8_t* samples, const QXPixelProps& sourceProps, float window, float level)
    : props_(sourceProps), window_(window), level_(level) {
  props_.setPlanar(0);
  props_.setBandMap(nullptr);
  props_.setBandCount(bandsForColorSpace(props_.colorSpace()));
  if (!samples) return;
  const int32_t bands = props_.bandCount();
  // Read from sourceProps, because the map in props_ has just been reset to the identity.
  const int32_t* order = sourceProps.bandMap();
  samples_.reset(new uint8_t[static_cast<size_t>(bands)]);
  held_ = static_cast<uint32_t>(bands);
  for (int32_t i = 0; i < bands; ++i) samples_[static_cast<size_t>(i)] = samples[order[i]];
}

QXPixelValue::QXPixelValue(const QXPixelValue& other)
    : props_(other.props_), window_(other.window_), level_(other.level_) {
  // The copy is padded to the full layout: a UINT16 RGB value holding 3 raw bytes yields a copy
  // that holds 6, the last 3 of them zero.
  if (other.samples_) assignSamples(other.samples_.get(), other.held_);
}

QXPixelValue& QXPixelValue::operator=(const QXPixelValue& other) {
  if (this == &other) return *this;
  props_ = other.props_;
  window_ = other.window_;
  level_ = other.level_;
  samples_.reset();
  held_ = 0;
  if (other.samples_) assignSamples(other.samples_.get(), other.held_);
  return *this;
}

QXPixelValue::~QXPixelValue() = default;

uint32_t QXPixelValue::sampleBytes() const { return bytesOfLayout(props_); }

void QXPixelValue::setSamples(const uint8_t* samples) { assignSamples(samples, sampleBytes()); }

void QXPixelValue::assignSamples(const uint8_t* samples, uint32_t available) {
  const uint32_t n = sampleBytes();
  // At least one byte is allocated, so the buffer is non-null even for a layout of size 0. It is
  // filled before the old one goes, which lets samples point into this value's own buffer.
  std::unique_ptr<uint8_t[]> fresh(new uint8_t[std::max<uint32_t>(n, 1)]());
  // A value built from raw bytes keeps one byte per band whatever its data
  // type: only the bytes it holds are copied, the rest stay zero.
  if (samples) std::memcpy(fresh.get(), samples, std::min(n, available));
  samples_ = std::move(fresh);
  held_ = n;
}

QXPixelValue& QXPixelValue::convertTo(QXPixelValue& target) const {
  // Both buffers must hold a whole pixel of their layout for the converter.
  if (!target.samples_ || target.held_ < target.sampleBytes()) target.assignSamples(target.samples_.get(), target.held_);

  std::unique_ptr<QXPixelConverter> converter = QXConverterRegistry::createConverter(
      target.props_.colorSpace(), props_.colorSpace(), target.props_, props_);
  if (!converter) {
    QXStatusStack::pushStatus(QXError::kNoPixelConverter);
    // The source code is pushed first, then the destination code.
    QXStatusStack::pushInt32(props_.colorSpace());
    QXStatusStack::pushInt32(target.props_.colorSpace());
    QXStatusStack::publish();
    throw QXUtilException(QXError::kNoPixelConverter);
  }

  const uint32_t ownBytes = sampleBytes();
  // The method is const, so a short buffer is padded in this local copy, which has to live until
  // convert has run.
  std::vector<uint8_t> padded;
  const uint8_t* source = samples_.get();
  if (!source || held_ < ownBytes) {
    padded.assign(std::max<uint32_t>(ownBytes, 1), 0);
    if (source) std::memcpy(padded.data(), source, held_);
    source = padded.data();
  }

  converter->setDestination(target.samples_.get(), 1, 1, static_cast<int32_t>(target.sampleBytes()), target.props_);
  // An unset window or level is not passed on, which leaves the converter's own setting in place.
  if (!isUnsetWindow(target.window_)) converter->setDestinationWindow(target.window_);
  if (target.level_ != 0.0f) converter->setDestinationLevel(target.level_);
  converter->setSource(source, 1, 1, static_cast<int32_t>(ownBytes), props_);
  if (!isUnsetWindow(window_)) converter->setSourceWindow(window_);
  if (level_ != 0.0f) converter->setSourceLevel(level_);
  converter->convert();
  return target;
}

const QXPixelValue& defaultPixelValue() {
  static const QXPixelValue value(nullptr, defaultPixelProps(), FLT_MAX, 0.0f);
  return value;
}
