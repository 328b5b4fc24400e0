/*
 * Codes signed coefficients plane by plane from the highest set bit, giving each plane its own
 * MQ-coded byte string. encodeBlockBand visits every sample once per plane and asks BandState
 * which neighbours are already significant, and with what sign, to pick an adaptive context.
 * Visiting order matters, since each newly significant sample changes the contexts of those coded
 * after it.
 */
#include "tests/support/kv3/KV3BitPlaneEncoder.h"

#include "tests/support/kv3/KV3MqEncoder.h"

#include <cstdlib>

namespace kv3test {

// Past subband 0 the kinds repeat every four: subbands 1 to 4 give 0, 1, 0, 2.
int zeroCodingKind(uint32_t subband) {
  if (subband == 0) return 0;
  const uint32_t k = (subband - 1) % 4;
  return k == 1 ? 1 : (k == 3 ? 2 : 0);
}

int zeroCodingContext(int kind, int h, int v, int d) {
  // Kind 1 shares the table below with the axes exchanged: h = 0, v = 2 gives 8 here but 4 for
  // kind 0.
  if (kind == 1) {
    const int t = h;
    h = v;
    v = t;
  }
  if (kind == 2) {
    const int hv = h + v;
    if (d >= 3) return 8;
    if (d == 2) return hv == 0 ? 6 : 7;
    if (d == 1) return hv == 0 ? 3 : (hv == 1 ? 4 : 5);
    return hv == 0 ? 0 : (hv == 1 ? 1 : 2);
  }
  if (h == 2) return 8;
  if (h == 1) {
    if (v > 0) return 7;
    return d > 0 ? 6 : 5;
  }
  if (v == 2) return 4;
  if (v == 1) return 3;
  if (d >= 2) return 2;
  return d;
}

int signContext(int h, int v) {
  if (h == 0) return v == 0 ? 9 : 10;
  // Gives 11 for opposite signs, 12 for v = 0 and 13 for equal signs. Mirrored pairs such as (1,
  // -1) and (-1, 1) share a context; signXor tells them apart.
  return 12 + h * v;
}

int signXor(int h, int v) { return (h < 0 || (h == 0 && v < 0)) ? 1 : 0; }

namespace {

class BandState {
 public:
  BandState(uint32_t w, uint32_t h) : w_(w), h_(h), sig_(static_cast<size_t>(w) * h, 0), refined_(sig_.size(), 0) {}

  // 0 insignificant, 1 significant and non-negative, -1 significant negative.
  int at(int64_t x, int64_t y) const {
    // Callers subtract in unsigned arithmetic, so 0 - 1 arrives as 4294967295 and the upper bound
    // rejects it. Outside samples count as insignificant.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return sig_[static_cast<size_t>(y) * w_ + static_cast<size_t>(x)];
  }
  bool significant(int64_t x, int64_t y) const { return at(x, y) != 0; }
  void set(uint32_t x, uint32_t y, int s) { sig_[static_cast<size_t>(y) * w_ + x] = static_cast<int8_t>(s); }
  bool refined(uint32_t x, uint32_t y) const { return refined_[static_cast<size_t>(y) * w_ + x] != 0; }
  void refine(uint32_t x, uint32_t y) { refined_[static_cast<size_t>(y) * w_ + x] = 1; }

 private:
  int64_t w_;
  int64_t h_;
  // Must stay declared before refined_, which is sized from it.
  std::vector<int8_t> sig_;
  std::vector<uint8_t> refined_;
};

int clip1(int s) { return s > 1 ? 1 : (s < -1 ? -1 : s); }

}  // namespace

BandParts encodeBlockBand(const int32_t* c, uint32_t width, uint32_t height, ptrdiff_t rowStride, uint32_t subband,
                          int lastPart) {
  BandParts out;
  uint32_t maxMag = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t m = static_cast<uint32_t>(std::llabs(c[y * rowStride + x]));
      if (m > maxMag) maxMag = m;
    }
  }
  if (maxMag == 0) return out;
  // A maximum of 5 gives top = 2 and first = 29: planes 2, 1, 0 become parts 29, 30, 31.
  int top = 31;
  while (((maxMag >> top) & 1u) == 0) --top;
  const int first = 31 - top;
  if (lastPart > 31) lastPart = 31;
  if (lastPart < first) return out;
  out.first = first;
  out.last = lastPart;

  const int kind = zeroCodingKind(subband);
  // Contexts and significance carry over between parts while mq starts anew, so parts must be
  // coded in order.
  MqContext contexts[19];
  resetMqContexts(contexts);
  BandState st(width, height);
  for (int part = first; part <= lastPart; ++part) {
    const int plane = 31 - part;
    MqEncoder mq;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const int32_t v = c[y * rowStride + x];
        const uint32_t mag = static_cast<uint32_t>(std::llabs(v));
        const int bit = static_cast<int>((mag >> plane) & 1u);
        if (!st.significant(x, y)) {
          const int h = st.significant(x - 1, y) + st.significant(x + 1, y);
          const int vv = st.significant(x, y - 1) + st.significant(x, y + 1);
          const int d = st.significant(x - 1, y - 1) + st.significant(x + 1, y - 1) + st.significant(x - 1, y + 1) +
                        st.significant(x + 1, y + 1);
          mq.encode(bit, contexts[zeroCodingContext(kind, h, vv, d)]);
          if (bit != 0) {
            const int hs = clip1(st.at(x - 1, y) + st.at(x + 1, y));
            const int vs = clip1(st.at(x, y - 1) + st.at(x, y + 1));
            const int negative = v < 0 ? 1 : 0;
            mq.encode(negative ^ signXor(hs, vs), contexts[signContext(hs, vs)]);
            st.set(x, y, negative != 0 ? -1 : 1);
          }
        } else {
          // A lone -5 codes bit 1 (context 0) and sign 1 (context 9) in plane 2, then 0 (context
          // 14) in plane 1 and 1 (context 16) in plane 0.
          int cx = 16;
          if (!st.refined(x, y)) {
            bool any = false;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx)
                if ((dx != 0 || dy != 0) && st.significant(x + dx, y + dy)) any = true;
            cx = any ? 15 : 14;
          }
          st.refine(x, y);
          mq.encode(bit, contexts[cx]);
        }
      }
    }
    out.parts[part] = mq.flush();
  }
  return out;
}

int32_t reconstructLossy(int32_t c, int first, int last, uint32_t positionIndex) {
  if (first < 0 || last < first) return 0;
  const uint32_t mag = static_cast<uint32_t>(std::llabs(c));
  const uint32_t keep = last >= 31 ? 0xFFFFFFFFu : ~((1u << (31 - last)) - 1u);
  uint32_t m = mag & keep & 0x7FFFFFFFu;
  if (m == 0) return 0;
  if (last != 31) {
    // For last = 29, r is 2: magnitude 13 is cut to 12, then becomes 14 at odd positions and 13 at
    // even ones.
    const uint32_t r = 1u << (30 - last);
    m += (positionIndex & 1u) != 0 ? r : r - 1;
  }
  return c < 0 ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
}

}  // namespace kv3test
