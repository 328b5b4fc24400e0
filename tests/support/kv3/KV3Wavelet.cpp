/*
 * Splits an image into the subband table and records what a synthesis should give at every level.
 * decompose starts at the finest level and hands the low band of each analyse to the next; analyse
 * runs forwardLine over rows, then columns, and sorts the results by even and odd position.
 * subbandSize works out the table's sizes without transforming anything.
 */
#include "tests/support/kv3/KV3Wavelet.h"

namespace kv3test {

namespace {

// Goes through unsigned values, because signed overflow is undefined while these sums must wrap.
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Nearest, ties to even: s / 4 and t / 2.
int32_t quarter(int32_t s) {
  const int64_t q = s >> 2;
  const int32_t rem = s & 3;
  // 6 / 4 and 10 / 4 both give 2. The shift floors, so negative sums follow the same rule.
  if (rem == 3 || (rem == 2 && (q & 1) != 0)) return static_cast<int32_t>(q + 1);
  return static_cast<int32_t>(q);
}
int32_t half(int32_t t) {
  const int64_t q = t >> 1;
  if ((t & 1) != 0 && (q & 1) != 0) return static_cast<int32_t>(q + 1);
  return static_cast<int32_t>(q);
}

uint32_t nextRandom(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

}  // namespace

void forwardLine(int32_t* x, size_t n, ptrdiff_t stride) {
  // mirror needs two samples: with one, index -1 would map to 1, past the end.
  if (n < 2) return;
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = x[static_cast<ptrdiff_t>(i) * stride];
  auto mirror = [n](ptrdiff_t i) -> size_t {
    if (i < 0) return static_cast<size_t>(-i);
    if (static_cast<size_t>(i) >= n) return 2 * (n - 1) - static_cast<size_t>(i);
    return static_cast<size_t>(i);
  };
  // All odd samples must be done first, since the update below reads their new values. 10, 12, 14,
  // 16 becomes 10, 0, 14, 2.
  for (size_t i = 1; i < n; i += 2) {
    v[i] = sub(v[i], half(add(v[mirror(static_cast<ptrdiff_t>(i) - 1)], v[mirror(static_cast<ptrdiff_t>(i) + 1)])));
  }
  for (size_t i = 0; i < n; i += 2) {
    v[i] = add(v[i], quarter(add(v[mirror(static_cast<ptrdiff_t>(i) - 1)], v[mirror(static_cast<ptrdiff_t>(i) + 1)])));
  }
  for (size_t i = 0; i < n; ++i) x[static_cast<ptrdiff_t>(i) * stride] = v[i];
}

Split analyse(const Plane& p) {
  Plane t = p;
  for (uint32_t y = 0; y < t.height; ++y) forwardLine(&t.at(0, y), t.width, 1);
  for (uint32_t x = 0; x < t.width; ++x) forwardLine(&t.at(x, 0), t.height, t.width);
  const uint32_t wl = (t.width + 1) / 2;
  const uint32_t wh = t.width / 2;
  const uint32_t hl = (t.height + 1) / 2;
  const uint32_t hh = t.height / 2;
  Split s{Plane(wl, hl), Plane(wh, hl), Plane(wl, hh), Plane(wh, hh)};
  for (uint32_t y = 0; y < t.height; ++y) {
    for (uint32_t x = 0; x < t.width; ++x) {
      const int32_t v = t.at(x, y);
      if ((y & 1) == 0) {
        ((x & 1) == 0 ? s.ll : s.hl).at(x / 2, y / 2) = v;
      } else {
        ((x & 1) == 0 ? s.lh : s.hh).at(x / 2, y / 2) = v;
      }
    }
  }
  return s;
}

Decomposition decompose(const Plane& image, const WaveletOptions& options) {
  const uint32_t L = options.levels;
  Decomposition d;
  d.subbands.resize(4 * L + 1);
  d.expected.resize(L + 1);
  uint32_t seed = options.seed;
  Plane a = image;
  for (uint32_t n = L; n >= 1; --n) {
    // From the second pass on, a has had its residual taken off, so this is the picture before the
    // finer level's LL entry is added.
    d.expected[n] = a;
    Split s = analyse(a);
    Plane residual(s.ll.width, s.ll.height);
    if ((options.residuals && n >= 2) || (options.splitLowBand && n == 1)) {
      for (int32_t& v : residual.samples) v = static_cast<int32_t>(nextRandom(seed) % 2001) - 1000;
    }
    // Entry 1 is part of the coarsest band, so level 0 expects the low band before the split.
    if (n == 1) d.expected[0] = s.ll;
    a = s.ll;
    for (size_t i = 0; i < a.samples.size(); ++i) a.samples[i] = sub(a.samples[i], residual.samples[i]);
    d.subbands[4 * n - 3] = residual;
    d.subbands[4 * n - 2] = s.hl;
    d.subbands[4 * n - 1] = s.lh;
    d.subbands[4 * n] = s.hh;
  }
  d.subbands[0] = a;
  if (L == 0) d.expected[0] = image;
  return d;
}

void subbandSize(uint32_t width, uint32_t height, uint32_t levels, uint32_t subband, uint32_t& w, uint32_t& h) {
  uint32_t cw = width;
  uint32_t ch = height;
  for (uint32_t k = levels; k >= 1; --k) {
    // Level k owns entries 4k - 3 to 4k. For 100 x 50, two levels and subband 2, one halving gives
    // 50 x 25 and the HL part is 25 x 13. Subband 0 matches no level and gets the fully halved
    // size.
    if (subband >= 4 * k - 3 && subband <= 4 * k) {
      const uint32_t kind = (subband - 1) % 4;  // 0 LL, 1 HL, 2 LH, 3 HH
      w = (kind == 0 || kind == 2) ? (cw + 1) / 2 : cw / 2;
      h = (kind == 0 || kind == 1) ? (ch + 1) / 2 : ch / 2;
      return;
    }
    cw = (cw + 1) / 2;
    ch = (ch + 1) / 2;
  }
  w = cw;
  h = ch;
}

}  // namespace kv3test
