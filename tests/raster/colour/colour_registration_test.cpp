// The ten colour-space conversions as every plug-in open registers them:
// their keys, their type dispatch, and rows converted without allocating per
// pixel.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "tests/raster/colour/ColorConversionHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Constant-initialised, so it is ready even for allocations made while other globals are being
// constructed.
std::atomic<long> gAllocations{0};

}  // namespace

// A replacement has to be a global function, hence the break in the unnamed namespace. It counts
// for the whole program, and the default array form ends up here as well; direct calls of malloc
// are not counted.
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for size 0, but operator new must return a usable pointer, so one byte
  // is requested.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete have to hand it back to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace colortest;

// Destination comes first, as in createConverter, whereas keyFor takes the source first.
struct Pair {
  int32_t destination;
  int32_t source;
};
const Pair kConversions[] = {{kRgb, kCmyk},  {kRgbk, kCmyk}, {kCmyk, kRgb},  {kGray, kRgb},  {kRgb, kYiq},
                             {kYiq, kRgb},   {kYiqk, kCmyk}, {kCmyk, kYiqk}, {kRgb, kYiqk}, {kRgb, kGray}};

QXPixelProps layout(int32_t space, int32_t dataType) {
  int32_t s = space;
  QXPixelProps props(0, s, dataType);
  // Type 10 gets its sample width set explicitly to 8 bits; the other types keep the one the
  // constructor gives them.
  if (dataType == 10) props.setBitsPerSample(8);
  return props;
}

TEST(ColorConversionRegistry, EveryConversionServesEverySampleTypePair) {
  registerPixelConverters();
  for (const Pair& p : kConversions) {
    for (int32_t dstType : {0, 1, 10}) {
      for (int32_t srcType : {0, 1, 10}) {
        SCOPED_TRACE(testing::Message() << QXConverterRegistry::keyFor(p.source, p.destination) << " " << dstType
                                        << " from " << srcType);
        EXPECT_NE(QXConverterRegistry::createConverter(layout(p.destination, dstType), layout(p.source, srcType)),
                  nullptr);
      }
      // Types without a converter, on either side.
      EXPECT_EQ(QXConverterRegistry::createConverter(layout(p.destination, dstType), layout(p.source, 2)), nullptr);
      // The loop variable serves as the source type here, so the refused destination type 11 meets
      // each of the three served types.
      EXPECT_EQ(QXConverterRegistry::createConverter(layout(p.destination, 11), layout(p.source, dstType)), nullptr);
    }
  }
  // A second open replaces the descriptors and keeps them working.
  registerPixelConverters();
  EXPECT_NE(QXConverterRegistry::createConverter(layout(kRgb, 0), layout(kYiq, 10)), nullptr);
  // Pairs without a conversion of their own.
  EXPECT_EQ(QXConverterRegistry::createConverter(layout(kCmyk, 0), layout(kGray, 0)), nullptr);
  // Grey to RGB and RGB to CMYK both exist, as do YIQK to RGB and RGB to YIQ, but the registry
  // does not chain them on request.
  EXPECT_EQ(QXConverterRegistry::createConverter(layout(kYiq, 0), layout(kYiqk, 0)), nullptr);
}

// Allocations made while converting a row of the given width.
template <class D, class S>
long allocationsFor(int32_t dstSpace, int32_t srcSpace, int32_t width) {
  const QXPixelProps dst = layout(dstSpace, dataTypeOf<D>());
  const QXPixelProps src = layout(srcSpace, dataTypeOf<S>());
  std::vector<D> out(static_cast<size_t>(dst.bandCount()) * width);
  std::vector<S> in(static_cast<size_t>(src.bandCount()) * width, S(1));
  auto converter = QXConverterRegistry::createConverter(dst, src);
  EXPECT_NE(converter, nullptr);
  // ASSERT_NE cannot be used in a function that returns a value, so the null case leaves by hand.
  if (!converter) return -1;
  converter->setDestination(out.data(), width, 1, static_cast<int32_t>(out.size() * sizeof(D)), dst);
  converter->setSource(in.data(), width, 1, static_cast<int32_t>(in.size() * sizeof(S)), src);
  // Read after the buffers and the converter are set up, so only what convert itself allocates is
  // counted.
  const long before = gAllocations.load();
  converter->convert();
  return gAllocations.load() - before;
}

TEST(ColorConversionRegistry, RowsAllocateNothingPerPixel) {
  registerPixelConverters();
  for (const Pair& p : kConversions) {
    SCOPED_TRACE(QXConverterRegistry::keyFor(p.source, p.destination));
    // A fixed number of allocations per call is allowed; equal counts for 1 and 4096 pixels rule
    // out any that grow with the width.
    EXPECT_EQ((allocationsFor<uint8_t, uint8_t>(p.destination, p.source, 1)),
              (allocationsFor<uint8_t, uint8_t>(p.destination, p.source, 4096)));
    EXPECT_EQ((allocationsFor<uint8_t, float>(p.destination, p.source, 1)),
              (allocationsFor<uint8_t, float>(p.destination, p.source, 4096)));
    EXPECT_EQ((allocationsFor<float, uint16_t>(p.destination, p.source, 1)),
              (allocationsFor<float, uint16_t>(p.destination, p.source, 4096)));
  }
}

}  // namespace
