/*
 * Tests the shared registry that picks a pixel converter for a pair of colour spaces, and the
 * holder scheme that fills and empties it. Stub factories carry a tag and pass it to the
 * converters they create, so the tag on a lookup's result tells which factory answered, with -1
 * for none. The earlier tests put such stubs in by hand; the later ones load the real conversions
 * through registerPixelConverters and drop them through releasePixelConverters, with an address
 * identifying each holder. The registry is static state common to the tests, so the fixture clears
 * it before and after each one.
 */
#include "raster/framework/pixels/QXConverterRegistry.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/colour/QXSameSpaceConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {


// The first argument is the planar setting, held at 0 because the lookups here vary colour space
// and sample type.
QXPixelProps props(int32_t space, int32_t type = 0) { return QXPixelProps(0, space, type); }

// A converter that only says which factory made it.
class TaggedConverter : public QXPixelConverter {
 public:
  explicit TaggedConverter(int32_t tag) : tag(tag) {}
  void setDestination(void*, int32_t, int32_t, int32_t, const QXPixelProps&) override {}
  void setDestinationColorMap(const QXColorMap&) override {}
  void setSource(const void*, int32_t, int32_t, int32_t, const QXPixelProps&) override {}
  void setSourceColorMap(const QXColorMap&) override {}
  void setSourceWindow(float) override {}
  void setSourceLevel(float) override {}
  void setDestinationWindow(float) override {}
  void setDestinationLevel(float) override {}
  void convert() override {}
  int32_t tag;
};

// A factory for one pair that counts its destructions and can refuse
// 16-bit sources.
class CountingFactory : public QXConverterFactory {
 public:
  // freed is borrowed and may be null. When it is set, the int must outlive the factory, because
  // the destructor writes through it.
  CountingFactory(int32_t dst, int32_t src, int32_t tag, int* freed, bool refuse16 = false)
      : dst_(dst), src_(src), tag_(tag), freed_(freed), refuse16_(refuse16) {}
  ~CountingFactory() override {
    if (freed_) ++*freed_;
  }
  int32_t destinationColorSpace() const override { return dst_; }
  int32_t sourceColorSpace() const override { return src_; }
  // A null return is how a factory declines a pair it is registered for. The lookup test uses it
  // to show that the search then ends without asking the default.
  std::unique_ptr<QXPixelConverter> create(const QXPixelProps&, const QXPixelProps& source) const override {
    if (refuse16_ && source.dataType() == 1) return nullptr;
    return std::make_unique<TaggedConverter>(tag_);
  }

 private:
  int32_t dst_, src_, tag_;
  int* freed_;
  bool refuse16_;
};

// dynamic_cast of a null pointer gives null, so an empty result and a converter of another class
// both read as -1. Tags therefore have to be other than -1.
int32_t tagOf(const std::unique_ptr<QXPixelConverter>& c) {
  auto* tagged = dynamic_cast<TaggedConverter*>(c.get());
  return tagged ? tagged->tag : -1;
}

class QXConverterRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { QXConverterRegistry::clear(); }
  void TearDown() override { QXConverterRegistry::clear(); }
};

TEST_F(QXConverterRegistryTest, KeysNameTheSourceFirst) {
  // The arguments run source then destination, the reverse of the CountingFactory constructor.
  // CMYK is 2 and RGB is 0, so CMYK to RGB gives "2.to.0".
  EXPECT_EQ(QXConverterRegistry::keyFor(kQXColorCMYK, kQXColorRGB), "2.to.0");
  EXPECT_EQ(QXConverterRegistry::keyFor(-1, 11), "-1.to.11");
}

TEST_F(QXConverterRegistryTest, Lookups) {
  // Both keyed factories refuse 16-bit sources, so one key can be tried with type 0 for a hit and
  // type 1 for a refusal. The default accepts everything, so a -1 for RGB to RGB means it was not
  // used.
  QXConverterRegistry::add(std::make_unique<CountingFactory>(kQXColorRGB, kQXColorCMYK, 1, nullptr, true));
  QXConverterRegistry::add(std::make_unique<CountingFactory>(kQXColorRGB, kQXColorRGB, 2, nullptr, true));
  QXConverterRegistry::setDefault(std::make_unique<CountingFactory>(-1, -1, 99, nullptr));
  struct Case {
    const char* what;
    int32_t dst, src, srcType, expected;
  };
  // Grey from YIQ has no key and unequal spaces, yet answers 99, while CMYK from grey answers -1.
  // A missing key alone does not bring in the default: the spaces must be equal or the pair must
  // be one of the grey ones.
  const Case cases[] = {
      {"exact key", kQXColorRGB, kQXColorCMYK, 0, 1},
      {"the key's factory refuses: no fallback", kQXColorRGB, kQXColorCMYK, 1, -1},
      {"equal spaces under a key", kQXColorRGB, kQXColorRGB, 0, 2},
      {"equal spaces, the key's factory refuses: no fallback", kQXColorRGB, kQXColorRGB, 1, -1},
      {"equal spaces fall back to the default", kQXColorCMYK, kQXColorCMYK, 0, 99},
      {"grey from YIQ", kQXColorGray, kQXColorYIQ, 0, 99},
      {"grey from YIQK", kQXColorGray, kQXColorYIQK, 0, 99},
      {"no key, spaces differ", kQXColorCMYK, kQXColorGray, 0, -1},
      {"not the grey rule", kQXColorGray, kQXColorRGB, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tagOf(QXConverterRegistry::createConverter(props(c.dst), props(c.src, c.srcType))), c.expected)
        << c.what;
  }
  // A lookup of an unknown key left nothing behind.
  EXPECT_EQ(tagOf(QXConverterRegistry::createConverter(props(kQXColorCMYK), props(kQXColorGray))), -1);
  EXPECT_EQ(tagOf(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorCMYK))), 1);
}

TEST_F(QXConverterRegistryTest, ReplacingAndClearingFreesEachFactoryOnce) {
  int freed = 0;
  // Both factories have the key "2.to.0", so the second add replaces and destroys the first, and
  // freed becomes 1.
  QXConverterRegistry::add(std::make_unique<CountingFactory>(kQXColorRGB, kQXColorCMYK, 1, &freed));
  QXConverterRegistry::add(std::make_unique<CountingFactory>(kQXColorRGB, kQXColorCMYK, 2, &freed));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(tagOf(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorCMYK))), 2);
  QXConverterRegistry::setDefault(std::make_unique<CountingFactory>(-1, -1, 3, &freed));
  QXConverterRegistry::setDefault(std::make_unique<CountingFactory>(-1, -1, 4, &freed));
  EXPECT_EQ(freed, 2);

  // A converter outlives the registry's factories.
  auto kept = QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB));
  // RGB to RGB has no key here, so kept came from default 4. Clearing destroys the two factories
  // still registered, tags 2 and 4, and takes freed from 2 to 4. This has to happen inside the
  // test body: left to TearDown, the destructors would write to a freed that is out of scope.
  QXConverterRegistry::clear();
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(tagOf(kept), 4);
  EXPECT_FALSE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));
  EXPECT_FALSE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorCMYK)));
}

TEST_F(QXConverterRegistryTest, TheLastHolderEmptiesIt) {
  int first = 0;
  int second = 0;
  // Holders are passed as const void*, so two distinct locals serve as identities and their values
  // do not matter.
  const void* one = &first;
  const void* two = &second;
  registerPixelConverters(one);
  registerPixelConverters(two);
  registerPixelConverters(one);  // a second open by the same object
  ASSERT_TRUE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));

  // An object that never filled the registry changes nothing.
  int stranger = 0;
  releasePixelConverters(&stranger);
  EXPECT_TRUE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));

  // The first object goes away: the second still renders.
  releasePixelConverters(one);
  EXPECT_TRUE(QXConverterRegistry::createConverter(props(kQXColorGray), props(kQXColorYIQ)));
  // This pairs off the second registration of one. Meanwhile two has registered once and not
  // released, so lookups must still succeed.
  releasePixelConverters(one);
  EXPECT_TRUE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));

  releasePixelConverters(two);
  EXPECT_FALSE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));

  // The next open fills it again.
  registerPixelConverters(two);
  EXPECT_TRUE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));
  releasePixelConverters(two);
}

TEST_F(QXConverterRegistryTest, RegisteredConversions) {
  registerPixelConverters(this);
  struct Case {
    int32_t dst, src;
    bool found;
  };
  // Conversions are not chained: YIQ from CMYK is not found, although RGB from CMYK and YIQ from
  // RGB both are.
  const Case cases[] = {
      {kQXColorRGB, kQXColorCMYK, true},   {kQXColorRGBK, kQXColorCMYK, true}, {kQXColorCMYK, kQXColorRGB, true},
      {kQXColorGray, kQXColorRGB, true},   {kQXColorRGB, kQXColorYIQ, true},   {kQXColorYIQ, kQXColorRGB, true},
      {kQXColorYIQK, kQXColorCMYK, true},  {kQXColorCMYK, kQXColorYIQK, true}, {kQXColorRGB, kQXColorYIQK, true},
      {kQXColorRGB, kQXColorGray, true},   {kQXColorGray, kQXColorYIQ, true},  {kQXColorGray, kQXColorYIQK, true},
      {kQXColorRGBK, kQXColorRGBK, true},  {kQXColorCMYK, kQXColorGray, false}, {kQXColorRGB, kQXColorRGBK, false},
      {kQXColorYIQ, kQXColorCMYK, false},  {kQXColorYIQK, kQXColorGray, false},
  };
  for (const Case& c : cases) {
    // The expected answer is the same for the three sample types, so it is the pair of spaces that
    // decides whether a converter exists.
    for (const int32_t type : {0, 1, 10}) {
      EXPECT_EQ(QXConverterRegistry::createConverter(props(c.dst, type), props(c.src, type)) != nullptr, c.found)
          << c.dst << " from " << c.src << " of type " << type;
    }
  }
  releasePixelConverters(this);
}

TEST_F(QXConverterRegistryTest, ObjectsOnSeveralThreads) {
  // Opens, lookups and releases of different objects at once: every lookup
  // made while its own object holds the registry finds a converter.
  std::vector<std::thread> threads;
  // The vector gets its full size before a thread starts and does not grow, so element addresses
  // stay valid. Each element is both a thread's own failure count and its holder identity, so no
  // two threads write the same int.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t, &failures] {
      const void* holder = &failures[static_cast<size_t>(t)];
      for (int i = 0; i < 200; ++i) {
        registerPixelConverters(holder);
        if (!QXConverterRegistry::createConverter(props(kQXColorGray, 0), props(kQXColorYIQ, 1))) ++failures[static_cast<size_t>(t)];
        releasePixelConverters(holder);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << t;
  // Each thread released as often as it registered, so after the joins no holder is left and the
  // lookup must come back empty.
  EXPECT_FALSE(QXConverterRegistry::createConverter(props(kQXColorRGB), props(kQXColorRGB)));
}

}  // namespace
