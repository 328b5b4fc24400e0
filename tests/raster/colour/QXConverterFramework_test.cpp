// The converter framework: ranges, scale and rounding of the sample mapper,
// options, row and width limits, the colour-map paths and the checks, run
// through the same-space converter and through a small conversion of the
// test's own.
#include "raster/colour/QXConverterBase.h"
#include "raster/colour/QXSameSpaceConverter.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {


QXPixelProps props(int32_t space, int32_t type, int32_t bits = -1) {
  QXPixelProps p(0, space, type);
  if (bits >= 0) p.setBitsPerSample(bits);
  return p;
}

// Grey to RGB by broadcasting the grey sample: a conversion defined here so
// that the framework's colour-map paths and checks can be seen apart from
// any real kernel.
template <typename DstT, typename SrcT>
class QXBroadcastMapper : public QXSampleMapper<DstT, SrcT> {
 public:
  void bind(const QXPixelProps& destination, const QXPixelProps& source) {
    if (destination.colorSpace() != kQXColorRGB || source.colorSpace() != kQXColorGray) {
      throw QXUtilException(QXError::kConverterSpaces);
    }
    this->setRanges(destination, source);
    this->cachePositions(destination, out_, 3);
    this->cachePositions(source, in_, 1);
  }
  void mapPixel(DstT* destination, const SrcT* source) const {
    const DstT v = this->mapSample(source[in_[0]]);
    for (int32_t k = 0; k < 3; ++k) destination[out_[k]] = v;
  }

 private:
  int32_t out_[3] = {};
  int32_t in_[1] = {};
};

using QXBroadcastFactory = QXConverterFactoryFor<QXBroadcastMapper, kQXColorRGB, kQXColorGray>;

template <typename D, typename S>
std::vector<D> sameSpace(const QXPixelProps& dst, const QXPixelProps& src, const std::vector<S>& samples,
                         float srcWindow = FLT_MAX, float srcLevel = 0.0f) {
  std::vector<D> out(samples.size() / src.bandCount() * dst.bandCount(), D(7));
  auto c = QXSameSpaceFactory().make(dst, src);
  const int32_t w = static_cast<int32_t>(samples.size() / src.bandCount());
  c->setSource(samples.data(), w, 1, static_cast<int32_t>(samples.size() * sizeof(S)), src);
  c->setDestination(out.data(), w, 1, static_cast<int32_t>(out.size() * sizeof(D)), dst);
  c->setSourceWindow(srcWindow);
  c->setSourceLevel(srcLevel);
  c->convert();
  return out;
}

TEST(QXConverterFramework, SampleTypeRescaling) {
  const QXPixelProps gray8 = props(kQXColorGray, 0);
  const QXPixelProps gray16 = props(kQXColorGray, 1);
  // 16 to 8 bits: scale 256 / 65536.
  EXPECT_EQ(sameSpace<uint8_t>(gray8, gray16, std::vector<uint16_t>{65535, 255, 256, 0}),
            (std::vector<uint8_t>{255, 0, 1, 0}));
  // 8 to 16 bits: scale 256.
  EXPECT_EQ(sameSpace<uint16_t>(gray16, gray8, std::vector<uint8_t>{255, 1, 0}),
            (std::vector<uint16_t>{65280, 256, 0}));
  // A float source of 8 bits spans [0, 256]: 0.5 rounds to nearest, and
  // values past the ends are clamped; a NaN lands on the low end.
  const QXPixelProps float8 = props(kQXColorGray, 10, 8);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(sameSpace<uint8_t>(gray8, float8, std::vector<float>{1.4f, 1.5f, 300.0f, -4.0f, nan, 1e30f}),
            (std::vector<uint8_t>{1, 2, 255, 0, 0, 255}));
  // An integer source into float receives whole numbers.
  const QXPixelProps floatDst = props(kQXColorGray, 10, 8);
  EXPECT_EQ(sameSpace<float>(floatDst, gray16, std::vector<uint16_t>{65535, 300}),
            (std::vector<float>{255.0f, 1.0f}));
}

TEST(QXConverterFramework, WindowAndLevel) {
  const QXPixelProps gray8 = props(kQXColorGray, 0);
  // Window 100 around 127.5 gives [78, 177] and scale 2.56; level 50 moves
  // the range to [0, 99] and keeps the scale.
  const std::vector<uint8_t> in{0, 50, 99, 100, 255};
  EXPECT_EQ(sameSpace<uint8_t>(gray8, gray8, in, 100.0f, 50.0f), (std::vector<uint8_t>{0, 127, 253, 253, 253}));
  // The window alone: [78, 177].
  EXPECT_EQ(sameSpace<uint8_t>(gray8, gray8, std::vector<uint8_t>{0, 78, 100, 177, 255}, 100.0f),
            (std::vector<uint8_t>{0, 0, 56, 253, 253}));
  // FLT_MAX and 0 are unset: a plain copy.
  EXPECT_EQ(sameSpace<uint8_t>(gray8, gray8, in, FLT_MAX, 0.0f), in);
}

TEST(QXConverterFramework, LargeStripsMapAsSinglePixelsDo) {
  // A strip large enough to be mapped through a table of results gives,
  // sample for sample, what one-pixel conversions (mapped directly) give,
  // for every 16-bit value, under a window and a level.
  const QXPixelProps gray8 = props(kQXColorGray, 0);
  const QXPixelProps gray16 = props(kQXColorGray, 1);
  constexpr int32_t kSide = 512;
  std::vector<uint16_t> src(static_cast<size_t>(kSide * kSide));
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 40503u);
  std::vector<uint8_t> big(src.size(), 0);
  auto c = QXSameSpaceFactory().make(gray8, gray16);
  c->setSource(src.data(), kSide, kSide, kSide * 2, gray16);
  c->setDestination(big.data(), kSide, kSide, kSide, gray8);
  c->setSourceWindow(30000.0f);
  c->setSourceLevel(20000.0f);
  c->convert();
  for (size_t i = 0; i < src.size(); i += 97) {
    EXPECT_EQ(big[i], sameSpace<uint8_t>(gray8, gray16, std::vector<uint16_t>{src[i]}, 30000.0f, 20000.0f)[0])
        << src[i];
  }
}

TEST(QXConverterFramework, RowsAndWidthsStopAtTheSmallerBuffer) {
  const QXPixelProps gray8 = props(kQXColorGray, 0);
  const QXPixelProps gray16 = props(kQXColorGray, 1);
  for (const bool destinationTaller : {true, false}) {
    const int32_t dstRows = destinationTaller ? 10 : 7;
    const int32_t srcRows = destinationTaller ? 7 : 10;
    const int32_t dstWidth = destinationTaller ? 4 : 6;
    const int32_t srcWidth = destinationTaller ? 6 : 4;
    std::vector<uint16_t> src(static_cast<size_t>(srcRows * srcWidth), 0xFFFF);
    std::vector<uint8_t> dst(static_cast<size_t>(dstRows * dstWidth), 9);
    auto c = QXSameSpaceFactory().make(gray8, gray16);
    c->setSource(src.data(), srcWidth, srcRows, srcWidth * 2, gray16);
    c->setDestination(dst.data(), dstWidth, dstRows, dstWidth, gray8);
    c->convert();
    for (int32_t y = 0; y < dstRows; ++y) {
      for (int32_t x = 0; x < dstWidth; ++x) {
        const bool converted = y < 7 && x < 4;
        EXPECT_EQ(dst[static_cast<size_t>(y * dstWidth + x)], converted ? 255 : 9) << x << "," << y;
      }
    }
  }
}

TEST(QXConverterFramework, RefusedBuffersAndRanges) {
  const QXPixelProps gray8 = props(kQXColorGray, 0);
  uint8_t samples[16] = {};
  struct Case {
    const char* what;
    QXPixelProps dst, src;
    bool dstData, srcData;
    int32_t width, stride, expected;
  };
  const Case cases[] = {
      {"no destination data, checked first", gray8, gray8, false, false, 4, 4, 15005},
      {"no source data", gray8, gray8, true, false, 4, 4, 15005},
      {"negative width", gray8, gray8, true, true, -4, 4, 6001},
      {"negative stride", gray8, gray8, true, true, 4, -4, 6001},
      {"float side of 31 bits", props(kQXColorGray, 10, 31), gray8, true, true, 1, 4, 15003},
      {"props of another sample size", props(kQXColorGray, 0), props(kQXColorGray, 0, 8), true, true, 1, 4, 0},
  };
  for (const Case& c : cases) {
    auto converter = QXSameSpaceFactory().make(c.dst, c.src);
    ASSERT_TRUE(converter) << c.what;
    converter->setDestination(c.dstData ? samples : nullptr, c.width, 1, c.stride, c.dst);
    converter->setSource(c.srcData ? samples + 8 : nullptr, c.width, 1, c.stride, c.src);
    EXPECT_EQ(codeOf([&] { converter->convert(); }), c.expected) << c.what;
  }
  // A converter for 8-bit samples handed 16-bit props: 15002.
  auto c = QXSameSpaceFactory().make(gray8, gray8);
  c->setDestination(samples, 1, 1, 2, gray8);
  c->setSource(samples + 8, 1, 1, 2, props(kQXColorGray, 1));
  EXPECT_EQ(codeOf([&] { c->convert(); }), 15002);
}

TEST(QXConverterFramework, DispatchRefusesUnknownSampleTypes) {
  for (const int32_t type : {2, 11, 5}) {
    EXPECT_FALSE(QXSameSpaceFactory().make(props(kQXColorGray, type), props(kQXColorGray, 0))) << type;
    EXPECT_FALSE(QXSameSpaceFactory().make(props(kQXColorGray, 0), props(kQXColorGray, type))) << type;
  }
  for (const int32_t d : {0, 1, 10}) {
    for (const int32_t s : {0, 1, 10}) EXPECT_TRUE(QXBroadcastFactory().make(props(kQXColorRGB, d), props(kQXColorGray, s)));
  }
}

TEST(QXConverterFramework, ConversionChecksItsSpaces) {
  uint8_t samples[16] = {};
  auto c = QXBroadcastFactory().make(props(kQXColorRGB, 0), props(kQXColorGray, 0));
  c->setDestination(samples, 1, 1, 4, props(kQXColorCMYK, 0));
  c->setSource(samples + 8, 1, 1, 1, props(kQXColorGray, 0));
  EXPECT_EQ(codeOf([&] { c->convert(); }), 15001);
}

TEST(QXConverterFramework, SourceColorMap) {
  // Entries 10, 20, 30; index 7 lies outside the table and leaves its pixel.
  const uint8_t table[] = {10, 20, 30};
  const QXColorMap map(kQXColorGray, 3, 0, table);
  const std::vector<uint8_t> indices{2, 0, 7, 1};
  std::vector<uint8_t> rgb(12, 99);
  auto c = QXBroadcastFactory().make(props(kQXColorRGB, 0), props(kQXColorGray, 0));
  c->setSource(indices.data(), 4, 1, 4, props(kQXColorGray, 0));
  c->setSourceColorMap(map);
  c->setDestination(rgb.data(), 4, 1, 12, props(kQXColorRGB, 0));
  c->convert();
  EXPECT_EQ(rgb, (std::vector<uint8_t>{30, 30, 30, 10, 10, 10, 99, 99, 99, 20, 20, 20}));
}

TEST(QXConverterFramework, DestinationColorMap) {
  // Grey samples broadcast to RGB, then matched against black, white and a
  // mid grey; the index is stored.
  const uint8_t table[] = {0, 0, 0, 255, 255, 255, 128, 128, 128};
  const QXColorMap map(kQXColorRGB, 3, 0, table);
  const std::vector<uint8_t> grey{250, 3, 120, 140};
  std::vector<uint8_t> indices(4, 99);
  auto c = QXBroadcastFactory().make(props(kQXColorRGB, 0), props(kQXColorGray, 0));
  QXPixelProps indexProps = props(kQXColorRGB, 0);
  indexProps.setBandCount(1);
  c->setSource(grey.data(), 4, 1, 4, props(kQXColorGray, 0));
  c->setDestination(indices.data(), 4, 1, 4, indexProps);
  c->setDestinationColorMap(map);
  c->convert();
  EXPECT_EQ(indices, (std::vector<uint8_t>{1, 0, 2, 2}));
}

TEST(QXConverterFramework, DestinationIndexThatDoesNotFitIsNotStored) {
  // 300 grey entries, the nearest to 200 being entry 299: an 8-bit index
  // buffer cannot hold it, so the pixel keeps its byte rather than 299
  // cut to 43.
  std::vector<uint8_t> table(300, 0);
  table[299] = 200;
  const QXColorMap map(kQXColorGray, 300, 0, table.data());
  const std::vector<uint8_t> grey{200, 0};
  std::vector<uint8_t> indices(2, 99);
  auto c = QXSameSpaceFactory().make(props(kQXColorGray, 0), props(kQXColorGray, 0));
  c->setSource(grey.data(), 2, 1, 2, props(kQXColorGray, 0));
  c->setDestination(indices.data(), 2, 1, 2, props(kQXColorGray, 0));
  c->setDestinationColorMap(map);
  c->convert();
  EXPECT_EQ(indices, (std::vector<uint8_t>{99, 0}));
}

TEST(QXConverterFramework, ColorMapLayoutChecks) {
  const uint8_t table[] = {10, 20, 30};
  const QXColorMap grayMap(kQXColorGray, 3, 0, table);
  uint8_t samples[16] = {};
  struct Case {
    const char* what;
    QXPixelProps index;
  };
  QXPixelProps threeBands = props(kQXColorGray, 0);
  threeBands.setBandCount(3);
  const Case cases[] = {{"three-band index buffer", threeBands}, {"index in another colour space", props(kQXColorRGB, 0)}};
  for (const Case& k : cases) {
    auto c = QXBroadcastFactory().make(props(kQXColorRGB, 0), k.index);
    c->setSource(samples, 1, 1, 4, k.index);
    c->setSourceColorMap(grayMap);
    c->setDestination(samples + 8, 1, 1, 4, props(kQXColorRGB, 0));
    EXPECT_EQ(codeOf([&] { c->convert(); }), 15006) << k.what;
  }
}

}  // namespace
