// The per-sample range mapper inside every converter: the source and
// destination ranges (from bits per sample, narrowed by windows and moved by
// levels), the scale between them and the clamp-and-rescale of one sample.
//
// One mapper per (destination, source) sample type. A conversion derives its
// own mapper from it, adding bind (its colour-space check, then setRanges,
// and its cached channel positions) and mapPixel (its kernel); converters
// call both directly, never through a virtual call.
#pragma once

#include "raster/framework/base/QXSse2.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/base/QXUtilException.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace qxsample {

template <typename T>
inline constexpr bool kIsFloat = std::is_floating_point_v<T>;

// Value of an integer sample type's largest sample.
template <typename T>
inline constexpr double kMax = static_cast<double>(std::numeric_limits<T>::max());

// 2^bits by repeated squaring in 32-bit arithmetic that wraps: 31 bits give
// a negative value, 32 and more give 0, a negative count gives 1.
inline int32_t powerOfTwo(int32_t bits) {
  uint32_t result = 1;
  uint32_t base = 2;
  for (int32_t e = bits; e > 0; e >>= 1) {
    if (e & 1) result *= base;
    base *= base;
  }
  return static_cast<int32_t>(result);
}

// Truncation toward zero into [lo, hi] (integral ends within the 64-bit
// range), defined for every double: a NaN gives lo, values beyond the ends
// give the ends.
inline double truncateInto(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return static_cast<double>(static_cast<int64_t>(v));
}

// A double as a float; values beyond the float range become infinities
// rather than an undefined conversion.
inline float narrowFloat(double v) {
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

inline int32_t saturateToInt32(double v) {
  if (!(v >= -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (v > 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// A kernel's double result as a value of the source sample type: rounded to
// single precision for float, else truncated toward zero and saturated to the
// type's range (a NaN gives 0).
template <typename T>
inline T fromDouble(double v) {
  if constexpr (kIsFloat<T>) {
    return narrowFloat(v);
  } else {
    return static_cast<T>(truncateInto(v, 0.0, kMax<T>));
  }
}

}  // namespace qxsample

// A range: high end, then low end, of one side's sample type.
template <typename T>
struct QXSampleBounds {
  T hi;
  T lo;

  // An integer range [lo, hi] spans hi - lo + 1 values, a float one hi - lo.
  double span() const {
    if constexpr (qxsample::kIsFloat<T>) {
      return static_cast<double>(hi) - static_cast<double>(lo);
    } else {
      return static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
    }
  }
  bool operator==(const QXSampleBounds&) const = default;

  // The full range of the type before any bits per sample are known.
  static QXSampleBounds initial() {
    if constexpr (qxsample::kIsFloat<T>) {
      return {FLT_MAX, -FLT_MAX};
    } else {
      return {std::numeric_limits<T>::max(), 0};
    }
  }

  // Sets the range from a window width around a centre. An integer range
  // spans width - 1 around the centre, ends truncated and kept within the
  // type; a float range spans the width, ends kept within +-FLT_MAX.
  void applyWindowLevel(double width, double centre) {
    if constexpr (qxsample::kIsFloat<T>) {
      const double half = (width > 0.0 ? width : 0.0) * 0.5;
      double low = centre - half;
      double high = centre + half;
      if (!(low >= -FLT_MAX)) low = -FLT_MAX;
      if (!(high <= FLT_MAX)) high = FLT_MAX;
      lo = static_cast<T>(low);
      hi = static_cast<T>(high);
    } else {
      double c = width - 1.0;
      if (!(c >= 0.0)) c = 0.0;
      const double half = c * 0.5;
      lo = static_cast<T>(qxsample::truncateInto(centre - half, 0.0, qxsample::kMax<T>));
      hi = static_cast<T>(qxsample::truncateInto(centre + half, 0.0, qxsample::kMax<T>));
    }
  }
};

template <typename DstT, typename SrcT>
class QXSampleMapper {
 public:
  using DstType = DstT;
  using SrcType = SrcT;

  QXSampleBounds<DstT> destination = QXSampleBounds<DstT>::initial();
  QXSampleBounds<SrcT> source = QXSampleBounds<SrcT>::initial();
  float scale = 0.0f;
  // 0.5 rounds a float source to the nearest integer destination sample.
  SrcT offset = (qxsample::kIsFloat<SrcT> && !qxsample::kIsFloat<DstT>) ? SrcT(0.5) : SrcT(0);
  QXPixelProps destinationProps;
  QXPixelProps sourceProps;

  // The ranges and the scale from the two sides' bits per sample. 15002 when
  // a side's bytes per sample are not those of its sample type (source
  // first), 15003 when a float side's 2^bits is negative.
  void setRanges(const QXPixelProps& dst, const QXPixelProps& src) {
    tableReady_ = false;
    setSide(source, src);
    sourceProps = src;
    setSide(destination, dst);
    destinationProps = dst;
    updateScale();
  }

  // A window re-centred on the middle of the current range; new scale.
  void setSourceWindow(float width) {
    tableReady_ = false;
    source.applyWindowLevel(width, (static_cast<double>(source.hi) + static_cast<double>(source.lo)) * 0.5);
    updateScale();
  }
  void setDestinationWindow(float width) {
    tableReady_ = false;
    destination.applyWindowLevel(width,
                                 (static_cast<double>(destination.hi) + static_cast<double>(destination.lo)) * 0.5);
    updateScale();
  }
  // The current span moved to be centred on the level; the scale is kept.
  void setSourceLevel(float level) {
    tableReady_ = false;
    source.applyWindowLevel(qxsample::narrowFloat(source.span()), level);
  }
  void setDestinationLevel(float level) {
    tableReady_ = false;
    destination.applyWindowLevel(qxsample::narrowFloat(destination.span()), level);
  }

  // Called once the ranges are final (after bind and the options), with the
  // number of samples about to be mapped: an 8-bit source then maps through
  // a table of its 256 results, a 16-bit source through one of its 65536
  // results when there are enough samples to repay building it. Any later
  // change of the ranges drops the table until the next call.
  void finishRanges(int64_t samples) {
    if constexpr (kTabled) {
      for (int32_t v = 0; v < 256; ++v) table_[v] = computeSample(static_cast<SrcT>(v));
      tableReady_ = true;
    } else if constexpr (kWideTabled) {
      if (samples < kWideTableWorth) return;
      wideTable_.resize(65536);
      for (int32_t v = 0; v < 65536; ++v) wideTable_[static_cast<size_t>(v)] = computeSample(static_cast<SrcT>(v));
      tableReady_ = true;
    }
  }

  // One source sample to one destination sample: clamp into the source
  // range, rescale, offset, clamp into the destination range.
  DstT mapSample(SrcT value) const {
    if constexpr (kTabled) {
      if (tableReady_) return table_[value];
    } else if constexpr (kWideTabled) {
      if (tableReady_) return wideTable_[value];
    }
    return computeSample(value);
  }

  // Whether mapSamples takes float samples into 8-bit ones four at a time
  // (where SSE2 is there); the converters' row forms serve only such pairs,
  // the others run faster pixel by pixel.
  static constexpr bool kMapsFloatsToBytes =
      QX_HAVE_SSE2 && std::is_same_v<SrcT, float> && std::is_same_v<DstT, uint8_t>;

  // Samples in[0 .. n) to out[0 .. n), each as mapSample maps it.
  void mapSamples(DstT* out, const SrcT* in, int32_t n) const {
    int32_t i = 0;
#if QX_HAVE_SSE2
    if constexpr (kMapsFloatsToBytes) i = mapFloatsToBytes(out, in, n);
#endif
    for (; i < n; ++i) out[i] = mapSample(in[i]);
  }

  // Channel positions of a layout: entry k of its band map, for the first
  // count channels (count is at most the band map's length).
  static void cachePositions(const QXPixelProps& props, int32_t* positions, int32_t count) {
    const int32_t* map = props.bandMap();
    for (int32_t k = 0; k < count; ++k) positions[k] = map[k];
  }

 private:
  static constexpr bool kTabled = sizeof(SrcT) == 1 && !qxsample::kIsFloat<SrcT>;
  static constexpr bool kWideTabled = sizeof(SrcT) == 2 && !qxsample::kIsFloat<SrcT>;
  static constexpr int64_t kWideTableWorth = 4 * 65536;

  DstT computeSample(SrcT value) const {
    SrcT v = value;
    if (v > source.hi) {
      v = source.hi;
    } else if (v < source.lo) {
      v = source.lo;
    }
    const double t = (static_cast<double>(v) - static_cast<double>(source.lo)) * static_cast<double>(scale) +
                     static_cast<double>(destination.lo);
    if constexpr (!qxsample::kIsFloat<SrcT>) {
      const int64_t s = static_cast<int64_t>(qxsample::saturateToInt32(t)) + static_cast<int64_t>(offset);
      if constexpr (qxsample::kIsFloat<DstT>) {
        const int64_t hi = qxsample::saturateToInt32(destination.hi);
        const int64_t lo = qxsample::saturateToInt32(destination.lo);
        if (s > hi) return static_cast<DstT>(hi);
        if (s < lo) return static_cast<DstT>(lo);
        return static_cast<DstT>(s);
      } else {
        if (s > destination.hi) return destination.hi;
        if (s < destination.lo) return destination.lo;
        return static_cast<DstT>(s);
      }
    } else if constexpr (!qxsample::kIsFloat<DstT>) {
      const float f = qxsample::narrowFloat(t + static_cast<double>(offset));
      if (f > destination.hi) return destination.hi;
      if (!(f >= destination.lo)) return destination.lo;  // a NaN lands here too
      return static_cast<DstT>(f);  // within the range: the cast truncates
    } else {
      const DstT f = qxsample::narrowFloat(t + static_cast<double>(offset));
      if (f > destination.hi) return destination.hi;
      if (f < destination.lo) return destination.lo;
      return f;
    }
  }

#if QX_HAVE_SSE2
  // computeSample of a float source into 8-bit samples, four at a time and
  // step for step in the same precisions; answers the samples done (a
  // multiple of four).
  int32_t mapFloatsToBytes(uint8_t* out, const float* in, int32_t n) const {
    using namespace qxsse2;
    const __m128 sourceHi = _mm_set1_ps(source.hi);
    const __m128 sourceLo = _mm_set1_ps(source.lo);
    const __m128d sourceLoWide = _mm_set1_pd(static_cast<double>(source.lo));
    const __m128d scaleWide = _mm_set1_pd(static_cast<double>(scale));
    const __m128d destinationLoWide = _mm_set1_pd(static_cast<double>(destination.lo));
    const __m128d offsetWide = _mm_set1_pd(static_cast<double>(offset));
    const __m128 hi = _mm_set1_ps(static_cast<float>(destination.hi));
    const __m128 lo = _mm_set1_ps(static_cast<float>(destination.lo));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      __m128 v = _mm_loadu_ps(in + i);
      v = select(_mm_cmpgt_ps(v, sourceHi), sourceHi, select(_mm_cmplt_ps(v, sourceLo), sourceLo, v));
      auto rescale = [&](__m128d x) {
        const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, sourceLoWide), scaleWide), destinationLoWide);
        return _mm_add_pd(t, offsetWide);
      };
      const __m128 f = narrowFloats(rescale(_mm_cvtps_pd(v)), rescale(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
      const __m128 kept = select(_mm_cmpgt_ps(f, hi), hi, select(_mm_cmpnge_ps(f, lo), lo, f));
      const __m128i words = _mm_cvttps_epi32(kept);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
      const int32_t four = _mm_cvtsi128_si32(bytes);
      std::memcpy(out + i, &four, sizeof four);
    }
    return i;
  }
#endif

  template <typename T>
  static void setSide(QXSampleBounds<T>& range, const QXPixelProps& props) {
    if (bytesPerSample(props) != sizeof(T)) throw QXUtilException(QXError::kConverterSampleBytes);
    const int32_t power = qxsample::powerOfTwo(props.bitsPerSample());
    if constexpr (qxsample::kIsFloat<T>) {
      if (power < 0) throw QXUtilException(QXError::kConverterNegativeRange);
      range.lo = T(0);
      range.hi = static_cast<T>(power);
    } else {
      range.lo = 0;
      range.hi = static_cast<T>(static_cast<uint32_t>(power) - 1u);  // narrowed to the type
    }
  }

  void updateScale() { scale = qxsample::narrowFloat(destination.span() / source.span()); }

  bool tableReady_ = false;
  DstT table_[kTabled ? 256 : 1] = {};
  std::vector<DstT> wideTable_;
};
