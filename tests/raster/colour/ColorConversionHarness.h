// Test harness for the colour conversions: one pixel (or one row) through a
// converter that the registry hands out for a pair of layouts.
#pragma once

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/pixels/QXColorMap.h"
#include "raster/framework/pixels/QXConverterFactory.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/base/QXUtilException.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace colortest {

enum Space : int32_t { kRgb = 0, kCmyk = 2, kGray = 3, kRgbk = 4, kYiq = 10, kYiqk = 11 };

template <class T>
constexpr int32_t dataTypeOf() {
  if constexpr (std::is_same_v<T, uint8_t>) return 0;
  if constexpr (std::is_same_v<T, uint16_t>) return 1;
  return 10;
}

template <class T>
inline constexpr bool kIsFloatSide = std::is_floating_point_v<T>;

// A pixel's samples written as numbers.
template <class T>
std::vector<T> px(std::initializer_list<double> v) {
  std::vector<T> out;
  for (double x : v) out.push_back(static_cast<T>(x));
  return out;
}

// One side of a conversion: colour space, and what differs from the
// defaults of its sample type.
struct Side {
  explicit Side(int32_t space_, int32_t bits_ = 0, std::vector<int32_t> bandMap_ = {}, int32_t bands_ = 0)
      : space(space_), bits(bits_), bandMap(std::move(bandMap_)), bands(bands_) {}

  int32_t space;
  int32_t bits;                  // 0: 8 x bytes for integers, 8 for floats ([0, 256])
  std::vector<int32_t> bandMap;  // empty: identity
  int32_t bands;                 // 0: the colour space's band count
  float window = FLT_MAX;
  float level = 0.0f;
  const QXColorMap* map = nullptr;  // an indexed side: its colour map
};

template <class T>
QXPixelProps propsFor(const Side& side) {
  int32_t space = side.space;
  QXPixelProps props(0, space, dataTypeOf<T>());
  props.setBitsPerSample(side.bits != 0 ? side.bits : (kIsFloatSide<T> ? 8 : props.bitsPerSample()));
  if (side.bands != 0) props.setBandCount(side.bands);
  if (!side.bandMap.empty()) props.setBandMap(side.bandMap.data());
  return props;
}

// A converter from the registry, filled as every plug-in open fills it.
template <class D, class S>
std::unique_ptr<QXPixelConverter> converterFor(const Side& dst, const Side& src) {
  registerPixelConverters();
  return QXConverterRegistry::createConverter(propsFor<D>(dst), propsFor<S>(src));
}

// Converts width pixels of one row through the given converter (the
// registry's when null); the destination starts filled with `fill` so
// untouched samples show.
template <class D, class S>
std::vector<D> convertRow(const Side& dst, const Side& src, const std::vector<S>& in, int32_t width, D fill = D(0),
                          const QXConverterFactory* factory = nullptr) {
  const QXPixelProps dstProps = propsFor<D>(dst);
  const QXPixelProps srcProps = propsFor<S>(src);
  std::unique_ptr<QXPixelConverter> converter =
      factory ? factory->make(dstProps, srcProps) : converterFor<D, S>(dst, src);
  EXPECT_NE(converter, nullptr);
  std::vector<D> out(static_cast<size_t>(dstProps.bandCount()) * width, fill);
  if (!converter) return out;
  converter->setDestination(out.data(), width, 1, static_cast<int32_t>(out.size() * sizeof(D)), dstProps);
  converter->setSource(in.data(), width, 1, static_cast<int32_t>(in.size() * sizeof(S)), srcProps);
  if (src.map) converter->setSourceColorMap(*src.map);
  if (dst.map) converter->setDestinationColorMap(*dst.map);
  converter->setSourceWindow(src.window);
  converter->setSourceLevel(src.level);
  converter->setDestinationWindow(dst.window);
  converter->setDestinationLevel(dst.level);
  converter->convert();
  return out;
}

template <class D, class S>
std::vector<D> convertPixel(const Side& dst, const Side& src, const std::vector<S>& in, D fill = D(0),
                            const QXConverterFactory* factory = nullptr) {
  return convertRow<D, S>(dst, src, in, 1, fill, factory);
}

// The error code that converting one pixel through the factory's converter
// throws, or 0.
template <class D, class S>
int32_t conversionError(const QXConverterFactory& factory, const Side& dst, const Side& src,
                        const std::vector<S>& in) {
  try {
    convertPixel<D, S>(dst, src, in, D(0), &factory);
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}

}  // namespace colortest
