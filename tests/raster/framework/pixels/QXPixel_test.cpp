// Pixel properties, pixel values, sample-type tables and colour maps.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/pixels/QXColorMap.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/pixels/QXPixelValue.h"
#include "raster/framework/base/QXStatusStack.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

// Pointers do not convert to int32_t, so the braces select the iterator-range constructor. The
// length comes from bandMapLength(), which can differ from bandCount().
std::vector<int32_t> mapOf(const QXPixelProps& p) { return {p.bandMap(), p.bandMap() + p.bandMapLength()}; }

// Each code goes through all six functions, though they do not share one numbering: code 1 is 2
// bytes for bytesPerSampleOfType but 8 storage bits for sampleTypeStorageBits. A row is thus a set
// of separate answers, not the description of one type. Storage bits are 8 times the bytes in each
// row, and the signed rows have one significant bit fewer than they store, such as 15 of 16 for
// code 8. Code 0x105 checks that the value is not cut to its low byte, since 5 alone would give 8
// bits.
TEST(QXSampleTypes, Tables) {
  struct Case {
    int32_t code;
    int bands, bytes, storage, typeBytes, significant;
    bool isSigned;
  } cases[] = {
      // code, bandsForColorSpace, bytesPerSample, storage bits, bytes, significant bits, signed
      {-1, 0, 0, 0, 0, 0, false}, {0, 3, 1, 0, 0, 0, false},  {1, 0, 2, 8, 1, 0, false},
      {2, 4, 4, 16, 2, 0, false}, {3, 1, 0, 24, 3, 0, false}, {4, 4, 0, 32, 4, 0, false},
      {5, 0, 0, 8, 1, 8, false},  {6, 0, 0, 8, 1, 7, true},   {7, 0, 0, 16, 2, 16, false},
      {8, 0, 0, 16, 2, 15, true}, {9, 0, 0, 32, 4, 32, false}, {10, 3, 4, 32, 4, 31, true},
      {11, 4, 8, 64, 8, 64, false}, {12, 0, 0, 64, 8, 63, true}, {13, 0, 0, 32, 4, 24, false},
      {14, 0, 0, 64, 8, 48, false}, {15, 0, 0, 0, 0, 0, false}, {0x105, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bandsForColorSpace(c.code), c.bands) << c.code;
    EXPECT_EQ(bytesPerSampleOfType(c.code), static_cast<uint32_t>(c.bytes)) << c.code;
    EXPECT_EQ(sampleTypeStorageBits(c.code), c.storage) << c.code;
    EXPECT_EQ(sampleTypeBytes(c.code), c.typeBytes) << c.code;
    EXPECT_EQ(sampleTypeSignificantBits(c.code), c.significant) << c.code;
    EXPECT_EQ(sampleTypeIsSigned(c.code), c.isSigned) << c.code;
  }
}

// Bands follow the colour space and bits follow the data type, independently of each other. Type 5
// has no size, giving 0 bits but still 3 bands for space 0; space -1 has no bands and an empty map
// but keeps its 8 bits.
TEST(QXPixelProps, ConstructionFollowsColourSpaceAndDataType) {
  const QXPixelProps d;
  EXPECT_EQ(d.colorSpace(), 0);
  EXPECT_EQ(d.bandCount(), 3);
  EXPECT_EQ(d.bitsPerSample(), 8);
  EXPECT_EQ(d.rowAlignment(), 1);
  EXPECT_EQ(d.extra(), -1);
  EXPECT_EQ(mapOf(d), (std::vector<int32_t>{0, 1, 2}));
  struct Case {
    int32_t space, type, bits, bands;
  } cases[] = {{0, 1, 16, 3}, {2, 11, 64, 4}, {3, 10, 32, 1}, {0, 5, 0, 3}, {-1, 0, 8, 0}};
  for (const Case& c : cases) {
    QXPixelProps p(1, c.space, c.type);
    EXPECT_EQ(p.bitsPerSample(), c.bits);
    EXPECT_EQ(p.bandCount(), c.bands);
    EXPECT_EQ(p.planar(), 1);
    EXPECT_EQ(p.bandMapLength(), c.bands);
  }
  EXPECT_EQ(bytesPerSample(QXPixelProps(0, 0, 5)), 0u);
}

TEST(QXPixelProps, SetColorSpaceKeepsOrRaisesTheBandCount) {
  QXPixelProps p;
  const int32_t cmyk = 2, rgb = 0, gray = 3;
  p.setColorSpace(cmyk);
  EXPECT_EQ(p.bandCount(), 4);
  EXPECT_EQ(mapOf(p), (std::vector<int32_t>{0, 1, 2, 3}));
  // Going from four bands to RGB leaves the count at 4, while the map is rebuilt with the 3
  // entries of the space. Code that walks the map must therefore use bandMapLength().
  p.setColorSpace(rgb);
  EXPECT_EQ(p.bandCount(), 4);
  EXPECT_EQ(mapOf(p), (std::vector<int32_t>{0, 1, 2}));
  // Grey brings the count down from 4 to 1, unlike RGB just before. The following change to RGB
  // then has to raise it from 1 to 3.
  p.setColorSpace(gray);
  EXPECT_EQ(p.bandCount(), 1);
  EXPECT_EQ(mapOf(p), (std::vector<int32_t>{0}));
  p.setColorSpace(rgb);
  EXPECT_EQ(p.bandCount(), 3);
}

TEST(QXPixelProps, EqualityIgnoresTheDataTypeOnly) {
  QXPixelProps a, b;
  b.setDataType(10);
  EXPECT_TRUE(a == b);
  QXPixelProps c;
  c.setExtra(0);
  EXPECT_FALSE(a == c);
  const int32_t bgr[3] = {2, 1, 0};
  QXPixelProps e;
  e.setBandMap(bgr);
  EXPECT_FALSE(a == e);
  // Only the first bandCount entries count.
  QXPixelProps f, g;
  const int32_t m1[3] = {0, 1, 2}, m2[3] = {0, 1, 9};
  f.setBandMap(m1);
  g.setBandMap(m2);
  // With the count cut to 2, the maps {0, 1, 2} and {0, 1, 9} differ only in an entry that is no
  // longer compared. With a count of 0 even a wholly different map is equal.
  f.setBandCount(2);
  g.setBandCount(2);
  EXPECT_TRUE(f == g);
  f.setBandCount(0);
  g.setBandCount(0);
  g.setBandMap(bgr);
  EXPECT_TRUE(f == g);

  QXPixelProps copy(e);
  EXPECT_TRUE(copy == e);
  // Self-assignment must leave the band map intact rather than clear it before copying.
  copy = copy;
  EXPECT_EQ(mapOf(copy), (std::vector<int32_t>{2, 1, 0}));
}

TEST(QXPixelValue, RawBytesAreBroughtIntoColourSpaceOrder) {
  QXPixelProps bgr;
  const int32_t order[3] = {2, 1, 0};
  bgr.setBandMap(order);
  bgr.setPlanar(1);
  const uint8_t samples[3] = {10, 20, 30};
  // The map {2, 1, 0} swaps the outer bytes, so 10, 20, 30 is held as 30, 20, 10. The value's own
  // properties then become interleaved with an identity map, since the bytes no longer have the
  // caller's layout. FLT_MAX for the window and 0 for the level mean that neither is set.
  QXPixelValue v(samples, bgr, FLT_MAX, 0.0f);
  ASSERT_NE(v.samples(), nullptr);
  EXPECT_EQ(v.samples()[0], 30);
  EXPECT_EQ(v.samples()[1], 20);
  EXPECT_EQ(v.samples()[2], 10);
  EXPECT_EQ(v.props().planar(), 0);
  EXPECT_EQ(mapOf(v.props()), (std::vector<int32_t>{0, 1, 2}));

  // One byte per band whatever the data type: copies never read beyond.
  QXPixelProps wide(0, 0, 10);
  QXPixelValue w(samples, wide, FLT_MAX, 0.0f);
  EXPECT_EQ(w.heldBytes(), 3u);
  QXPixelValue copy(w);
  // Type 10 takes 4 bytes per sample, so three bands make 12 bytes in the copy. The first 3 come
  // from the source value and the tail is zero.
  EXPECT_EQ(copy.heldBytes(), 12u);
  EXPECT_EQ(copy.samples()[0], 10);
  EXPECT_EQ(copy.samples()[11], 0);

  QXPixelValue none(nullptr, wide, 2.0f, 1.0f);
  EXPECT_EQ(none.samples(), nullptr);
  EXPECT_EQ(none.window(), 2.0f);
  EXPECT_EQ(defaultPixelValue().window(), FLT_MAX);
  EXPECT_EQ(defaultPixelValue().samples(), nullptr);

  // Built from properties alone, a value gets a zeroed buffer of its full size: 4 bands of 2 bytes
  // are 8 bytes. setSamples takes no length, so the caller's array must hold at least that many.
  QXPixelValue fromProps(QXPixelProps(0, 2, 1));
  EXPECT_EQ(fromProps.sampleBytes(), 8u);
  EXPECT_EQ(fromProps.samples()[7], 0);
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  fromProps.setSamples(eight);
  EXPECT_EQ(fromProps.samples()[7], 8);
}

TEST(QXPixelValue, NoConverterForThePairThrows11006) {
  // These tests have no fixture to empty the registry, so converters left by an earlier test would
  // otherwise be found here.
  QXConverterRegistry::clear();
  QXPixelValue rgb(QXPixelProps(0, 0, 0));
  QXPixelValue cmyk(QXPixelProps(0, 2, 0));
  RecordingHolder holder;
  QXStatusHolder* previous = QXStatusStack::install(&holder);
  EXPECT_EQ(codeOf([&] { rgb.convertTo(cmyk); }), QXError::kNoPixelConverter);
  // The previous holder goes back before the checks, so that the stack is not left pointing at the
  // local one once the test ends.
  QXStatusStack::install(previous);
  // The two integers are the source space, 0, and then the destination space, 2, pushed between
  // the status and the publish.
  EXPECT_EQ(holder.log, (std::vector<std::string>{"status 11006", "int 0", "int 2", "publish"}));
  // Without a holder the pushes are ignored; the throw stays.
  EXPECT_EQ(codeOf([&] { rgb.convertTo(cmyk); }), QXError::kNoPixelConverter);
}

// A converter that records how it is driven and writes the source's first
// byte plus one into every destination byte.
struct Protocol {
  std::vector<std::string> calls;
};

class RecordingConverter : public QXPixelConverter {
 public:
  // The protocol is borrowed and must outlive the converter, because even the destructor logs to
  // it.
  explicit RecordingConverter(Protocol* p) : p_(p) {}
  void setDestination(void* data, int32_t w, int32_t h, int32_t stride, const QXPixelProps& props) override {
    dst_ = static_cast<uint8_t*>(data);
    dstBytes_ = stride;
    p_->calls.push_back("dst " + std::to_string(w) + "x" + std::to_string(h) + " stride " + std::to_string(stride) +
                        " space " + std::to_string(props.colorSpace()));
  }
  void setDestinationColorMap(const QXColorMap&) override { p_->calls.push_back("dst map"); }
  void setSource(const void* data, int32_t w, int32_t h, int32_t stride, const QXPixelProps& props) override {
    src_ = static_cast<const uint8_t*>(data);
    p_->calls.push_back("src " + std::to_string(w) + "x" + std::to_string(h) + " stride " + std::to_string(stride) +
                        " space " + std::to_string(props.colorSpace()));
  }
  void setSourceColorMap(const QXColorMap&) override { p_->calls.push_back("src map"); }
  // The cast to int keeps the log short: std::to_string of the float 100 would give "100.000000".
  void setSourceWindow(float v) override { p_->calls.push_back("src window " + std::to_string(int(v))); }
  void setSourceLevel(float v) override { p_->calls.push_back("src level " + std::to_string(int(v))); }
  void setDestinationWindow(float v) override { p_->calls.push_back("dst window " + std::to_string(int(v))); }
  void setDestinationLevel(float v) override { p_->calls.push_back("dst level " + std::to_string(int(v))); }
  void convert() override {
    // Needs setDestination and setSource to have been called first, as both pointers start out
    // null. The stride serves as the byte count, which covers the destination because it is a
    // single row.
    for (int32_t i = 0; i < dstBytes_; ++i) dst_[i] = static_cast<uint8_t>(src_[0] + 1);
    p_->calls.push_back("convert");
  }
  ~RecordingConverter() override { p_->calls.push_back("destroyed"); }

 private:
  Protocol* p_;
  uint8_t* dst_ = nullptr;
  const uint8_t* src_ = nullptr;
  int32_t dstBytes_ = 0;
};

class RecordingFactory : public QXConverterFactory {
 public:
  explicit RecordingFactory(Protocol* p) : p_(p) {}
  int32_t destinationColorSpace() const override { return 3; }
  int32_t sourceColorSpace() const override { return 0; }
  std::unique_ptr<QXPixelConverter> create(const QXPixelProps&, const QXPixelProps&) const override {
    return std::make_unique<RecordingConverter>(p_);
  }

 private:
  Protocol* p_;
};

// Pins the order in which convertTo drives a converter: the destination with its window and level,
// then the source with its own, then convert, after which the converter is destroyed.
TEST(QXPixelValue, ConvertsThroughTheRegisteredConverter) {
  Protocol protocol;
  QXConverterRegistry::clear();
  QXConverterRegistry::add(std::make_unique<RecordingFactory>(&protocol));
  QXPixelProps rgb16(0, 0, 1);
  QXPixelValue source(rgb16);
  // Three 16-bit bands need 6 bytes, which is also the source stride in the log. The converter
  // reads the first byte, 41, and writes 42.
  const uint8_t six[6] = {41, 0, 0, 0, 0, 0};
  source.setSamples(six);
  source.setWindow(100.0f);  // set: passed on; the level 0 is not
  // The target starts without samples, so convertTo has to allocate them: one grey 8-bit sample,
  // hence stride 1. Its window of FLT_MAX is unset and not passed on, while its level 7 is.
  QXPixelValue grey(nullptr, QXPixelProps(0, 3, 0), FLT_MAX, 7.0f);
  QXPixelValue& answered = source.convertTo(grey);
  EXPECT_EQ(&answered, &grey);
  ASSERT_NE(grey.samples(), nullptr);
  EXPECT_EQ(grey.samples()[0], 42);
  EXPECT_EQ(protocol.calls, (std::vector<std::string>{"dst 1x1 stride 1 space 3", "dst level 7",
                                                      "src 1x1 stride 6 space 0", "src window 100", "convert",
                                                      "destroyed"}));
  // The factory still points at the local protocol. Left registered, it would hand a dangling
  // pointer to converters made by a later test.
  QXConverterRegistry::clear();
}

TEST(QXPixelValue, ConvertsBetweenLayoutsThroughTheRegisteredConversions) {
  const int token = 0;
  registerPixelConverters(&token);
  const uint8_t rgb[3] = {0, 128, 255};
  QXPixelValue source(rgb, QXPixelProps(), FLT_MAX, 0.0f);

  // Stored blue-green-red: the bands land in the target's band order.
  QXPixelProps bgrProps;
  const int32_t bgr[3] = {2, 1, 0};
  bgrProps.setBandMap(bgr);
  QXPixelValue reordered(bgrProps);
  source.convertTo(reordered);
  // The value handed to convertTo decides the layout: its map {2, 1, 0} puts source band 2, which
  // is 255, in the first byte.
  EXPECT_EQ(std::vector<uint8_t>(reordered.samples(), reordered.samples() + 3), (std::vector<uint8_t>{255, 128, 0}));

  // To 16-bit samples: 256 source values span 65536 destination values.
  QXPixelValue wide(QXPixelProps(0, 0, 1));
  source.convertTo(wide);
  const auto* w = reinterpret_cast<const uint16_t*>(wide.samples());
  // The scale is a plain factor of 256, so 255 becomes 65280 and not 65535.
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], 128 * 256);
  EXPECT_EQ(w[2], 255 * 256);

  // Once the last holder releases the conversions, none is left.
  releasePixelConverters(&token);
  EXPECT_EQ(codeOf([&] { source.convertTo(reordered); }), QXError::kNoPixelConverter);
}

TEST(QXColorMap, NearestEntryFirstOfEqualsWins) {
  // Entries 1 and 2 are both white, and white must answer 1. The close case is 127, 128, 127: its
  // squared distance is 48642 to black and 48897 to white, so entry 0 wins.
  const int32_t rgb = 0;
  const uint8_t u8[] = {0, 0, 0, 255, 255, 255, 255, 255, 255};
  QXColorMap m8(rgb, 3, 0, u8);
  struct Case {
    uint8_t r, g, b;
    int32_t index;
  } cases8[] = {{200, 200, 200, 1}, {100, 100, 100, 0}, {127, 128, 127, 0}, {255, 255, 255, 1}, {0, 0, 0, 0}};
  for (const Case& c : cases8) {
    const uint8_t px[3] = {c.r, c.g, c.b};
    EXPECT_EQ(m8.lookup(px), c.index) << int(c.r);
  }

  const uint16_t u16[] = {1000, 1000, 1000, 60000, 60000, 60000};
  QXColorMap m16(rgb, 2, 1, u16);
  const uint16_t near16[3] = {50000, 50000, 50000};
  // For 50000 the squared distance to the 60000 entry is 3 x 10000^2, or 300000000, which is
  // within the limit, so entry 1 wins.
  EXPECT_EQ(m16.lookup(near16), 1);
  // 3 x 59000^2 exceeds 2147483647: no entry wins.
  const uint16_t far16[3] = {0, 0, 0};
  // Starting the table at u16 + 3 leaves 60000, 60000, 60000 as the sole entry. With the 1000
  // entry present, its distance of 3 x 1000^2 would be small enough to win.
  EXPECT_EQ(QXColorMap(rgb, 1, 1, u16 + 3).lookup(far16), -1);

  const int32_t gray = 3;
  const float f32[] = {0.25f, 0.5f, 0.5f, 1e6f};
  QXColorMap mf(gray, 4, 10, f32);
  const float px[1] = {0.5f};
  EXPECT_EQ(mf.lookup(px), 1);
  const float far[1] = {1e9f};
  // A count of 2 leaves just 0.25 and 0.5 in the map, so the squared distance is about 1e18 and no
  // entry is accepted.
  EXPECT_EQ(QXColorMap(gray, 2, 10, f32).lookup(far), -1);
  const float nan[1] = {std::numeric_limits<float>::quiet_NaN()};
  // Comparisons with NaN are false, so no entry can count as nearer and the answer is -1, not the
  // first entry.
  EXPECT_EQ(mf.lookup(nan), -1);
}

TEST(QXColorMap, ConstructionCopiesAndEntries) {
  const int32_t cmyk = 2;
  // Having a size is not enough for a map: types 2 and 11 are 4 and 8 bytes per sample and are
  // refused with 11001, just like type 5, which has none. A negative entry count gives the same
  // code.
  for (int32_t type : {2, 11, 5}) EXPECT_EQ(codeOf([&] { QXColorMap(cmyk, 2, type, nullptr); }), 11001) << type;
  EXPECT_EQ(codeOf([&] { QXColorMap(cmyk, -1, 0, nullptr); }), 11001);

  // A null table is accepted and yields zeroed entries, as the later read of entry 0 shows. Entry
  // size follows the map's type, 4 bands of 2 bytes, even though entryProps() reports 8 bits per
  // sample.
  QXColorMap m(cmyk, 2, 1, nullptr);
  EXPECT_EQ(m.entryProps().bandCount(), 4);
  EXPECT_EQ(m.entryProps().bitsPerSample(), 8);
  EXPECT_EQ(m.entryBytes(), 8u);
  QXPixelValue entry(QXPixelProps(0, 2, 1));
  // Four 16-bit samples, 1 to 4, written low byte first, so the values read back below assume a
  // little-endian machine.
  const uint8_t bytes[8] = {1, 0, 2, 0, 3, 0, 4, 0};
  entry.setSamples(bytes);
  m.setEntry(1, entry);
  m.setEntry(2, entry);   // outside the map: ignored
  m.setEntry(-1, entry);
  const uint16_t* e = nullptr;
  m.entryU16(1, &e);
  EXPECT_EQ(e[3], 4);
  m.entryU16(0, &e);
  EXPECT_EQ(e[0], 0);

  QXColorMap copy(m);
  const uint16_t px[4] = {1, 2, 3, 4};
  EXPECT_EQ(copy.lookup(px), 1);  // the copy's matcher searches the copy's own table
  // Entry 0 of m now matches too and comes first, so m answers 0. The copy still has zeros there
  // and keeps answering 1, which shows that the tables are separate.
  m.setEntry(0, entry);
  EXPECT_EQ(copy.lookup(px), 1);
  EXPECT_EQ(m.lookup(px), 0);

  copy = QXColorMap();  // no matcher any more
  EXPECT_EQ(copy.lookup(px), -1);
  EXPECT_FALSE(copy.hasTable());
  // The pointer starts out non-null and is not dereferenced, so finding null afterwards proves
  // that entryU8 wrote to it even without a table.
  const uint8_t* none = reinterpret_cast<const uint8_t*>(1);
  copy.entryU8(0, &none);
  EXPECT_EQ(none, nullptr);
  copy = copy;
  EXPECT_EQ(copy.entryCount(), 0);
}

}  // namespace
