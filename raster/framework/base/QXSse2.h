// SSE2 helpers of the vector paths (converters, dequantisation). Each vector
// step is the same IEEE operation in the same precision as the scalar code it
// stands for, so both give the same bits; QX_HAVE_SSE2 is 0 where SSE2 is
// absent and the scalar code runs alone.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QX_HAVE_SSE2 1
#include <emmintrin.h>

#include <cfloat>
#include <limits>

namespace qxsse2 {

// Per lane: a where the mask is set, else b.
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline __m128d select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// qxsample::narrowFloat of four doubles (low's two, then high's two): beyond
// the float range an infinity of the sign, otherwise the rounded value.
inline __m128 narrowFloats(__m128d low, __m128d high) {
  const __m128d max = _mm_set1_pd(FLT_MAX);
  const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d sign = _mm_set1_pd(-0.0);
  auto held = [&](__m128d v) {
    // |v| > FLT_MAX (false for a NaN): the infinity of v's sign.
    const __m128d beyond = _mm_cmpgt_pd(_mm_andnot_pd(sign, v), max);
    if (_mm_movemask_pd(beyond) == 0) return v;
    return select(beyond, _mm_or_pd(_mm_and_pd(v, sign), inf), v);
  };
  return _mm_movelh_ps(_mm_cvtpd_ps(held(low)), _mm_cvtpd_ps(held(high)));
}

}  // namespace qxsse2
#else
#define QX_HAVE_SSE2 0
#endif
