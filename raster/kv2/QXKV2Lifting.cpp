#include "raster/kv2/QXKV2Lifting.h"

#include <algorithm>

void inverseLift97(float* out, int32_t x0, int32_t x1, const float* low, const float* high, ptrdiff_t stride,
                   int32_t lowExtent, int32_t highExtent, float* scratch) {
  using namespace QXKV2Lift;
  const int32_t n = lowExtent + highExtent;
  if (n <= 1) {
    // A one-sample axis has no high-pass half: the signal is its low sample.
    for (int32_t q = x0; q <= x1; ++q) out[q - x0] = low[0];
    return;
  }
  const int32_t lowStart = std::max(lowWindowStart(x0), 0);
  const int32_t highStart = std::max(highWindowStart(x0), 0);
  // The positions the outputs depend on: low-pass samples from
  // ceil((x0 - 3) / 2) to floor((x1 + 3) / 2), high-pass samples from
  // ceil((x0 - 5) / 2) to the same end, before folding. x[q] is X(q) for q in
  // [first, last].
  const int32_t first = std::min(2 * lowWindowStart(x0), 2 * highWindowStart(x0) + 1);
  const int32_t last = 2 * windowEnd(x1) + 1;
  float* x = scratch - (x0 - 4);
  const int32_t inFirst = std::max(first, 0);
  const int32_t inLast = std::min(last, n - 1);
  auto load = [&](int32_t q, int32_t m) {
    x[q] = (m & 1) ? high[((m - 1) / 2 - highStart) * stride] : low[(m / 2 - lowStart) * stride];
  };
  for (int32_t q = first; q < inFirst; ++q) load(q, foldPosition(q, n));
  // Inside the signal: even positions from the low-pass window, odd ones
  // from the high-pass window, each a straight run.
  if (inFirst <= inLast) {
    const int32_t e0 = inFirst + (inFirst & 1), o0 = inFirst + ((inFirst & 1) ^ 1);
    const float* lp = low + (e0 / 2 - lowStart) * stride;
    for (int32_t q = e0; q <= inLast; q += 2, lp += stride) x[q] = *lp;
    const float* hp = high + ((o0 - 1) / 2 - highStart) * stride;
    for (int32_t q = o0; q <= inLast; q += 2, hp += stride) x[q] = *hp;
  }
  for (int32_t q = std::max(inLast + 1, first); q <= last; ++q) load(q, foldPosition(q, n));

  // Inverse lifting: steps 3 to 6 of the standard irreversible 9/7 synthesis,
  // each over every position of its parity that has both neighbours.
  liftStep(x, first + 1, last - 1, 0, -kDelta);
  liftStep(x, first + 1, last - 1, 1, -kGamma);
  liftStep(x, first + 1, last - 1, 0, kBeta);
  liftStep(x, first + 1, last - 1, 1, kAlpha);
  std::copy(x + x0, x + x1 + 1, out);
}
