// The one-dimensional inverse 9/7 lifting of KV2 synthesis.
//
// A node's axis interleaves its two children: X(2n) is low-pass sample n and
// X(2n + 1) high-pass sample n, for positions 0 .. lowExtent + highExtent - 1
// (the children's full extents). The signal is extended whole-sample
// symmetrically about its first and last position. The filter's K scaling is
// not applied here; the per-node gains carry it into the dequantisation step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QXKV2Lift {

// Lifting constants, single precision, in the order the inverse applies them.
inline constexpr float kDelta = 0.44350684f;
inline constexpr float kGamma = 0.8829111f;
inline constexpr float kBeta = 0.052980117f;
inline constexpr float kAlpha = 1.5861344f;

// The longest axis an image may have, at any level: the synthesis windows
// reach a few positions past an axis's last sample, and those positions must
// still fit 32 bits.
inline constexpr int32_t kMaxExtent = INT32_MAX - 16;

// ceil(v / 2) and floor(v / 2) for any sign of v.
constexpr int32_t ceilHalf(int32_t v) { return (v + 1) >> 1; }
constexpr int32_t floorHalf(int32_t v) { return v >> 1; }

// First low-pass and high-pass sample that output position x0 depends on,
// before clamping to 0; last ones for output position x1.
constexpr int32_t lowWindowStart(int32_t x0) { return ceilHalf(x0 - 3); }
constexpr int32_t highWindowStart(int32_t x0) { return ceilHalf(x0 - 5); }
constexpr int32_t windowEnd(int32_t x1) { return floorHalf(x1 + 3); }

// Position of X(q) once the symmetric extension about 0 and n - 1 is folded.
// The period is computed in 64 bits: an axis may be up to 2^31 - 1 long.
inline int32_t foldPosition(int32_t q, int32_t n) {
  if (n <= 1) return 0;
  const int64_t period = 2 * (int64_t{n} - 1);
  int64_t r = q % period;
  if (r < 0) r += period;
  return static_cast<int32_t>(r < n ? r : period - r);
}

// One lifting step: X(q) += c (X(q - 1) + X(q + 1)) for every position q of
// the given parity (0 even, 1 odd) in [first, last]; x[q] is X(q).
inline void liftStep(float* x, int32_t first, int32_t last, int32_t parity, float c) {
  for (int32_t q = first + ((first ^ parity) & 1); q <= last; q += 2) x[q] = x[q] + c * (x[q - 1] + x[q + 1]);
}

// Floats of room inverseLift97RowInPlace needs before and after a window.
inline constexpr int32_t kRowMargin = 4;

// Lines the synthesis lifts together (see inverseLift97Lines).
inline constexpr int32_t kBatchLines = 16;

// Floats of scratch that inverseLift97 needs for outputs x0 .. x1.
constexpr size_t scratchFloats(int32_t x0, int32_t x1) { return static_cast<size_t>(x1 - x0 + 1) + 8; }

}  // namespace QXKV2Lift

// Writes X(x0) .. X(x1) of the reconstructed signal to out, contiguously.
// low points at low-pass sample max(ceil((x0 - 3) / 2), 0) and high at
// high-pass sample max(ceil((x0 - 5) / 2), 0); successive input samples are
// stride floats apart; every sample the outputs depend on (after folding the
// extension) must lie in the windows the node construction gives. scratch
// holds QXKV2Lift::scratchFloats(x0, x1) floats. Every intermediate value is
// rounded to single precision, so a position's result does not depend on
// which range it was computed in.
void inverseLift97(float* out, int32_t x0, int32_t x1, const float* low, const float* high, ptrdiff_t stride,
                   int32_t lowExtent, int32_t highExtent, float* scratch);

// inverseLift97 of `lines` neighbouring signals at once (the columns of a
// node, say): line c reads low + c and high + c with the given stride and
// writes its outputs to out + c x outLineStride. scratch holds
// QXKV2Lift::scratchFloats(x0, x1) x lines floats. Each line's results are
// those of inverseLift97, bit for bit.
// With SSE2, groups of four lines are lifted in one vector sweep.
void inverseLift97Lines(float* out, ptrdiff_t outLineStride, int32_t lines, int32_t x0, int32_t x1, const float* low,
                        const float* high, ptrdiff_t stride, int32_t lowExtent, int32_t highExtent, float* scratch);
// The same, step by step over the whole range without the vector sweep:
// the reference the fast path is held to.
void inverseLift97LinesPlain(float* out, ptrdiff_t outLineStride, int32_t lines, int32_t x0, int32_t x1,
                             const float* low, const float* high, ptrdiff_t stride, int32_t lowExtent,
                             int32_t highExtent, float* scratch);

// inverseLift97Lines with the outputs by position: position q's outputs of
// lines 0 .. lines - 1 lie side by side from out + (q - x0) x
// outPositionStride (the rows of a plane, when the lines are its columns).
void inverseLift97LinesByPosition(float* out, ptrdiff_t outPositionStride, int32_t lines, int32_t x0, int32_t x1,
                                  const float* low, const float* high, ptrdiff_t stride, int32_t lowExtent,
                                  int32_t highExtent, float* scratch);

// inverseLift97 of one signal whose low-pass and high-pass samples lie side
// by side (stride 1), lifted where they are: low holds lowCount samples from
// low-pass sample max(ceil((x0 - 3) / 2), 0), high highCount from high-pass
// sample max(ceil((x0 - 5) / 2), 0), and both are overwritten, together with
// up to QXKV2Lift::kRowMargin floats before and after them (the positions
// beyond the signal's ends). Four samples at a time with SSE2; the outputs
// X(x0) .. X(x1) are interleaved into out with the same bits as
// inverseLift97. 8024 when the windows and margins do not hold every
// position the outputs need.
void inverseLift97RowInPlace(float* out, int32_t x0, int32_t x1, float* low, int32_t lowCount, float* high,
                             int32_t highCount, int32_t lowExtent, int32_t highExtent);
