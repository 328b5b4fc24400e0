#include "raster/kv2/QXKV2Lifting.h"

#include "raster/framework/base/QXSse2.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstring>

namespace {

#if QX_HAVE_SSE2
// The four lifting steps of liftLines in one sweep, four lines per vector
// (lines is a multiple of four). Step k (parity k & 1) at position p needs
// step k - 1 at p - 1 and p + 1 and must come before step k + 1 at p - 1 and
// p + 1; doing step k at p = t - k for even t, steps in order, keeps exactly
// that, so every value is computed from the same operands with the same
// single-precision operations as step by step over the whole range.
void liftFused(float* xs, int32_t lines, int32_t base, int32_t lo, int32_t hi) {
  using namespace QXKV2Lift;
  const __m128 c[4] = {_mm_set1_ps(-kDelta), _mm_set1_ps(-kGamma), _mm_set1_ps(kBeta), _mm_set1_ps(kAlpha)};
  const ptrdiff_t n = lines;
  auto step = [&](int32_t k, int32_t p) {
    float* v = xs + static_cast<ptrdiff_t>(p - base) * n;
    for (ptrdiff_t i = 0; i < n; i += 4) {
      const __m128 sum = _mm_add_ps(_mm_loadu_ps(v - n + i), _mm_loadu_ps(v + n + i));
      _mm_storeu_ps(v + i, _mm_add_ps(_mm_loadu_ps(v + i), _mm_mul_ps(c[k], sum)));
    }
  };
  const int32_t firstEven = lo - (lo & 1);
  // Near the ends some of the four positions lie outside [lo, hi].
  auto edge = [&](int32_t t) {
    for (int32_t k = 0; k < 4; ++k)
      if (t - k >= lo && t - k <= hi) step(k, t - k);
  };
  int32_t t = firstEven;
  for (; t <= hi + 3 && t - 3 < lo; t += 2) edge(t);
  for (; t <= hi; t += 2) {
    step(0, t);
    step(1, t - 1);
    step(2, t - 2);
    step(3, t - 3);
  }
  for (; t <= hi + 3; t += 2) edge(t);
}
#endif

// The synthesis of `lines` signals side by side: sample i of line c is at
// low + c + i x stride (and likewise high), its outputs go to
// out + c x outLineStride. xs holds X(q) of line c at (q - base) x lines + c.
// kLines is the line count when it is known at compile time (0: use lines).
// kFast: the lifting steps of a multiple of four lines in one vector sweep
// (liftFused) rather than step by step; the results are the same bits.
// outPositionStride 0: line l's outputs lie side by side from
// out + l x outLineStride; otherwise position q's outputs of all lines lie
// side by side from out + (q - x0) x outPositionStride.
template <int32_t kLines, bool kFast>
void liftLines(float* out, ptrdiff_t outLineStride, ptrdiff_t outPositionStride, int32_t linesArg, int32_t x0,
               int32_t x1, const float* low, const float* high, ptrdiff_t stride, int32_t lowExtent,
               int32_t highExtent, float* xs) {
  using namespace QXKV2Lift;
  const int32_t lines = kLines ? kLines : linesArg;
  const int32_t n = lowExtent + highExtent;
  if (n <= 1) {
    // A one-sample axis has no high-pass half: the signal is its low sample.
    for (int32_t c = 0; c < lines; ++c)
      for (int32_t q = x0; q <= x1; ++q)
        out[outPositionStride ? (q - x0) * outPositionStride + c : c * outLineStride + (q - x0)] = low[c];
    return;
  }
  const int32_t lowStart = std::max(lowWindowStart(x0), 0);
  const int32_t highStart = std::max(highWindowStart(x0), 0);
  // The positions the outputs depend on: low-pass samples from
  // ceil((x0 - 3) / 2) to floor((x1 + 3) / 2), high-pass samples from
  // ceil((x0 - 5) / 2) to the same end, before the extension is folded.
  const int32_t first = std::min(2 * lowWindowStart(x0), 2 * highWindowStart(x0) + 1);
  const int32_t last = 2 * windowEnd(x1) + 1;
  const int32_t base = x0 - 4;
  auto at = [&](int32_t q) { return xs + static_cast<ptrdiff_t>(q - base) * lines; };
  for (int32_t q = first; q <= last; ++q) {
    const int32_t m = (q >= 0 && q < n) ? q : foldPosition(q, n);
    const float* src = (m & 1) ? high + ((m - 1) / 2 - highStart) * stride : low + (m / 2 - lowStart) * stride;
    std::memcpy(at(q), src, sizeof(float) * static_cast<size_t>(lines));
  }
  // The inverse lifting steps without the K scaling, each over every
  // position of its parity that has both neighbours; every intermediate
  // value is rounded to single precision.
#if QX_HAVE_SSE2
  if (kFast && lines % 4 == 0) {
    liftFused(xs, lines, base, first + 1, last - 1);
  } else
#endif
  {
  const float c[4] = {-kDelta, -kGamma, kBeta, kAlpha};
  for (int32_t step = 0; step < 4; ++step) {
    const int32_t parity = step & 1;
    for (int32_t q = first + 1 + (((first + 1) ^ parity) & 1); q <= last - 1; q += 2) {
      float* __restrict v = at(q);
      const float* __restrict before = at(q - 1);
      const float* __restrict after = at(q + 1);
      const float k = c[step];
      for (int32_t l = 0; l < lines; ++l) v[l] = v[l] + k * (before[l] + after[l]);
    }
  }
  }
  if (outPositionStride) {
    for (int32_t q = x0; q <= x1; ++q)
      std::memcpy(out + (q - x0) * outPositionStride, at(q), sizeof(float) * static_cast<size_t>(lines));
    return;
  }
  // The outputs go back line by line: position q of line l to
  // out[l x outLineStride + q - x0]; full batches move as 4 x 4 squares.
  int32_t q = x0;
#if QX_HAVE_SSE2
  if constexpr (kLines > 0 && kLines % 4 == 0) {
    for (; q + 3 <= x1; q += 4) {
      for (int32_t l = 0; l < kLines; l += 4) {
        __m128 a = _mm_loadu_ps(at(q) + l), b = _mm_loadu_ps(at(q + 1) + l);
        __m128 c2 = _mm_loadu_ps(at(q + 2) + l), d = _mm_loadu_ps(at(q + 3) + l);
        _MM_TRANSPOSE4_PS(a, b, c2, d);
        float* o = out + l * outLineStride + (q - x0);
        _mm_storeu_ps(o, a);
        _mm_storeu_ps(o + outLineStride, b);
        _mm_storeu_ps(o + 2 * outLineStride, c2);
        _mm_storeu_ps(o + 3 * outLineStride, d);
      }
    }
  }
#endif
  for (; q <= x1; ++q) {
    const float* v = at(q);
    for (int32_t l = 0; l < lines; ++l) out[l * outLineStride + (q - x0)] = v[l];
  }
}

}  // namespace

void inverseLift97(float* out, int32_t x0, int32_t x1, const float* low, const float* high, ptrdiff_t stride,
                   int32_t lowExtent, int32_t highExtent, float* scratch) {
  liftLines<1, false>(out, 0, 0, 1, x0, x1, low, high, stride, lowExtent, highExtent, scratch);
}

void inverseLift97Lines(float* out, ptrdiff_t outLineStride, int32_t lines, int32_t x0, int32_t x1, const float* low,
                        const float* high, ptrdiff_t stride, int32_t lowExtent, int32_t highExtent, float* scratch) {
  // Full batches of the synthesis have a line count known to the compiler.
  if (lines == QXKV2Lift::kBatchLines)
    liftLines<QXKV2Lift::kBatchLines, true>(out, outLineStride, 0, lines, x0, x1, low, high, stride, lowExtent,
                                            highExtent, scratch);
  else
    liftLines<0, true>(out, outLineStride, 0, lines, x0, x1, low, high, stride, lowExtent, highExtent, scratch);
}

void inverseLift97LinesPlain(float* out, ptrdiff_t outLineStride, int32_t lines, int32_t x0, int32_t x1,
                             const float* low, const float* high, ptrdiff_t stride, int32_t lowExtent,
                             int32_t highExtent, float* scratch) {
  liftLines<0, false>(out, outLineStride, 0, lines, x0, x1, low, high, stride, lowExtent, highExtent, scratch);
}

void inverseLift97LinesByPosition(float* out, ptrdiff_t outPositionStride, int32_t lines, int32_t x0, int32_t x1,
                                  const float* low, const float* high, ptrdiff_t stride, int32_t lowExtent,
                                  int32_t highExtent, float* scratch) {
  if (lines == QXKV2Lift::kBatchLines)
    liftLines<QXKV2Lift::kBatchLines, true>(out, 0, outPositionStride, lines, x0, x1, low, high, stride, lowExtent,
                                            highExtent, scratch);
  else
    liftLines<0, true>(out, 0, outPositionStride, lines, x0, x1, low, high, stride, lowExtent, highExtent, scratch);
}

void inverseLift97RowInPlace(float* out, int32_t x0, int32_t x1, float* low, int32_t lowCount, float* high,
                             int32_t highCount, int32_t lowExtent, int32_t highExtent) {
  using namespace QXKV2Lift;
  const int32_t n = lowExtent + highExtent;
  if (n <= 1) {
    std::fill(out, out + (x1 - x0 + 1), low[0]);
    return;
  }
  const int32_t lowStart = std::max(lowWindowStart(x0), 0);
  const int32_t highStart = std::max(highWindowStart(x0), 0);
  const int32_t first = std::min(2 * lowWindowStart(x0), 2 * highWindowStart(x0) + 1);
  const int32_t last = 2 * windowEnd(x1) + 1;
  // X(2e) is even[e], X(2o + 1) is odd[o]: the windows themselves, with the
  // margins around them for the positions beyond the signal's ends.
  const int32_t eFirst = ceilHalf(first), eLast = floorHalf(last);
  const int32_t oFirst = ceilHalf(first - 1), oLast = floorHalf(last - 1);
  if (eFirst < lowStart - kRowMargin || eLast >= lowStart + lowCount + kRowMargin ||
      oFirst < highStart - kRowMargin || oLast >= highStart + highCount + kRowMargin)
    throw QXUtilException(QXError::kKV2LowRange);
  float* const even = low - lowStart;
  float* const odd = high - highStart;
  // Positions beyond the signal's ends take the samples they fold onto,
  // which lie inside the windows; every other position needed is there.
  auto sample = [&](int32_t q) {
    const int32_t m = foldPosition(q, n);
    return (m & 1) ? odd[(m - 1) / 2] : even[m / 2];
  };
  // Before the start: e < 0 and o < 0; past the end: 2e >= n and
  // 2o + 1 >= n.
  for (int32_t e = eFirst; e <= std::min(eLast, -1); ++e) even[e] = sample(2 * e);
  for (int32_t e = std::max(eFirst, (n + 1) / 2); e <= eLast; ++e) even[e] = sample(2 * e);
  for (int32_t o = oFirst; o <= std::min(oLast, -1); ++o) odd[o] = sample(2 * o + 1);
  for (int32_t o = std::max(oFirst, n / 2); o <= oLast; ++o) odd[o] = sample(2 * o + 1);
  // v[i] = v[i] + c (a[i] + b[i]) over count samples, as the plain step.
  auto lift = [](float* v, const float* a, const float* b, int32_t count, float c) {
    int32_t i = 0;
#if QX_HAVE_SSE2
    const __m128 k = _mm_set1_ps(c);
    for (; i + 4 <= count; i += 4) {
      const __m128 sum = _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
      _mm_storeu_ps(v + i, _mm_add_ps(_mm_loadu_ps(v + i), _mm_mul_ps(k, sum)));
    }
#endif
    for (; i < count; ++i) v[i] = v[i] + c * (a[i] + b[i]);
  };
  // Positions first + 1 .. last - 1 of each parity, as in the plain steps:
  // even 2e takes odd e - 1 and e, odd 2o + 1 takes even o and o + 1.
  const int32_t e0 = ceilHalf(first + 1), e1 = floorHalf(last - 1);
  const int32_t o0 = ceilHalf(first), o1 = floorHalf(last - 2);
  const float c[4] = {-kDelta, -kGamma, kBeta, kAlpha};
  for (int32_t step = 0; step < 4; ++step) {
    if (step % 2 == 0)
      lift(even + e0, odd + (e0 - 1), odd + e0, e1 - e0 + 1, c[step]);
    else
      lift(odd + o0, even + o0, even + (o0 + 1), o1 - o0 + 1, c[step]);
  }
  // Interleave X(x0) .. X(x1) into out.
  int32_t q = x0;
  float* o = out;
  if (q & 1) *o++ = odd[floorHalf(q - 1)], ++q;
  int32_t e = floorHalf(q);
#if QX_HAVE_SSE2
  for (; q + 7 <= x1; q += 8, e += 4, o += 8) {
    const __m128 ev = _mm_loadu_ps(even + e), od = _mm_loadu_ps(odd + e);
    _mm_storeu_ps(o, _mm_unpacklo_ps(ev, od));
    _mm_storeu_ps(o + 4, _mm_unpackhi_ps(ev, od));
  }
#endif
  for (; q <= x1; ++q, ++o) *o = (q & 1) ? odd[floorHalf(q - 1)] : even[floorHalf(q)];
}
