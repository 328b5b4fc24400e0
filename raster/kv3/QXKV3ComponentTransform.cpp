/*
 * Maps a stored transform code to a routine, runs it on the decoded coefficients, and clamps CMYK
 * samples. The constructor settles routine, DC offset and status once; apply() answers a non-zero
 * status before touching the planes. clampCmyk() is static and uses no state of the object.
 */
#include "raster/kv3/QXKV3ComponentTransform.h"

#include <algorithm>

namespace {

constexpr int32_t kNotSupported = 2014;

// floor((P + 8192) / 16384) on a 64-bit product.
inline int64_t fx(int64_t p) { return (p + 8192) >> 14; }

}  // namespace

QXKV3ComponentTransform::QXKV3ComponentTransform(int32_t storedCode, int32_t minValue, int32_t maxValue, uint16_t bands)
    : bands_(bands) {
  switch (storedCode) {
    case 1:
      routine_ = 1;
      break;
    case 4:
    case 7:
      routine_ = 10;
      break;
    case 10:
    case 13:
    case 16:
      routine_ = 4;
      break;
    case 19:
    case 20:
      routine_ = 1;
      chromaExcluded_ = storedCode == 20;
      // A negative minimum leaves the offset at 0.
      if (minValue >= 0) {
        // Finds the largest power of two not above a positive maximum: 255 gives 128, 65535 gives
        // 32768. Comparing with half the maximum keeps p from overflowing.
        int32_t p = 1;
        while (p <= maxValue / 2) p *= 2;
        dcOffset_ = p;
      }
      break;
    default:
      status_ = kNotSupported;
      return;
  }
  // apply() passes planes 0 to 2 on unchecked, so the band count is tested here.
  if (routine_ != 1 && bands < 3) status_ = kNotSupported;
}

int32_t QXKV3ComponentTransform::apply(uint32_t subband, int32_t* const* planes, uint64_t count) const {
  if (status_ != 0) return status_;
  if (subband == 0 && dcOffset_ != 0) {
    for (uint16_t b = 0; b < bands_; ++b) {
      if (chromaExcluded_ && (b == 1 || b == 2)) continue;
      int32_t* p = planes[b];
      // Added as unsigned, where an overflow wraps instead of being undefined.
      for (uint64_t i = 0; i < count; ++i)
        p[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i]) + static_cast<uint32_t>(dcOffset_));
    }
  }
  if (routine_ == 10) transform10(planes[0], planes[1], planes[2], count);
  if (routine_ == 4) transform4(planes[0], planes[1], planes[2], count);
  return 0;
}

// Equal inputs end up in band 0 alone: (100, 100, 100) becomes (100, 0, 0), and transform4() turns
// that back into three times 100.
void QXKV3ComponentTransform::transform10(int32_t* band0, int32_t* band1, int32_t* band2, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    const int64_t a = band0[i];
    const int64_t g = band1[i];
    const int64_t b = band2[i];
    const int64_t u = a - g;
    const int64_t v = b - g;
    const int64_t d = u + fx(-22640 * v);
    const int64_t g1 = g + fx(24279 * v - 11469 * u);
    const int64_t c = d + g1;
    const int64_t w = v + fx(19309 * d);
    const int64_t g3 = g1 + fx(19637 * w) - c;
    band0[i] = static_cast<int32_t>(c);
    band1[i] = static_cast<int32_t>(w);
    band2[i] = static_cast<int32_t>(g3);
  }
}

// Takes the steps of transform10() in reverse order. Each rounded term is computed from the same
// operands as there and subtracted instead of added, so the rounding cancels; changing a constant
// or a step in one routine requires the same change in the other.
void QXKV3ComponentTransform::transform4(int32_t* band0, int32_t* band1, int32_t* band2, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    const int64_t a = band0[i];
    const int64_t h = band1[i];
    const int64_t b = band2[i];
    // A shortcut: three zeros would come out as zeros anyway.
    if (a == 0 && h == 0 && b == 0) continue;
    const int64_t b1 = b + a - fx(19637 * h);
    const int64_t h1 = h - fx(19309 * (a - b1));
    const int64_t d = a - b1 - fx(-22640 * h1);
    const int64_t b2 = b1 - fx(24279 * h1 - 11469 * d);
    band0[i] = static_cast<int32_t>(d + b2);
    band1[i] = static_cast<int32_t>(b2);
    band2[i] = static_cast<int32_t>(h1 + b2);
  }
}

int32_t QXKV3ComponentTransform::clampCmyk(int32_t* const* planes, uint64_t count, int32_t storedCode,
                                           uint32_t sampleFormat, int32_t minValue, int32_t maxValue) {
  int32_t hi;
  if (sampleFormat == 5) {
    // The cast keeps the low 8 bits, so a maximum held as -1 becomes 255.
    hi = static_cast<uint8_t>(maxValue);
  } else if (sampleFormat == 7) {
    hi = static_cast<uint16_t>(maxValue);
  } else {
    return kNotSupported;
  }
  const int32_t lo = minValue;
  auto clamp = [lo, hi](int64_t v) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); };
  int32_t* c = planes[0];
  int32_t* m = planes[1];
  int32_t* y = planes[2];
  int32_t* k = planes[3];
  for (uint64_t i = 0; i < count; ++i) {
    if (storedCode == 16) {
      // With limits 0 and 255, C, M, Y, K of 100, 80, 90, 30 give K = 80 - 30 = 50 and then 50,
      // 30, 40 for the others. The 64-bit difference cannot overflow before the clamp.
      const int32_t kk = clamp(static_cast<int64_t>(std::min({c[i], m[i], y[i]})) - k[i]);
      k[i] = kk;
      c[i] = clamp(static_cast<int64_t>(c[i]) - kk);
      m[i] = clamp(static_cast<int64_t>(m[i]) - kk);
      y[i] = clamp(static_cast<int64_t>(y[i]) - kk);
    } else {
      c[i] = clamp(c[i]);
      m[i] = clamp(m[i]);
      y[i] = clamp(y[i]);
      k[i] = clamp(k[i]);
    }
  }
  return 0;
}
