/*
 * Applies a colour lifting or a DC shift to subband planes in place. forwardColourStep picks the
 * action from the stored code and transforms one triple of samples at a time; a code it does not
 * test for changes nothing. Both transforms round through scaled and undo each other exactly.
 */
#include "tests/support/kv3/KV3ColourStep.h"

namespace kv3test {

namespace {

// Rounded product of a sample difference by a constant in 1/16384 units.
int64_t scaled(int64_t difference, int64_t constant) {
  const int64_t p = difference * constant + 8192;
  // Division cuts towards zero, so the negative branch rebuilds a floor and halves go up on both
  // sides: 1.5 gives 2 and -1.5 gives -1.
  return p >= 0 ? p / 16384 : -((-p + 16383) / 16384);
}

}  // namespace

void colourTransform10(int32_t& band0, int32_t& band1, int32_t& band2) {
  const int64_t a = band0;
  const int64_t g = band1;
  const int64_t b = band2;
  const int64_t u = a - g;
  const int64_t v = b - g;
  const int64_t d = u + scaled(v, -22640);
  const int64_t g1 = g + scaled(1, 24279 * v - 11469 * u);
  const int64_t c = d + g1;
  const int64_t w = v + scaled(d, 19309);
  band0 = static_cast<int32_t>(c);
  band1 = static_cast<int32_t>(w);
  band2 = static_cast<int32_t>(g1 + scaled(w, 19637) - c);
}

// Runs the steps of colourTransform10 backwards, so each rounded term is recomputed from the same
// operands and cancels: (100, 100, 100) becomes (100, 0, 0) there and comes back here.
void colourTransform4(int32_t& band0, int32_t& band1, int32_t& band2) {
  const int64_t a = band0;
  const int64_t h = band1;
  const int64_t b = band2;
  if (a == 0 && h == 0 && b == 0) return;
  const int64_t b1 = b + a - scaled(h, 19637);
  const int64_t h1 = h - scaled(a - b1, 19309);
  const int64_t d = a - b1 - scaled(h1, -22640);
  const int64_t b2 = b1 - scaled(1, 24279 * h1 - 11469 * d);
  band0 = static_cast<int32_t>(d + b2);
  band1 = static_cast<int32_t>(b2);
  band2 = static_cast<int32_t>(h1 + b2);
}

int32_t dcOffsetFor(int32_t minValue, int32_t maxValue) {
  if (minValue < 0) return 0;
  // 64 bits keep p * 2 from overflowing near the top of the range; 255 gives 128 and 256 gives
  // 256.
  int64_t p = 1;
  while (p * 2 <= maxValue) p *= 2;
  return static_cast<int32_t>(p);
}

void forwardColourStep(std::vector<std::vector<Plane>>& subbands, int32_t storedCode, int32_t minValue,
                       int32_t maxValue) {
  const bool t10 = storedCode == 10 || storedCode == 13 || storedCode == 16;
  const bool t4 = storedCode == 4 || storedCode == 7;
  if (t10 || t4) {
    for (auto& s : subbands) {
      // Each subband needs three planes, with bands 1 and 2 no smaller than band 0.
      for (size_t i = 0; i < s[0].samples.size(); ++i) {
        if (t10) colourTransform10(s[0].samples[i], s[1].samples[i], s[2].samples[i]);
        if (t4) colourTransform4(s[0].samples[i], s[1].samples[i], s[2].samples[i]);
      }
    }
  }
  if ((storedCode == 19 || storedCode == 20) && !subbands.empty()) {
    const int32_t dc = dcOffsetFor(minValue, maxValue);
    for (size_t b = 0; b < subbands[0].size(); ++b) {
      if (storedCode == 20 && (b == 1 || b == 2)) continue;
      for (int32_t& v : subbands[0][b].samples) v -= dc;
    }
  }
}

}  // namespace kv3test
