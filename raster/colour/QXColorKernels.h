// Per-pixel colour kernels between RGB, CMYK, RGBK, grey, YIQ and YIQK.
//
// Every kernel is a plain inline template over the destination sample type D
// and the source sample type S (uint8_t, uint16_t or float). It reads one
// source pixel at cached channel positions and writes one destination pixel;
// it allocates nothing and calls nothing virtual, so the converters' row
// loops can inline it.
//
// Arithmetic follows one rule throughout: constants are single-precision
// values, products and sums are formed in double precision, and a result is
// handed on as a value of the source sample type (rounded to single precision
// for a float source; truncated toward zero and saturated for an integer
// one). Kernels that rescale take a mapper `map` with
// `D mapSample(S) const` (clamp into the source range, rescale onto the
// destination range, clamp, convert). Kernels that clamp by themselves take
// the destination range's bounds `hi` and `lo`.
#pragma once

#include "raster/colour/QXCmykLab.h"
#include "raster/colour/QXSampleMapper.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace QXColor {

using qxsample::kIsFloat;
using qxsample::narrowFloat;

// A value brought into type T: rounded for float, truncated toward zero and
// saturated for an integer type (a NaN gives the type's lowest value).
template <class T, class V>
inline T convertSaturated(V v) {
  if constexpr (kIsFloat<T>) {
    return narrowFloat(static_cast<double>(v));
  } else {
    return static_cast<T>(qxsample::truncateInto(static_cast<double>(v),
                                                 static_cast<double>(std::numeric_limits<T>::min()),
                                                 static_cast<double>(std::numeric_limits<T>::max())));
  }
}

// A computed result handed on as a value of the source sample type S.
template <class S>
inline S asSource(double v) {
  return qxsample::fromDouble<S>(v);
}

// Clamps a held value into [lo, hi] of the destination type D, comparing in
// the held type H: above hi stores hi, below lo stores lo, otherwise the held
// value converted to D. A NaN stores lo.
template <class D, class H>
inline D clampStore(H held, D hi, D lo) {
  const H hiHeld = convertSaturated<H>(hi);
  const H loHeld = convertSaturated<H>(lo);
  if constexpr (kIsFloat<H>) {
    if (held != held) return lo;
  }
  if (held > hiHeld) return hi;
  if (held < loHeld) return lo;
  return convertSaturated<D>(held);
}

// A source sample as the double the formulas start from (integers unsigned,
// exact in single precision for 8 and 16 bits).
template <class S>
inline double sampleValue(S s) {
  return static_cast<double>(static_cast<float>(s));
}

// Channel positions cached at bind: entry k of the destination and of the
// source band map, in samples from the pixel's first sample. Only as many
// entries as a conversion's colour spaces have bands are used.
struct QXChannelPositions {
  int32_t dst[4] = {0, 1, 2, 3};
  int32_t src[4] = {0, 1, 2, 3};
};

// ---------------------------------------------------------------------------
// CMYK to RGB by formula: the mean of max - (C + K) / 2 and
// (max - C)(max - K) / max for each channel, max being the destination
// range's upper bound. The samples are taken in the scale of max; no
// rescaling takes place.

inline double cmykToRgbChannel(double ink, double black, double max) {
  // A range collapsed to 0 leaves nothing to scale by; the result is then
  // clamped to that range anyway.
  const double t = max != 0.0 ? 1.0 - black / max : 0.0;
  return ((max - (ink + black) * 0.5) + (max - (black + t * ink))) * 0.5;
}

// Destination positions: red, green, blue; source: cyan, magenta, yellow,
// black. Each result is held in the source type (saturated), compared with
// hi and lo brought into that type, and stored.
template <class D, class S>
inline void cmykToRgbFormula(D* dst, const S* src, const QXChannelPositions& p, D hi, D lo) {
  const double max = static_cast<double>(hi);
  const double k = sampleValue(src[p.src[3]]);
  for (int c = 0; c < 3; ++c) {
    const double v = cmykToRgbChannel(sampleValue(src[p.src[c]]), k, max);
    dst[p.dst[c]] = clampStore<D>(asSource<S>(v), hi, lo);
  }
}

// The same formula in the source's own scale (max = the source range's
// upper bound), the results then mapped onto the destination range like any
// other conversion's. Serves a wide integer source into a narrower
// destination, whose samples the plain formula would not fit.
template <class D, class S, class Map>
inline void cmykToRgbRescaled(D* dst, const S* src, const QXChannelPositions& p, S srcHi, const Map& map) {
  const double max = static_cast<double>(srcHi);
  const double k = sampleValue(src[p.src[3]]);
  for (int c = 0; c < 3; ++c) {
    const double v = cmykToRgbChannel(sampleValue(src[p.src[c]]), k, max);
    dst[p.dst[c]] = map.mapSample(asSource<S>(v));
  }
}

// 8-bit CMYK to RGB through L*a*b*: the inks as integers (a float sample
// truncated toward zero and kept within the curves), the RGB results clamped
// into [lo, hi]. No rescaling.
template <class S>
inline void cmykToRgbLab(uint8_t* dst, const S* src, const QXChannelPositions& p, uint8_t hi, uint8_t lo) {
  int32_t ink[4];
  for (int c = 0; c < 4; ++c) {
    if constexpr (kIsFloat<S>) {
      ink[c] = static_cast<int32_t>(qxsample::truncateInto(src[p.src[c]], 0.0, 255.0));
    } else {
      ink[c] = static_cast<int32_t>(src[p.src[c]]);
    }
  }
  int32_t rgb[3];
  cmykToRgbThroughLab(ink[0], ink[1], ink[2], ink[3], rgb);
  for (int c = 0; c < 3; ++c) {
    dst[p.dst[c]] = rgb[c] > hi ? hi : (rgb[c] < lo ? lo : static_cast<uint8_t>(rgb[c]));
  }
}

// CMYK to RGBK: out0..2 = max - (ink + K) / 2, out3 = min(C, M, Y), each
// mapped. Destination positions: the four RGBK bands; source: C, M, Y, K.
template <class D, class S, class Map>
inline void cmykToRgbk(D* dst, const S* src, const QXChannelPositions& p, double max, const Map& map) {
  const double c = sampleValue(src[p.src[0]]);
  const double m = sampleValue(src[p.src[1]]);
  const double y = sampleValue(src[p.src[2]]);
  const double k = sampleValue(src[p.src[3]]);
  dst[p.dst[0]] = map.mapSample(asSource<S>(max - (c + k) * 0.5));
  dst[p.dst[1]] = map.mapSample(asSource<S>(max - (m + k) * 0.5));
  dst[p.dst[2]] = map.mapSample(asSource<S>(max - (y + k) * 0.5));
  dst[p.dst[3]] = map.mapSample(asSource<S>(std::min(std::min(c, m), y)));
}

// ---------------------------------------------------------------------------
// RGB to CMYK with full under-colour removal, against the destination
// range's upper bound m expressed in the source type. Destination positions:
// C, M, Y, K; source: R, G, B. No rescaling.
template <class D, class S>
inline void rgbToCmyk(D* dst, const S* src, const QXChannelPositions& p, D hi, D lo) {
  if constexpr (kIsFloat<S>) {
    const double m = static_cast<double>(convertSaturated<S>(hi));
    const float c = narrowFloat(m - static_cast<double>(src[p.src[0]]));
    const float g = narrowFloat(m - static_cast<double>(src[p.src[1]]));
    const float y = narrowFloat(m - static_cast<double>(src[p.src[2]]));
    const float k = std::min(std::min(c, g), y);
    dst[p.dst[0]] = clampStore<D>(narrowFloat(double(c) - double(k)), hi, lo);
    dst[p.dst[1]] = clampStore<D>(narrowFloat(double(g) - double(k)), hi, lo);
    dst[p.dst[2]] = clampStore<D>(narrowFloat(double(y) - double(k)), hi, lo);
    dst[p.dst[3]] = clampStore<D>(k, hi, lo);
  } else {
    const int32_t m = convertSaturated<S>(hi);
    const int32_t c = m - int32_t(src[p.src[0]]);
    const int32_t g = m - int32_t(src[p.src[1]]);
    const int32_t y = m - int32_t(src[p.src[2]]);
    const int32_t k = std::min(std::min(c, g), y);
    dst[p.dst[0]] = clampStore<D>(c - k, hi, lo);
    dst[p.dst[1]] = clampStore<D>(g - k, hi, lo);
    dst[p.dst[2]] = clampStore<D>(y - k, hi, lo);
    dst[p.dst[3]] = clampStore<D>(k, hi, lo);
  }
}

// ---------------------------------------------------------------------------
// RGB to grey: s = (0.1 B + 0.6 G) + 0.3 R with double weights, mapped once
// and stored at the destination pixel's first sample. Source positions: R, G,
// B.
template <class D, class S, class Map>
inline void rgbToGray(D* dst, const S* src, const QXChannelPositions& p, const Map& map) {
  const double r = static_cast<double>(src[p.src[0]]);
  const double g = static_cast<double>(src[p.src[1]]);
  const double b = static_cast<double>(src[p.src[2]]);
  const double s = (0.1 * b + 0.6 * g) + 0.3 * r;
  dst[0] = map.mapSample(asSource<S>(s));
}

// Grey to RGB: the source pixel's first sample, mapped once, into the three
// destination positions R, G, B.
template <class D, class S, class Map>
inline void grayToRgb(D* dst, const S* src, const QXChannelPositions& p, const Map& map) {
  const D g = map.mapSample(src[0]);
  dst[p.dst[0]] = g;
  dst[p.dst[1]] = g;
  dst[p.dst[2]] = g;
}

// ---------------------------------------------------------------------------
// YIQ. The inverse of the RGB-to-YIQ matrix, each coefficient the float
// nearest to its exact fraction (the bit patterns are the definition).
struct QXYiqInverse {
  float redFromI = std::bit_cast<float>(0x3F71F9AEu);    // 1225/1296
  float redFromQ = std::bit_cast<float>(0x3F21F9AEu);    // 205/324
  float greenFromI = std::bit_cast<float>(0xBE9425EDu);  // -125/432
  float greenFromQ = std::bit_cast<float>(0xBF1A12F7u);  // -65/108
  float blueFromI = std::bit_cast<float>(0xBF8CBDA1u);   // -475/432
  float blueFromQ = std::bit_cast<float>(0x3FDB425Fu);   // 185/108
};
inline constexpr QXYiqInverse kYiqInverse{};

// Red, green and blue of Y, I and Q, as values of the source type.
template <class S>
inline void yiqToRgbValues(S ys, S is, S qs, const QXYiqInverse& k, S& r, S& g, S& b) {
  const double y = sampleValue(ys);
  const double i = sampleValue(is);
  const double q = sampleValue(qs);
  r = asSource<S>(y + double(k.redFromI) * i + double(k.redFromQ) * q);
  g = asSource<S>(y + double(k.greenFromI) * i + double(k.greenFromQ) * q);
  b = asSource<S>(y + double(k.blueFromI) * i + double(k.blueFromQ) * q);
}

#if QX_HAVE_SSE2
// yiqToRgbValues of n float samples, four at a time: the Y, I and Q of
// sample j at yiq[0..2][j], its red, green and blue to rgb[0..2][j]. Answers
// the samples done (a multiple of four).
inline int32_t yiqToRgbFloats(const float* const yiq[3], float* const rgb[3], int32_t n, const QXYiqInverse& k) {
  const __m128d fromI[3] = {_mm_set1_pd(double(k.redFromI)), _mm_set1_pd(double(k.greenFromI)),
                            _mm_set1_pd(double(k.blueFromI))};
  const __m128d fromQ[3] = {_mm_set1_pd(double(k.redFromQ)), _mm_set1_pd(double(k.greenFromQ)),
                            _mm_set1_pd(double(k.blueFromQ))};
  auto wide = [](const float* p, __m128d* out) {
    const __m128 v = _mm_loadu_ps(p);
    out[0] = _mm_cvtps_pd(v);
    out[1] = _mm_cvtps_pd(_mm_movehl_ps(v, v));
  };
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m128d y[2], i[2], q[2];
    wide(yiq[0] + j, y);
    wide(yiq[1] + j, i);
    wide(yiq[2] + j, q);
    for (int c = 0; c < 3; ++c) {
      __m128d v[2];
      for (int h = 0; h < 2; ++h)
        v[h] = _mm_add_pd(_mm_add_pd(y[h], _mm_mul_pd(fromI[c], i[h])), _mm_mul_pd(fromQ[c], q[h]));
      _mm_storeu_ps(rgb[c] + j, qxsse2::narrowFloats(v[0], v[1]));
    }
  }
  return j;
}
#endif

// YIQ to RGB. Destination positions: R, G, B; source: Y, I, Q.
template <class D, class S, class Map>
inline void yiqToRgb(D* dst, const S* src, const QXChannelPositions& p, const QXYiqInverse& k,
                     const Map& map) {
  S r, g, b;
  yiqToRgbValues(src[p.src[0]], src[p.src[1]], src[p.src[2]], k, r, g, b);
  dst[p.dst[0]] = map.mapSample(r);
  dst[p.dst[1]] = map.mapSample(g);
  dst[p.dst[2]] = map.mapSample(b);
}

// RGB to YIQ. Destination positions: Y, I, Q; source: R, G, B.
template <class D, class S, class Map>
inline void rgbToYiq(D* dst, const S* src, const QXChannelPositions& p, const Map& map) {
  const double r = sampleValue(src[p.src[0]]);
  const double g = sampleValue(src[p.src[1]]);
  const double b = sampleValue(src[p.src[2]]);
  const double b32 = double(0.32f) * b;
  const double y = double(0.3f) * r + double(0.6f) * g + double(0.1f) * b;
  const double i = double(0.6f) * r - double(0.28f) * g - b32;
  const double q = double(0.21f) * r - double(0.53f) * g + b32;
  dst[p.dst[0]] = map.mapSample(asSource<S>(y));
  dst[p.dst[1]] = map.mapSample(asSource<S>(i));
  dst[p.dst[2]] = map.mapSample(asSource<S>(q));
}

// ---------------------------------------------------------------------------
// CMYK and YIQK. YIQK holds the YIQ of the RGB pixel
// (255 - (C + K)/2, 255 - (M + K)/2, 255 - (Y + K)/2) and min(C, M, Y); the
// constant 255 holds for every sample type and bit depth.

// CMYK to YIQK. Destination positions: Y', I', Q', K'; source: C, M, Y, K.
template <class D, class S, class Map>
inline void cmykToYiqk(D* dst, const S* src, const QXChannelPositions& p, const Map& map) {
  const S cs = src[p.src[0]];
  const S ms = src[p.src[1]];
  const S ys = src[p.src[2]];
  const double c = sampleValue(cs);
  const double m = sampleValue(ms);
  const double y = sampleValue(ys);
  const double k = static_cast<double>(src[p.src[3]]);
  const double luma = 255.0 - 0.5 * k - double(0.15f) * c - double(0.3f) * m - double(0.05f) * y;
  const double y16 = static_cast<double>(narrowFloat(double(0.16f) * y));
  const double inPhase = (double(0.14f) * m + y16) - double(0.3f) * c;
  const double quadrature = (double(0.265f) * m - double(0.105f) * c) - y16;
  dst[p.dst[0]] = map.mapSample(asSource<S>(luma));
  dst[p.dst[1]] = map.mapSample(asSource<S>(inPhase));
  dst[p.dst[2]] = map.mapSample(asSource<S>(quadrature));
  dst[p.dst[3]] = map.mapSample(std::min(std::min(cs, ms), ys));
}

// One half-sum 255 - R (R from the inverse YIQ matrix), in single precision
// and clamped to [0, 255].
inline double yiqkHalfSum(double y, double i, double q, float fromI, float fromQ) {
  const float v = narrowFloat(255.0 - (y + (double(fromI) * i + double(fromQ) * q)));
  if (!(v >= 0.0f)) return 0.0;  // NaN counts as no ink
  if (v >= 255.0f) return 255.0;
  return static_cast<double>(v);
}

// YIQK to CMYK. Destination positions: C, M, Y, K; source: Y', I', Q', K'.
template <class D, class S, class Map>
inline void yiqkToCmyk(D* dst, const S* src, const QXChannelPositions& p, const QXYiqInverse& inv,
                       const Map& map) {
  const double y = sampleValue(src[p.src[0]]);
  const double i = sampleValue(src[p.src[1]]);
  const double q = sampleValue(src[p.src[2]]);
  const double k4 = sampleValue(src[p.src[3]]);
  const double c0 = yiqkHalfSum(y, i, q, inv.redFromI, inv.redFromQ);
  const double m0 = yiqkHalfSum(y, i, q, inv.greenFromI, inv.greenFromQ);
  const double y0 = yiqkHalfSum(y, i, q, inv.blueFromI, inv.blueFromQ);
  const double t = 2.0 * std::min(std::min(c0, m0), y0);
  double k = k4 >= 0.0 ? k4 : 0.0;  // a NaN fourth band counts as 0 too
  if (k >= t) k = t;
  if constexpr (!kIsFloat<S>) k = static_cast<double>(static_cast<int64_t>(k));
  const double d = static_cast<double>(narrowFloat(t - k));
  dst[p.dst[0]] = map.mapSample(asSource<S>(2.0 * c0 - d));
  dst[p.dst[1]] = map.mapSample(asSource<S>(2.0 * m0 - d));
  dst[p.dst[2]] = map.mapSample(asSource<S>(2.0 * y0 - d));
  dst[p.dst[3]] = map.mapSample(asSource<S>(d));
}

// ---------------------------------------------------------------------------
// Binding helpers shared by the conversions' mappers.

// 15001 unless the destination and source props are in the conversion's
// colour spaces.
inline void requireSpaces(const QXPixelProps& destination, int32_t destinationSpace, const QXPixelProps& source,
                          int32_t sourceSpace) {
  if (source.colorSpace() != sourceSpace || destination.colorSpace() != destinationSpace) {
    throw QXUtilException(QXError::kConverterSpaces);
  }
}

// The first count channel positions of a layout: entries of its band map.
// A band map too short for them, or an entry naming no sample of the pixel,
// would make the kernel reach outside the pixel: 15001. In a planar layout
// the entries are the distances of the band planes from the first, in
// samples, so they are only required not to be negative.
inline void channelPositions(const QXPixelProps& props, int32_t count, int32_t* positions) {
  if (props.bandMapLength() < count) throw QXUtilException(QXError::kConverterSpaces);
  const int32_t* map = props.bandMap();
  for (int32_t k = 0; k < count; ++k) {
    if (map[k] < 0 || (!props.planar() && map[k] >= props.bandCount()))
      throw QXUtilException(QXError::kConverterSpaces);
  }
  for (int32_t k = 0; k < count; ++k) positions[k] = map[k];
}

// Both sides' positions, cached only when both are sound.
inline QXChannelPositions bindPositions(const QXPixelProps& destination, int32_t destinationCount,
                                        const QXPixelProps& source, int32_t sourceCount) {
  QXChannelPositions p;
  channelPositions(destination, destinationCount, p.dst);
  channelPositions(source, sourceCount, p.src);
  return p;
}

}  // namespace QXColor
