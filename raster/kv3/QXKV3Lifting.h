// The reversible 5/3 lifting steps of the KV3 synthesis, on 32-bit samples
// with wrap-around sums (so that no input overflows and each step is undone
// exactly by its forward step). Low-pass samples sit at even positions,
// high-pass ones at odd positions; missing neighbours come from whole-sample
// symmetric extension (x[-1] = x[1], x[n] = x[n - 2]); a line of one sample
// is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QXKV3Lifting {

inline int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// s / 4 and t / 2 rounded to nearest, ties to even.
inline int32_t r4(int32_t s) { return (s >> 2) + (((s >> 2) | s) & (s >> 1) & 1); }
inline int32_t r2(int32_t t) { return (t >> 1) + ((t >> 1) & t & 1); }

// The plain routine: the whole line of n samples, stride apart.
void inverseLine(int32_t* x, size_t n, ptrdiff_t stride);

// The routine the synthesis runs: columns lo..hi (x[0] is column lo) of a
// line of n samples. Every column from the first low-pass one after lo to
// the last one before hi comes out exact (all of them when the range
// touches the line's ends); the ends of a range inside the line only feed
// their neighbours.
void inverseSpan(int32_t* x, int32_t lo, int32_t hi, int32_t n);

// The vertical steps over n columns: an even row from its grid row and the
// odd grid rows above and below it; an odd row from its grid row and the
// finished even rows above and below it.
void inverseEvenRow(int32_t* out, const int32_t* g, const int32_t* above, const int32_t* below, size_t n);
void inverseOddRow(int32_t* out, const int32_t* g, const int32_t* above, const int32_t* below, size_t n);

}  // namespace QXKV3Lifting
