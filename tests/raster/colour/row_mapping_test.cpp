// The row forms of the mappers (blocks of pixels and vector steps, where
// SSE2 is there) against the pixel-by-pixel forms they stand for: the same bytes for
// every value, ordinary or not, under every range setting, at every row
// length (so that partial blocks and vector tails are met).
#include "raster/colour/QXSameSpaceConverter.h"
#include "raster/colour/QXYiqConverter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if QX_HAVE_SSE2
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Float samples of every kind: the range ends and their neighbours, halves
// (where rounding turns), huge and tiny values, infinities, NaNs, and random
// values around the 8-bit range.
std::vector<float> awkwardFloats(size_t count) {
  std::vector<float> v = {0.0f,     -0.0f,     0.5f,       1.5f,     254.5f,   255.0f,    255.49998f, 255.5f,
                          256.0f,   256.5f,    -0.5f,      -0.49999f, 127.5f,  1e-40f,    -1e-40f,    FLT_MAX,
                          -FLT_MAX, 1e30f,     -1e30f,     kInf,     -kInf,    std::numeric_limits<float>::quiet_NaN(),
                          3e38f,    -3e38f,    65535.5f,   -1.0f,    1e9f,     std::nextafter(256.0f, 0.0f)};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> around(-300.0f, 600.0f);
  while (v.size() < count) v.push_back(around(rng));
  return v;
}

// Range settings: none, windows and levels on either side.
struct Ranges {
  float sourceWindow = FLT_MAX;
  float sourceLevel = 0.0f;
  float destinationWindow = FLT_MAX;
  float destinationLevel = 0.0f;
  int32_t sourceBits = 8;
};

const Ranges kRanges[] = {
    {}, {100.0f, 50.0f}, {3.0f, 200.0f}, {FLT_MAX, 0.0f, 100.0f, 60.0f}, {FLT_MAX, 0.0f, FLT_MAX, 0.0f, 12},
    {1e-3f, -5.0f},     {FLT_MAX, 0.0f, FLT_MAX, 0.0f, 0},
};

template <class Mapper>
void applyRanges(Mapper& m, const Ranges& r) {
  if (r.sourceWindow != FLT_MAX) m.setSourceWindow(r.sourceWindow);
  if (r.sourceLevel != 0.0f) m.setSourceLevel(r.sourceLevel);
  if (r.destinationWindow != FLT_MAX) m.setDestinationWindow(r.destinationWindow);
  if (r.destinationLevel != 0.0f) m.setDestinationLevel(r.destinationLevel);
  m.finishRanges(1 << 20);
}

QXPixelProps props(int32_t planar, int32_t space, int32_t type, int32_t bits, const std::vector<int32_t>& map) {
  QXPixelProps p(planar, space, type);
  p.setBitsPerSample(bits);
  if (!map.empty()) p.setBandMap(map.data());
  return p;
}

TEST(RowMapping, FloatsToBytesAgreeSampleForSample) {
  const std::vector<float> in = awkwardFloats(200);
  for (const Ranges& r : kRanges) {
    QXSameSpaceMapper<uint8_t, float> m;
    m.bind(props(0, kQXColorGray, kQXDataUInt8, 8, {}), props(0, kQXColorGray, kQXDataFloat32, r.sourceBits, {}));
    applyRanges(m, r);
    for (int32_t n : {1, 3, 4, 5, 63, 64, 67, 200}) {
      std::vector<uint8_t> row(static_cast<size_t>(n));
      m.mapSamples(row.data(), in.data() + (200 - n), n);
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(row[static_cast<size_t>(i)], m.mapSample(in[static_cast<size_t>(200 - n + i)]))
            << "sample " << in[static_cast<size_t>(200 - n + i)] << " window " << r.sourceWindow;
    }
  }
}

// A row of planar float YIQ (Y, I, Q planes width apart) into interleaved
// blue-green-red bytes, by the row form and pixel by pixel.
TEST(RowMapping, YiqRowsAgreeWithPixels) {
  const std::vector<float> values = awkwardFloats(3 * 150);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> chroma(-80.0f, 80.0f);
  for (const Ranges& r : kRanges) {
    for (int32_t width : {1, 2, 5, 64, 65, 150}) {
      // Planes: Y from the awkward values, I and Q mostly ordinary chroma
      // with some awkward values mixed in.
      std::vector<float> planes(static_cast<size_t>(3 * width));
      for (size_t i = 0; i < planes.size(); ++i)
        planes[i] = (i < static_cast<size_t>(width) || i % 7 == 0) ? values[i % values.size()] : chroma(rng);
      const std::vector<int32_t> planeMap = {0, width, 2 * width};
      QXYiqToRgbMapper<uint8_t, float> m;
      m.bind(props(0, kQXColorRGB, kQXDataUInt8, 8, {2, 1, 0}),
             props(2, kQXColorYIQ, kQXDataFloat32, r.sourceBits, planeMap));
      applyRanges(m, r);
      std::vector<uint8_t> byRow(static_cast<size_t>(3 * width), 0xEE), byPixel = byRow;
      m.mapRow(QXSampleRange<uint8_t>{byRow.data(), width, 3}, QXSampleRange<const float>{planes.data(), width, 1},
               width);
      for (int32_t x = 0; x < width; ++x) m.mapPixel(byPixel.data() + 3 * x, planes.data() + x);
      ASSERT_EQ(byRow, byPixel) << "width " << width << " window " << r.sourceWindow;
    }
  }
}

// Several channels at other positions on both sides, in the same-space form.
TEST(RowMapping, InterleavedChannelsAgreeWithPixels) {
  const std::vector<float> values = awkwardFloats(4 * 70);
  for (const Ranges& r : kRanges) {
    QXSameSpaceMapper<uint8_t, float> m;
    m.bind(props(0, kQXColorCMYK, kQXDataUInt8, 8, {3, 0, 1, 2}),
           props(0, kQXColorCMYK, kQXDataFloat32, r.sourceBits, {1, 2, 3, 0}));
    applyRanges(m, r);
    const int32_t width = 70;
    std::vector<uint8_t> byRow(4 * width, 0xEE), byPixel = byRow;
    m.mapRow(QXSampleRange<uint8_t>{byRow.data(), width, 4}, QXSampleRange<const float>{values.data(), width, 4},
             width);
    for (int32_t x = 0; x < width; ++x) m.mapPixel(byPixel.data() + 4 * x, values.data() + 4 * x);
    ASSERT_EQ(byRow, byPixel) << "window " << r.sourceWindow;
  }
}

// The float results of the vector YIQ step bit for bit against the scalar
// one.
TEST(RowMapping, YiqValuesAgreeBitForBit) {
  const std::vector<float> values = awkwardFloats(3 * 64);
  std::vector<float> r(64), g(64), b(64);
  std::vector<float> y(values.begin(), values.begin() + 64), i(values.begin() + 64, values.begin() + 128),
      q(values.begin() + 128, values.end());
  // Red, green and blue well beyond the float range too.
  y[60] = FLT_MAX, i[60] = FLT_MAX, q[60] = FLT_MAX;
  y[61] = -FLT_MAX, i[61] = FLT_MAX, q[61] = -FLT_MAX;
  // Just past the largest float, where rounding alone would stay finite.
  y[62] = FLT_MAX, i[62] = 1e30f, q[62] = 1e30f;
  y[63] = -FLT_MAX, i[63] = -1e30f, q[63] = -1e30f;
  const float* const in[3] = {y.data(), i.data(), q.data()};
  float* const out[3] = {r.data(), g.data(), b.data()};
  const int32_t done = QXColor::yiqToRgbFloats(in, out, 64, QXColor::kYiqInverse);
  EXPECT_EQ(done, 64);
  for (int32_t j = 0; j < done; ++j) {
    float er, eg, eb;
    QXColor::yiqToRgbValues(y[j], i[j], q[j], QXColor::kYiqInverse, er, eg, eb);
    for (auto [got, want] : {std::pair{r[j], er}, std::pair{g[j], eg}, std::pair{b[j], eb}}) {
      if (want != want) {
        EXPECT_NE(got, got) << j;
      } else {
        uint32_t gb, wb;
        std::memcpy(&gb, &got, 4);
        std::memcpy(&wb, &want, 4);
        EXPECT_EQ(gb, wb) << j << ": " << got << " against " << want;
      }
    }
  }
}

}  // namespace
#endif
