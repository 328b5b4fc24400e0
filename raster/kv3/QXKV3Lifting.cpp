#include "raster/kv3/QXKV3Lifting.h"

namespace QXKV3Lifting {

void inverseLine(int32_t* x, size_t n, ptrdiff_t stride) {
  if (n < 2) return;
  auto at = [&](size_t i) -> int32_t& { return x[static_cast<ptrdiff_t>(i) * stride]; };
  for (size_t i = 0; i < n; i += 2) {
    const int32_t left = i == 0 ? at(1) : at(i - 1);
    const int32_t right = i + 1 < n ? at(i + 1) : at(i - 1);
    at(i) = wrapSub(at(i), r4(wrapAdd(left, right)));
  }
  for (size_t i = 1; i < n; i += 2) {
    const int32_t right = i + 1 < n ? at(i + 1) : at(i - 1);
    at(i) = wrapAdd(at(i), r2(wrapAdd(at(i - 1), right)));
  }
}

void inverseSpan(int32_t* x, int32_t lo, int32_t hi, int32_t n) {
  if (n < 2 || hi <= lo) return;
  int32_t* const base = x - lo;  // base[c] is column c
  // Even columns with both neighbours in the range, mirrored at the line's
  // ends: from the first even column after lo (column 0 at the start).
  int32_t c = lo == 0 ? 0 : ((lo & 1) != 0 ? lo + 1 : lo + 2);
  const int32_t firstEven = c;
  if (c == 0) {
    base[0] = wrapSub(base[0], r4(wrapAdd(base[1], base[1])));
    c = 2;
  }
  for (; c + 1 <= hi; c += 2) base[c] = wrapSub(base[c], r4(wrapAdd(base[c - 1], base[c + 1])));
  if (c == hi && hi == n - 1) base[c] = wrapSub(base[c], r4(wrapAdd(base[c - 1], base[c - 1])));
  // Odd columns between two updated even ones (or after the last column's
  // mirror image).
  int32_t o = firstEven + 1;
  for (; o + 1 < hi || (o + 1 == hi && hi == n - 1); o += 2)
    base[o] = wrapAdd(base[o], r2(wrapAdd(base[o - 1], base[o + 1])));
  if (o == hi && hi == n - 1) base[o] = wrapAdd(base[o], r2(wrapAdd(base[o - 1], base[o - 1])));
}

void inverseEvenRow(int32_t* out, const int32_t* g, const int32_t* above, const int32_t* below, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = wrapSub(g[i], r4(wrapAdd(above[i], below[i])));
}

void inverseOddRow(int32_t* out, const int32_t* g, const int32_t* above, const int32_t* below, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = wrapAdd(g[i], r2(wrapAdd(above[i], below[i])));
}

}  // namespace QXKV3Lifting
