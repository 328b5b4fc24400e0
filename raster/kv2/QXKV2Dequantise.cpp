#include "raster/kv2/QXKV2Dequantise.h"

#include "raster/framework/base/QXSse2.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kCells = QXKV2DitherTable::kSize * QXKV2DitherTable::kSize;
constexpr float kLeading[6] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.1429f};

float gridValue(int32_t i) { return static_cast<float>(-0.25 + (i + 0.5) / 32768.0); }

struct DitherStorage {
  float v[QXKV2DitherTable::kSize][QXKV2DitherTable::kSize];

  DitherStorage() {
    static int32_t grid[kCells];    // grid index at each cell
    static int32_t where[kCells];   // cell of each grid index
    for (int32_t i = 0; i < kCells; ++i) grid[i] = i;
    uint32_t s = 0x4B563244u;
    for (int32_t i = kCells - 1; i > 0; --i) {
      s = 1664525u * s + 1013904223u;
      const auto j = static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint64_t>(i + 1)) >> 32);
      const int32_t t = grid[i];
      grid[i] = grid[j];
      grid[j] = t;
    }
    for (int32_t c = 0; c < kCells; ++c) where[grid[c]] = c;
    float* flat = &v[0][0];
    for (int32_t c = 0; c < kCells; ++c) flat[c] = gridValue(grid[c]);
    for (int32_t k = 0; k < 6; ++k) {
      const auto nearest = static_cast<int32_t>(std::lround((kLeading[k] + 0.25) * 32768.0 - 0.5));
      const int32_t from = where[nearest];
      const int32_t displaced = grid[k];
      grid[from] = displaced;
      where[displaced] = from;
      flat[from] = flat[k];
      grid[k] = nearest;
      where[nearest] = k;
      flat[k] = kLeading[k];
    }
  }
};

#if QX_HAVE_SSE2
// The reconstruction of dequantise, four samples at a time with the same
// single-precision steps; answers the samples done (a multiple of four).
int32_t reconstructFour(const int32_t* in, int32_t width, float step, float half, float* o) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 minusOne = _mm_set1_ps(-1.0f);
  const __m128 leading = _mm_set1_ps(0.44f);
  const __m128 steps = _mm_set1_ps(step);
  const __m128 halves = _mm_set1_ps(half);
  int32_t c = 0;
  for (; c + 4 <= width; c += 4) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
    // s: 1 where k > 0, -1 where k < 0, else 0.
    const __m128 s = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(k, zero)), one),
                               _mm_and_ps(_mm_castsi128_ps(_mm_cmplt_epi32(k, zero)), minusOne));
    const __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(k), _mm_mul_ps(s, leading)), steps);
    _mm_storeu_ps(o + c, _mm_add_ps(v, _mm_mul_ps(s, halves)));
  }
  return c;
}

// The dither of dequantise, four samples at a time where the four table
// entries lie side by side; answers the samples done.
int32_t ditherFour(const float* row, int32_t first, int32_t width, float step, float* o) {
  const int32_t mask = QXKV2DitherTable::kSize - 1;
  const __m128 steps = _mm_set1_ps(step);
  int32_t c = 0;
  for (; c + 4 <= width; c += 4) {
    const int32_t at = (first + c) & mask;
    if (at + 4 <= QXKV2DitherTable::kSize) {
      const __m128 d = _mm_mul_ps(steps, _mm_loadu_ps(row + at));
      _mm_storeu_ps(o + c, _mm_sub_ps(_mm_loadu_ps(o + c), d));
    } else {
      for (int32_t i = c; i < c + 4; ++i) o[i] = o[i] - step * row[(first + i) & mask];
    }
  }
  return c;
}
#endif

}  // namespace

const float (&QXKV2DitherTable::values())[kSize][kSize] {
  static const DitherStorage storage;
  return storage.v;
}

void dequantise(const int32_t* indices, ptrdiff_t rowStride, int32_t width, int32_t height, float step, bool dither,
                int32_t dx, int32_t dy, int32_t x, int32_t y, float* out, ptrdiff_t outStride) {
  if (step == 0.0f) {
    for (int32_t r = 0; r < height; ++r) std::fill(out + r * outStride, out + r * outStride + width, 0.0f);
    return;
  }
  const float half = step / 2.0f;
  const float(&table)[QXKV2DitherTable::kSize][QXKV2DitherTable::kSize] = QXKV2DitherTable::values();
  const int32_t mask = QXKV2DitherTable::kSize - 1;
  for (int32_t r = 0; r < height; ++r) {
    const int32_t* in = indices + r * rowStride;
    float* o = out + r * outStride;
    // The sign s of k picks the formula without a branch: (k - 0.44 s) step +
    // s step / 2 is (k - 0.44) step + step / 2 for k > 0, (k + 0.44) step -
    // step / 2 for k < 0 and 0 for k = 0, bit for bit.
    int32_t c = 0;
#if QX_HAVE_SSE2
    c = reconstructFour(in, width, step, half, o);
#endif
    for (; c < width; ++c) {
      const int32_t k = in[c];
      const auto s = static_cast<float>((k > 0) - (k < 0));
      o[c] = (static_cast<float>(k) - s * 0.44f) * step + s * half;
    }
    if (!dither) continue;
    const float* row = table[(y + dy + r) & mask];
    c = 0;
#if QX_HAVE_SSE2
    c = ditherFour(row, x + dx, width, step, o);
#endif
    for (; c < width; ++c) o[c] = o[c] - step * row[(x + dx + c) & mask];
  }
}
