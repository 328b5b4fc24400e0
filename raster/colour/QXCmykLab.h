// 8-bit CMYK to RGB through CIE L*a*b*: a built-in ink profile (input
// curves, a four-dimensional grid, an output curve) turns ink values into
// 8-bit L*a*b* codes, and a fixed D65 transform with a 1/2.2 gamma turns the
// codes into 8-bit RGB.
#pragma once

#include <array>
#include <cstdint>

namespace QXColor {

// Grid points per axis; the grid stores one more layer on every axis, a
// copy of the last, so the interpolation's "next point" always exists.
inline constexpr int32_t cmykLabGridSize = 6;
inline constexpr int32_t kCmykLabGridAxis = cmykLabGridSize + 1;
inline constexpr int32_t kCmykLabGridPoints =
    kCmykLabGridAxis * kCmykLabGridAxis * kCmykLabGridAxis * kCmykLabGridAxis;

// Per 8-bit ink value: the cyan, magenta, yellow and black curve values,
// each rising from 0 to 65535.
extern const std::array<std::array<uint16_t, 4>, 256> cmykInputCurves;
// L*, a*, b* codes times 256 at each grid point; point (c, m, y, k) stands at
// ((c * 7 + m) * 7 + y) * 7 + k.
extern const std::array<std::array<uint16_t, 3>, kCmykLabGridPoints> cmykLabGrid;
// The 16-bit value of each 8-bit code: 257 i.
extern const std::array<uint16_t, 256> labOutputCurve;

// The 8-bit code whose output-curve value lies nearest to a 16-bit value
// (clamped to 0 to 65535); a tie goes to the lower code.
int32_t nearestLabCode(int32_t value);

// Ink values 0 to 255 (values outside are clamped) to 8-bit L*, a*, b*
// codes.
void cmykToLab(int32_t cyan, int32_t magenta, int32_t yellow, int32_t black, int32_t& lightness,
               int32_t& aStar, int32_t& bStar);

// 8-bit L*, a*, b* codes to red, green and blue, each 0 to 255.
void labToRgb(int32_t lightness, int32_t aStar, int32_t bStar, int32_t& red, int32_t& green,
              int32_t& blue);

// Both steps for one pixel of ink values, written to rgb[0..2].
inline void cmykToRgbThroughLab(int32_t c, int32_t m, int32_t y, int32_t k, int32_t rgb[3]) {
  int32_t lab[3];
  cmykToLab(c, m, y, k, lab[0], lab[1], lab[2]);
  labToRgb(lab[0], lab[1], lab[2], rgb[0], rgb[1], rgb[2]);
}

}  // namespace QXColor
