/*
 * Splits a float plane into wavelet subbands and rebuilds it from them. analyse runs forwardLift97
 * over the rows and then the columns, and feeds the low-pass quarter into the next level;
 * synthesise starts from the coarsest level and undoes columns before rows. Both keep the same
 * subband order and give the odd sample of a row or column to the low-pass side. subbandGain and
 * subbandExtent work out the scale and size of one band from that numbering alone, without
 * samples.
 */
#include "tests/support/kv2/KV2Analysis.h"

#include "raster/kv2/QXKV2Lifting.h"

#include <algorithm>

namespace kv2test {

namespace {

constexpr float kLowGain = 1.1496044f;
constexpr float kHighGain = 0.8698644206960049f;

// Depth of the low-pass parent of subband s >= 1, and which of the three
// high-pass children it is: 0 (high, low), 1 (low, high), 2 (high, high).
void highSubband(int32_t s, int32_t levels, int32_t* parentDepth, int32_t* kind) {
  *parentDepth = levels - 1 - (s - 1) / 3;
  *kind = (s - 1) % 3;
}

}  // namespace

void forwardLift97(const float* in, ptrdiff_t stride, int32_t n, float* low, float* high, ptrdiff_t outStride) {
  using namespace QXKV2Lift;
  // A single sample has no high-pass partner and passes through unscaled.
  if (n <= 1) {
    if (n == 1) low[0] = in[0];
    return;
  }
  // The signal with four positions of symmetric extension on either side.
  std::vector<float> buffer(static_cast<size_t>(n) + 8);
  // Four lifting steps each reach one neighbour further, so the result at 0 depends on samples as
  // far out as -4. Values in the margin go stale from step to step, but 0 to n - 1 come out right.
  float* x = buffer.data() + 4;
  for (int32_t q = -4; q < n + 4; ++q) x[q] = in[foldPosition(q, n) * stride];
  // The synthesis steps undone in reverse order.
  liftStep(x, -3, n + 2, 1, -kAlpha);
  liftStep(x, -3, n + 2, 0, -kBeta);
  liftStep(x, -3, n + 2, 1, kGamma);
  liftStep(x, -3, n + 2, 0, kDelta);
  for (int32_t i = 0; 2 * i < n; ++i) low[i * outStride] = x[2 * i];
  for (int32_t i = 0; 2 * i + 1 < n; ++i) high[i * outStride] = x[2 * i + 1];
}

std::vector<Plane> analyse(const Plane& image, int32_t levels) {
  std::vector<Plane> highs;  // finest level first, three per level
  Plane ll = image;
  for (int32_t d = 0; d < levels; ++d) {
    const int32_t w = ll.width, h = ll.height;
    // The low side rounds up: 5 columns split into 3 low and 2 high.
    const int32_t wl = (w + 1) / 2, wh = w / 2, hl = (h + 1) / 2, hh = h / 2;
    Plane lowH(wl, h), highH(wh, h);
    for (int32_t y = 0; y < h; ++y)
      forwardLift97(&ll.at(0, y), 1, w, lowH.samples.data() + static_cast<size_t>(y) * wl,
                    highH.samples.data() + static_cast<size_t>(y) * wh, 1);
    Plane b00(wl, hl), b01(wl, hh), b10(wh, hl), b11(wh, hh);
    for (int32_t x = 0; x < wl; ++x)
      forwardLift97(lowH.samples.data() + x, wl, h, b00.samples.data() + x, b01.samples.data() + x, wl);
    for (int32_t x = 0; x < wh; ++x)
      forwardLift97(highH.samples.data() + x, wh, h, b10.samples.data() + x, b11.samples.data() + x, wh);
    // Pushed in reverse file order because the whole list is read backwards at the end, which puts
    // the coarsest level first and b10 first within a level.
    highs.push_back(std::move(b11));
    highs.push_back(std::move(b01));
    highs.push_back(std::move(b10));
    ll = std::move(b00);
  }
  std::vector<Plane> out;
  out.push_back(std::move(ll));
  for (auto it = highs.rbegin(); it != highs.rend(); ++it) out.push_back(std::move(*it));
  return out;
}

Plane synthesise(const std::vector<Plane>& subbands, int32_t width, int32_t height, int32_t levels) {
  Plane ll = subbands[0];
  for (int32_t j = 0; j < levels; ++j) {
    const Plane& b10 = subbands[1 + 3 * j];
    const Plane& b01 = subbands[2 + 3 * j];
    const Plane& b11 = subbands[3 + 3 * j];
    int32_t w = width, h = height;
    // Halving down from the full size keeps odd sizes that doubling ll would lose: 13 columns at 3
    // levels are rebuilt as 4, then 7, then 13.
    for (int32_t d = 0; d < levels - 1 - j; ++d) w = (w + 1) / 2, h = (h + 1) / 2;
    std::vector<float> scratch(QXKV2Lift::scratchFloats(0, std::max(w, h) - 1));
    std::vector<float> column(static_cast<size_t>(h));
    Plane lowH(ll.width, h), highH(b10.width, h);
    for (int32_t x = 0; x < ll.width; ++x) {
      inverseLift97(column.data(), 0, h - 1, ll.samples.data() + x, b01.samples.data() + x, ll.width, ll.height,
                    b01.height, scratch.data());
      for (int32_t y = 0; y < h; ++y) lowH.at(x, y) = column[y];
    }
    for (int32_t x = 0; x < b10.width; ++x) {
      inverseLift97(column.data(), 0, h - 1, b10.samples.data() + x, b11.samples.data() + x, b10.width,
                    b10.height, b11.height, scratch.data());
      for (int32_t y = 0; y < h; ++y) highH.at(x, y) = column[y];
    }
    Plane next(w, h);
    for (int32_t y = 0; y < h; ++y)
      inverseLift97(&next.at(0, y), 0, w - 1, &lowH.at(0, y), &highH.at(0, y), 1, lowH.width, highH.width,
                    scratch.data());
    ll = std::move(next);
  }
  return ll;
}

// With 3 levels, subband 1 has its parent at depth 2, so the chain gives 1.1496044 to the fourth
// power, about 1.7466. Its one high and one low factor multiply to nearly 1 and leave the gain
// there.
float subbandGain(int32_t subband, int32_t levels) {
  // Gains multiply down the low-pass chain from the full-resolution root.
  auto lowChain = [](int32_t depth) {
    float g = 1.0f;
    for (int32_t d = 0; d < depth; ++d) g = g * kLowGain * kLowGain;
    return g;
  };
  if (subband == 0) return lowChain(levels);
  int32_t parentDepth, kind;
  highSubband(subband, levels, &parentDepth, &kind);
  const float fh = kind == 1 ? kLowGain : kHighGain;
  const float fv = kind == 0 ? kLowGain : kHighGain;
  return lowChain(parentDepth) * fh * fv;
}

void subbandExtent(int32_t subband, int32_t width, int32_t height, int32_t levels, int32_t* w, int32_t* h) {
  int32_t depth = levels;
  int32_t kind = -1;
  // Subband 0 keeps kind -1 and is halved through the full depth. For 13 x 9 at 2 levels it is 4 x
  // 3, while subband 4 has the full image as its parent and is 6 x 5.
  if (subband > 0) highSubband(subband, levels, &depth, &kind);
  for (int32_t d = 0; d < depth; ++d) width = (width + 1) / 2, height = (height + 1) / 2;
  if (kind < 0) {
    *w = width, *h = height;
    return;
  }
  *w = kind == 1 ? (width + 1) / 2 : width / 2;
  *h = kind == 0 ? (height + 1) / 2 : height / 2;
}

}  // namespace kv2test
