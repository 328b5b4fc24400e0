// The descriptor of one (destination, source) colour-space pair: it makes the
// converters of that pair for the sample types it handles. A factory holds
// no state; the converter registry owns the factories it files.
#pragma once

#include "raster/framework/pixels/QXPixelConverter.h"

#include <cstdint>
#include <memory>

class QXConverterFactory {
 public:
  QXConverterFactory() = default;
  QXConverterFactory(const QXConverterFactory&) = delete;
  QXConverterFactory& operator=(const QXConverterFactory&) = delete;
  virtual ~QXConverterFactory() = default;

  // A new converter, or null when the pair of sample
  // types is not handled.
  std::unique_ptr<QXPixelConverter> make(const QXPixelProps& destination, const QXPixelProps& source) const {
    return create(destination, source);
  }
  // The colour-space codes this descriptor writes and reads (-1: any).
  virtual int32_t destinationColorSpace() const = 0;
  virtual int32_t sourceColorSpace() const = 0;
  virtual std::unique_ptr<QXPixelConverter> create(const QXPixelProps& destination, const QXPixelProps& source) const = 0;
};
