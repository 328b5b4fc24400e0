#include "raster/colour/QXCmykLab.h"

#include <algorithm>
#include <cmath>

namespace QXColor {
namespace {

// The profile is built at compile time from a few anchor values.

// Input curves: piecewise linear through these (ink value, curve value)
// knots. Cyan has a curve of its own; magenta, yellow and black share one.
struct Knot {
  int32_t x;
  int32_t v;
};
constexpr Knot kCyanKnots[] = {{0, 0},         {1, 194},      {2, 390},      {64, 12970},
                               {128, 27616},   {200, 47823},  {254, 65517},  {255, 65535}};
constexpr Knot kInkKnots[] = {{0, 0},         {1, 170},      {2, 340},      {64, 11704},
                              {128, 25248},   {200, 44739},  {254, 65409},  {255, 65535}};

template <size_t N>
constexpr uint16_t curveAt(const Knot (&knots)[N], int32_t x) {
  for (size_t i = 1; i < N; ++i) {
    if (x <= knots[i].x) {
      const Knot a = knots[i - 1];
      const Knot b = knots[i];
      const int32_t span = b.x - a.x;
      return static_cast<uint16_t>(a.v + ((b.v - a.v) * (x - a.x) + span / 2) / span);
    }
  }
  return static_cast<uint16_t>(knots[N - 1].v);
}

constexpr std::array<std::array<uint16_t, 4>, 256> buildInputCurves() {
  std::array<std::array<uint16_t, 4>, 256> curves{};
  for (int32_t i = 0; i < 256; ++i) {
    const uint16_t ink = curveAt(kInkKnots, i);
    curves[i] = {curveAt(kCyanKnots, i), ink, ink, ink};
  }
  return curves;
}

// The grid: the eight corners of the ink cube without black (L*, a*, b*
// codes times 256), trilinear between them over the grid indices; black then
// draws L* linearly to 0 and a*, b* to neutral (128).
struct Lab16 {
  int64_t l, a, b;
};
// Indexed by (cyan, magenta, yellow) full or empty: bit 2 cyan, 1 magenta, 0 yellow.
constexpr Lab16 kCorners[8] = {
    {65280, 32768, 32768},  // paper white
    {61440, 29184, 58368},  // yellow
    {31232, 54016, 32000},  // magenta
    {30720, 48640, 44288},  // red (magenta and yellow)
    {40704, 24832, 20480},  // cyan
    {35840, 17408, 40448},  // green (cyan and yellow)
    {16384, 37888, 20992},  // blue (cyan and magenta)
    {11520, 35072, 31488},  // three inks
};
constexpr int64_t kNeutral = 32768;

constexpr std::array<std::array<uint16_t, 3>, kCmykLabGridPoints> buildGrid() {
  constexpr int32_t last = cmykLabGridSize - 1;
  std::array<std::array<uint16_t, 3>, kCmykLabGridPoints> grid{};
  for (int32_t c = 0; c < kCmykLabGridAxis; ++c)
    for (int32_t m = 0; m < kCmykLabGridAxis; ++m)
      for (int32_t y = 0; y < kCmykLabGridAxis; ++y)
        for (int32_t k = 0; k < kCmykLabGridAxis; ++k) {
          const int32_t ci = std::min(c, last), mi = std::min(m, last), yi = std::min(y, last);
          const int32_t white = last - std::min(k, last);
          Lab16 sum{0, 0, 0};  // times last^3
          for (int corner = 0; corner < 8; ++corner) {
            const int64_t w = ((corner & 4) ? ci : last - ci) * ((corner & 2) ? mi : last - mi) *
                              ((corner & 1) ? yi : last - yi);
            sum.l += kCorners[corner].l * w;
            sum.a += kCorners[corner].a * w;
            sum.b += kCorners[corner].b * w;
          }
          constexpr int64_t cube = int64_t(last) * last * last;
          constexpr int64_t denominator = cube * last;
          const auto rounded = [](int64_t x) { return static_cast<uint16_t>((x + denominator / 2) / denominator); };
          const int64_t l = sum.l * white;
          const int64_t a = kNeutral * denominator + (sum.a - kNeutral * cube) * white;
          const int64_t b = kNeutral * denominator + (sum.b - kNeutral * cube) * white;
          grid[((c * kCmykLabGridAxis + m) * kCmykLabGridAxis + y) * kCmykLabGridAxis + k] = {
              rounded(l), rounded(a), rounded(b)};
        }
  return grid;
}

constexpr std::array<uint16_t, 256> buildOutputCurve() {
  std::array<uint16_t, 256> curve{};
  for (int32_t i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(257 * i);
  return curve;
}

// For every 16-bit value, the 8-bit code whose output-curve value lies
// nearest to it, a tie going to the lower code; so a pixel needs one look-up
// per channel. The curve rises, so one sweep finds them all.
constexpr std::array<uint8_t, 65536> buildNearestCodes() {
  const std::array<uint16_t, 256> curve = buildOutputCurve();
  const auto distance = [&curve](int32_t code, int32_t v) {
    const int32_t d = curve[code] - v;
    return d < 0 ? -d : d;
  };
  std::array<uint8_t, 65536> codes{};
  int32_t code = 0;
  for (int32_t v = 0; v < 65536; ++v) {
    while (code < 255 && distance(code + 1, v) < distance(code, v)) ++code;
    codes[v] = static_cast<uint8_t>(code);
  }
  return codes;
}

constexpr std::array<uint8_t, 65536> kNearestCodes = buildNearestCodes();

int32_t clampInk(int32_t v) { return std::clamp(v, 0, 255); }

double clampUnit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

int32_t gammaByte(double linear) {
  return static_cast<int32_t>(std::pow(clampUnit(linear), 0.45454545454545453) * 255.0);
}

}  // namespace

constexpr std::array<std::array<uint16_t, 4>, 256> cmykInputCurves = buildInputCurves();
constexpr std::array<std::array<uint16_t, 3>, kCmykLabGridPoints> cmykLabGrid = buildGrid();
constexpr std::array<uint16_t, 256> labOutputCurve = buildOutputCurve();

int32_t nearestLabCode(int32_t value) { return kNearestCodes[static_cast<size_t>(std::clamp(value, 0, 65535))]; }

void cmykToLab(int32_t cyan, int32_t magenta, int32_t yellow, int32_t black, int32_t& lightness,
               int32_t& aStar, int32_t& bStar) {
  constexpr int32_t step = 65536 / (cmykLabGridSize - 1);
  const int32_t ink[4] = {clampInk(cyan), clampInk(magenta), clampInk(yellow), clampInk(black)};
  int32_t q[4];
  int32_t r[4];
  for (int i = 0; i < 4; ++i) {
    const int32_t u = cmykInputCurves[ink[i]][i];
    q[i] = u / step;
    r[i] = u % step;
  }
  const auto index = [](int32_t c, int32_t m, int32_t y, int32_t k) {
    return ((c * kCmykLabGridAxis + m) * kCmykLabGridAxis + y) * kCmykLabGridAxis + k;
  };
  const auto& base = cmykLabGrid[index(q[0], q[1], q[2], q[3])];
  const auto& nextC = cmykLabGrid[index(q[0] + 1, q[1], q[2], q[3])];
  const auto& nextM = cmykLabGrid[index(q[0], q[1] + 1, q[2], q[3])];
  const auto& nextY = cmykLabGrid[index(q[0], q[1], q[2] + 1, q[3])];
  const auto& nextK = cmykLabGrid[index(q[0], q[1], q[2], q[3] + 1)];
  int32_t codes[3];
  for (int j = 0; j < 3; ++j) {
    // First order: the base point and its four neighbours along the axes.
    // Held in 64 bits so no profile can overflow the sum.
    const int64_t e = base[j];
    const int64_t sum = (nextY[j] - e) * r[2] + (nextK[j] - e) * r[3] + (nextM[j] - e) * r[1] +
                        (nextC[j] - e) * r[0];
    double v = static_cast<double>(sum) / static_cast<double>(step) + static_cast<double>(e);
    if (v < 0.0) v = 0.0;
    if (v > 65535.0) v = 65535.0;
    codes[j] = kNearestCodes[static_cast<size_t>(v)];
  }
  lightness = codes[0];
  aStar = codes[1];
  bStar = codes[2];
}

void labToRgb(int32_t lightness, int32_t aStar, int32_t bStar, int32_t& red, int32_t& green,
              int32_t& blue) {
  const double fy = (lightness * 0.39215686274509803 + 16.0) * 0.008620689655172414;
  const double fx = fy + (aStar - 128) * 0.002;
  const double fz = fy - (bStar - 128) * 0.005;
  const double x = 0.9505 * (fx * fx * fx);
  const double y = fy * fy * fy;
  const double z = 1.0891 * (fz * fz * fz);
  red = gammaByte(3.5058 * x - 1.7397 * y - 0.544 * z);
  green = gammaByte(-1.069 * x + 1.9778 * y + 0.0352 * z);
  blue = gammaByte(0.0563 * x - 0.197 * y + 1.0501 * z);
}

}  // namespace QXColor
