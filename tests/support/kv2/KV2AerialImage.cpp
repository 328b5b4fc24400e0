/*
 * Draws a repeatable synthetic aerial photograph as test input. Each row of a band is summed up in
 * floats from slow gradients, value noise, a patchwork of fields with crop rows and fine grain,
 * and then rounded to bytes; the roads are painted over the finished bands at the end. Every
 * random choice is a hash of coordinates and a number derived from the seed, with no generator
 * state, so the same arguments give the same image and a cell looks the same from whichever pixel
 * it is computed.
 */
#include "tests/support/kv2/KV2AerialImage.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace kv2test {

namespace {

uint32_t hash(uint32_t a, uint32_t b, uint32_t c) { return mix(a * 0x8da6b343u ^ b * 0xd8163841u ^ c * 0xcb1ab31fu); }

// A value in [-1, 1) from a hash.
float unit(uint32_t h) { return static_cast<float>(h >> 8) * (2.0f / 16777216.0f) - 1.0f; }

// Smoothstep: the slope is zero at 0 and at 1, so the noise shows no creases along the lattice
// lines. For example 0.25 becomes 0.15625.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Side of a field cell and of a road tile, in pixels.
constexpr int32_t kFieldCell = 320;
constexpr int32_t kRoadTile = 2048;
// Value-noise octaves: periods 512 down to 4, amplitudes halving.
constexpr int32_t kOctaves = 8;
// Halved once per octave, 512 reaches 4 in the eighth. It would reach 0 in the eleventh, and the
// noise loop divides by it, so kOctaves must not exceed 10.
constexpr int32_t kLargestPeriod = 512;

// One cell of the field patchwork. A pixel takes the tone and stripes of the field whose site is
// nearest.
struct Field {
  float x, y;                   // site
  float tone[3];                // brightness offset per band
  float stripeCos, stripeSin;   // direction of the crop rows
  float stripePeriod, stripeDepth;
};

// A pure function of cell and seed. The jitter keeps the site within its own cell, between 16 and
// 304 of the 320 pixels. Cells left of or above the image have index -1, which the unsigned cast
// wraps to a valid hash input.
Field fieldAt(int32_t cx, int32_t cy, uint32_t seed) {
  const auto ux = static_cast<uint32_t>(cx), uy = static_cast<uint32_t>(cy);
  Field f;
  f.x = (static_cast<float>(cx) + 0.5f + 0.45f * unit(hash(ux, uy, seed * 8 + 1))) * kFieldCell;
  f.y = (static_cast<float>(cy) + 0.5f + 0.45f * unit(hash(ux, uy, seed * 8 + 2))) * kFieldCell;
  for (uint32_t b = 0; b < 3; ++b) f.tone[b] = 38.0f * unit(hash(ux, uy, seed * 8 + 3 + b));
  const float angle = 3.14159265f * unit(hash(ux, uy, seed * 8 + 6));
  f.stripeCos = std::cos(angle);
  f.stripeSin = std::sin(angle);
  const uint32_t h = hash(ux, uy, seed * 8 + 7);
  // Periods of 5 to 15 pixels. About one field in three gets depth 0 and so no stripes, the others
  // 6 to 14.
  f.stripePeriod = 5.0f + static_cast<float>(h % 11);
  f.stripeDepth = (h >> 8) % 3 == 0 ? 0.0f : 6.0f + static_cast<float>((h >> 12) % 9);
  return f;
}

// The two ends of the centre line, which may lie outside the image, and the look of the road.
struct Road {
  float x0, y0, x1, y1;
  float halfWidth;
  float brightness;
};

// One road per tile, through a point of it at a random angle, long enough
// to run into the neighbouring tiles.
std::vector<Road> roadsFor(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<Road> roads;
  // Goes one tile beyond the right and bottom edges, because a road from there can reach into the
  // image. A height of 1000 gives rows 0 and 1.
  for (uint32_t ty = 0; ty * kRoadTile < height + kRoadTile; ++ty)
    for (uint32_t tx = 0; tx * kRoadTile < width + kRoadTile; ++tx) {
      const float px = (static_cast<float>(tx) + 0.5f + 0.4f * unit(hash(tx, ty, seed * 16 + 9))) * kRoadTile;
      const float py = (static_cast<float>(ty) + 0.5f + 0.4f * unit(hash(tx, ty, seed * 16 + 10))) * kRoadTile;
      const float angle = 3.14159265f * unit(hash(tx, ty, seed * 16 + 11));
      const float half = 1.6f * kRoadTile;
      const uint32_t h = hash(tx, ty, seed * 16 + 12);
      roads.push_back(Road{px - half * std::cos(angle), py - half * std::sin(angle), px + half * std::cos(angle),
                           py + half * std::sin(angle), 0.6f + static_cast<float>(h % 4) * 0.4f,
                           200.0f + static_cast<float>((h >> 4) % 50)});
    }
  return roads;
}

}  // namespace

SourceImage aerialImage(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed) {
  // The tables of base levels, noise strengths and field tones hold three bands.
  if (bands != 1 && bands != 3) throw std::invalid_argument("an aerial image of 1 or 3 bands");
  SourceImage image{width, height, bands, std::vector<uint8_t>(static_cast<size_t>(width) * height * bands)};
  // Per band: a base level and how strongly each component shows.
  const float base[3] = {112.0f, 104.0f, 86.0f};
  const float bandNoise[3] = {1.0f, 0.8f, 1.2f};
  std::vector<float> row(static_cast<size_t>(width));
  // Lattice values of the current row pair, per octave.
  std::vector<float> lattice0, lattice1;
  for (uint32_t b = 0; b < bands; ++b) {
    for (uint32_t y = 0; y < height; ++y) {
      const float fy = static_cast<float>(y);
      // Smooth large-scale gradients: two slow waves and a tilt.
      for (uint32_t x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x);
        row[x] = base[b] + 30.0f * std::sin(fx / 2300.0f + 0.8f * b) * std::cos(fy / 3100.0f - 0.5f * b) +
                 12.0f * std::sin((fx + fy) / 5200.0f);
      }
      // Multi-octave value noise, bilinear with a smoothstep, row by row.
      float amplitude = 22.0f * bandNoise[b];
      int32_t period = kLargestPeriod;
      for (int32_t o = 0; o < kOctaves; ++o, period /= 2, amplitude *= 0.55f) {
        const auto ly = static_cast<uint32_t>(y / period);
        const float ty = smooth(static_cast<float>(y % period) / period);
        // The last pixel still reads lattice point lx + 1. For width 1000 and period 512 there are
        // 3 points, and x = 999 uses points 1 and 2.
        const uint32_t cells = width / period + 2;
        lattice0.resize(cells);
        lattice1.resize(cells);
        for (uint32_t i = 0; i < cells; ++i) {
          // The octave and band take up at most 30 of the 64 numbers each seed has here, so no two
          // layers of an image share a pattern.
          lattice0[i] = unit(hash(i, ly, seed * 64 + o * 4 + b));
          lattice1[i] = unit(hash(i, ly + 1, seed * 64 + o * 4 + b));
        }
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t lx = x / period;
          const float tx = smooth(static_cast<float>(x % period) / period);
          const float top = lattice0[lx] + (lattice0[lx + 1] - lattice0[lx]) * tx;
          const float bottom = lattice1[lx] + (lattice1[lx + 1] - lattice1[lx]) * tx;
          row[x] += amplitude * (top + (bottom - top) * ty);
        }
      }
      // Polygonal fields: the cells of the nearest of jittered sites, each
      // with its own tone and, for most, crop rows.
      const int32_t cy = static_cast<int32_t>(y) / kFieldCell;
      // The sites around this row, for a block of 62 cells at a time: the cell row of y with one
      // above and one below, and one extra column on either side. That makes 64 columns, so 62 and
      // 64 must change together.
      Field near[3][64];
      for (int32_t x0 = 0; x0 < static_cast<int32_t>(width); x0 += 62 * kFieldCell) {
        const int32_t c0 = x0 / kFieldCell - 1;
        for (int32_t j = 0; j < 3; ++j)
          for (int32_t i = 0; i < 64; ++i) near[j][i] = fieldAt(c0 + i, cy - 1 + j, seed);
        const int32_t xEnd = std::min<int32_t>(static_cast<int32_t>(width), x0 + 62 * kFieldCell);
        for (int32_t x = x0; x < xEnd; ++x) {
          const float fx = static_cast<float>(x);
          // Column within the block, from 1 to 62, so that cx - 1 and cx + 1 stay inside the
          // array.
          const int32_t cx = x / kFieldCell - c0;
          const Field* best = nullptr;
          float bestDistance = 1e30f;
          for (int32_t j = 0; j < 3; ++j)
            for (int32_t i = cx - 1; i <= cx + 1; ++i) {
              const Field& f = near[j][i];
              const float d = (f.x - fx) * (f.x - fx) + (f.y - fy) * (f.y - fy);
              if (d < bestDistance) bestDistance = d, best = &f;
            }
          float v = best->tone[b];
          if (best->stripeDepth > 0.0f)
            v += best->stripeDepth *
                 std::sin((fx * best->stripeCos + fy * best->stripeSin) * (6.2831853f / best->stripePeriod));
          row[static_cast<size_t>(x)] += v;
        }
      }
      // Fine grain.
      for (uint32_t x = 0; x < width; ++x)
        row[x] += static_cast<float>(static_cast<int32_t>(hash(x, y, seed * 4 + b + 1000) % 13) - 6);
      // The sum may leave the byte range, so it is clamped before the cast: 260.7 becomes 255
      // instead of wrapping to 5.
      for (uint32_t x = 0; x < width; ++x)
        image.at(x, y, b) = static_cast<uint8_t>(std::clamp(std::lround(row[x]), 0l, 255l));
    }
  }
  // Thin bright lines: each road painted over the pixels within its width.
  for (const Road& r : roadsFor(width, height, seed)) {
    const float dx = r.x1 - r.x0, dy = r.y1 - r.y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Unit vector across the road. The dot product with it further down gives a pixel's distance
    // from the centre line.
    const float nx = -dy / length, ny = dx / length;
    // About one step per pixel of length, so the squares visited around the steps overlap and
    // leave no gaps.
    const int32_t steps = static_cast<int32_t>(length);
    const int32_t reach = static_cast<int32_t>(std::ceil(r.halfWidth)) + 1;
    for (int32_t s = 0; s <= steps; ++s) {
      const float t = static_cast<float>(s) / static_cast<float>(steps);
      const float px = r.x0 + dx * t, py = r.y0 + dy * t;
      for (int32_t oy = -reach; oy <= reach; ++oy)
        for (int32_t ox = -reach; ox <= reach; ++ox) {
          const int32_t x = static_cast<int32_t>(px) + ox, y = static_cast<int32_t>(py) + oy;
          // Roads run past the image on purpose. This test must come before the casts to unsigned.
          if (x < 0 || y < 0 || x >= static_cast<int32_t>(width) || y >= static_cast<int32_t>(height)) continue;
          const float across = std::fabs((static_cast<float>(x) - r.x0) * nx + (static_cast<float>(y) - r.y0) * ny);
          if (across > r.halfWidth) continue;
          for (uint32_t b = 0; b < bands; ++b) {
            uint8_t& p = image.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), b);
            // Taking the maximum makes repeated visits to a pixel harmless, and where roads cross
            // the brighter one wins. The road value lies between 176 and 249, so it fits a byte
            // without clamping.
            p = static_cast<uint8_t>(std::max<float>(p, r.brightness - 12.0f * b));
          }
        }
    }
  }
  return image;
}

}  // namespace kv2test
