#include "raster/framework/scene/QXSceneBuffer.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/base/QXUtilException.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// The bitmap layout: 8-bit RGB stored blue, green, red, rows padded to 4.
QXPixelProps bgrProps() {
  QXPixelProps p(0, kQXColorRGB, 0);
  const int32_t bgr[] = {2, 1, 0};
  p.setBandMap(bgr);
  p.setRowAlignment(4);
  return p;
}

// Caller memory with guard bytes on both sides.
struct GuardedMemory {
  explicit GuardedMemory(size_t size) : bytes(size + 2 * kGuardBytes, kGuard), size(size) {}
  uint8_t* data() { return bytes.data() + kGuardBytes; }
  uint8_t at(size_t i) const { return bytes[kGuardBytes + i]; }
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes[i] != kGuard || bytes[kGuardBytes + size + i] != kGuard) return false;
    }
    return true;
  }
  std::vector<uint8_t> bytes;
  size_t size;
};

class QXSceneBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

// A 16-bit sample of the test image, and the 8-bit value it must become:
// the top byte (the scale from 16 to 8 bits is 256 / 65536).
uint16_t sample16(int32_t x, int32_t y, int32_t band) {
  return static_cast<uint16_t>((x * 5003 + y * 211 + band * 19001) % 65536);
}
uint8_t expected8(int32_t x, int32_t y, int32_t band) { return static_cast<uint8_t>(sample16(x, y, band) / 256); }

TEST_F(QXSceneBufferTest, RowStrideAndSize) {
  struct Case {
    int32_t alignment, width, rows, stride, size;
  };
  const Case cases[] = {{4, 5, 3, 16, 48}, {1, 5, 3, 15, 45}, {8, 1, 2, 8, 16}, {4, 4, 1, 12, 12}};
  for (const Case& c : cases) {
    QXPixelProps p(0, kQXColorRGB, 0);
    p.setRowAlignment(c.alignment);
    QXSceneBuffer buffer(p, nullptr);
    buffer.setScene(QXScene(0, 0, c.width - 1, c.rows - 1, 0));
    buffer.reset();
    EXPECT_EQ(buffer.rowStride(), c.stride) << c.alignment << " " << c.width;
    EXPECT_EQ(buffer.requiredSize(), 0);  // a fill has started
    buffer.endStrip();
  }
  QXSceneBuffer fresh(bgrProps(), nullptr);
  fresh.setScene(QXScene(0, 0, 4, 2, 0));
  fresh.computeRowStride();
  EXPECT_EQ(fresh.computeSize(), 48);
  EXPECT_EQ(fresh.requiredSize(), 48);
}

TEST_F(QXSceneBufferTest, RefusedLayouts) {
  // Row alignment 0, a first corner other than (0, 0), a stride and a size
  // that do not fit 32 bits, and a band map past the pixel's bands.
  struct Case {
    const char* what;
    int32_t space, type, alignment;
    QXScene scene;
    int32_t badBand;  // a band-map entry, or -1 for the default map
  };
  const Case cases[] = {
      {"alignment 0", kQXColorGray, kQXDataUInt8, 0, QXScene(0, 0, 9, 9, 0), -1},
      {"first corner", kQXColorGray, kQXDataUInt8, 1, QXScene(1, 0, 9, 9, 0), -1},
      {"stride", kQXColorRGB, kQXDataFloat32, 1, QXScene(0, 0, INT_MAX - 1, 0, 0), -1},
      {"size", kQXColorGray, kQXDataUInt8, 1, QXScene(0, 0, 99999, 99999, 0), -1},
      {"band map", kQXColorRGB, kQXDataUInt8, 1, QXScene(0, 0, 9, 9, 0), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codeOf([&] {
                uint8_t memory[4];
                QXPixelProps p(0, c.space, c.type);
                p.setRowAlignment(c.alignment);
                if (c.badBand >= 0) {
                  const int32_t map[] = {0, 1, c.badBand};
                  p.setBandMap(map);
                }
                QXSceneBuffer b(p, memory);
                b.setScene(c.scene);
                b.reset();
              }),
              11005)
        << c.what;
  }
  // A scene never set is empty, (0, 1) to (-1, 0): a fill over it has no
  // window, and with strip rows 0 its first window's corners are refused.
  QXSceneBuffer empty(QXPixelProps(0, kQXColorGray, 0), nullptr);
  empty.reset();
  EXPECT_FALSE(empty.hasWindow());
  empty.endStrip();
  EXPECT_EQ(codeOf([] {
              QXSceneBuffer b(QXPixelProps(0, kQXColorGray, 0), nullptr);
              b.setStripRows(0);
              b.reset();
            }),
            6002);
}

TEST_F(QXSceneBufferTest, RendersA300RowSceneFrom16BitStrips) {
  constexpr int32_t kWidth = 10;
  constexpr int32_t kRows = 300;
  constexpr size_t kStride = 32;  // 30 bytes rounded up to 4
  GuardedMemory memory(kStride * kRows);
  QXSceneBuffer buffer(bgrProps(), memory.data());
  buffer.setScene(QXScene(0, 0, kWidth - 1, kRows - 1, 0));
  buffer.reset();
  ASSERT_EQ(buffer.rowStride(), static_cast<int32_t>(kStride));

  const QXPixelProps strip16(0, kQXColorRGB, 1);
  std::vector<std::pair<int32_t, int32_t>> windows;
  while (buffer.hasWindow()) {
    const QXScene window = buffer.window();
    windows.emplace_back(window.y0(), window.y1());
    const int32_t rows = static_cast<int32_t>(window.height());
    std::vector<uint16_t> strip(static_cast<size_t>(kWidth * rows * 3));
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t k = 0; k < 3; ++k) strip[static_cast<size_t>((y * kWidth + x) * 3 + k)] = sample16(x, window.y0() + y, k);
      }
    }
    buffer.copyFrom(strip.data(), QXImageDims(kWidth, rows), kWidth * 3 * 2, strip16, QXScenePoint{0, 0, 0});
    buffer.advance();
  }
  buffer.endStrip();

  EXPECT_EQ(windows, (std::vector<std::pair<int32_t, int32_t>>{{0, 127}, {128, 255}, {256, 299}}));
  for (int32_t y = 0; y < kRows; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * kStride + static_cast<size_t>(x) * 3;
      ASSERT_EQ(memory.at(at + 0), expected8(x, y, 2)) << x << "," << y;  // blue
      ASSERT_EQ(memory.at(at + 1), expected8(x, y, 1)) << x << "," << y;  // green
      ASSERT_EQ(memory.at(at + 2), expected8(x, y, 0)) << x << "," << y;  // red
    }
    // Row padding is the caller's and stays.
    EXPECT_EQ(memory.at(static_cast<size_t>(y) * kStride + 30), kGuard);
    EXPECT_EQ(memory.at(static_cast<size_t>(y) * kStride + 31), kGuard);
  }
  EXPECT_TRUE(memory.guardsIntact());
  EXPECT_EQ(buffer.fillsCompleted(), 1);
}

TEST_F(QXSceneBufferTest, RedFillInABlueGreenRedBitmap) {
  // A red no-data pixel already in the bitmap's sample type, and one of 16
  // bits that must be converted on the way: both paint 00 00 FF.
  const uint8_t red8[] = {255, 0, 0};
  const QXPixelValue plain(red8, QXPixelProps(0, kQXColorRGB, 0), FLT_MAX, 0.0f);
  QXPixelValue wide{QXPixelProps(0, kQXColorRGB, 1)};
  const uint16_t red16[] = {65535, 0, 0};
  wide.setSamples(reinterpret_cast<const uint8_t*>(red16));

  for (const QXPixelValue* fill : {&plain, static_cast<const QXPixelValue*>(&wide)}) {
    GuardedMemory memory(8 * 3);
    QXSceneBuffer buffer(bgrProps(), memory.data());
    buffer.setScene(QXScene(0, 0, 1, 2, 0));
    buffer.setFillPixel(*fill);
    buffer.reset();
    buffer.endStrip();
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        const size_t at = static_cast<size_t>(y) * 8 + static_cast<size_t>(x) * 3;
        EXPECT_EQ(memory.at(at), 0x00);
        EXPECT_EQ(memory.at(at + 1), 0x00);
        EXPECT_EQ(memory.at(at + 2), 0xFF);
      }
    }
    EXPECT_TRUE(memory.guardsIntact());
  }
}

TEST_F(QXSceneBufferTest, FillPaintsEachWindowBeforeItsStrips) {
  // Grey, 3 columns, windows of 2 rows; without a fill pixel the memory
  // keeps its bytes where no strip lands.
  const QXPixelProps gray(0, kQXColorGray, 0);
  for (const bool withFill : {false, true}) {
    std::vector<uint8_t> memory(3 * 5, 0x11);
    QXSceneBuffer buffer(gray, memory.data());
    buffer.setScene(QXScene(0, 0, 2, 4, 0));
    buffer.setStripRows(2);
    if (withFill) {
      const uint8_t grey[] = {0x77};
      buffer.setFillPixel(QXPixelValue(grey, gray, FLT_MAX, 0.0f));
    }
    buffer.reset();
    const uint8_t one = 0xC0;
    while (buffer.hasWindow()) {
      buffer.copyFrom(&one, QXImageDims(1, 1), 1, gray, QXScenePoint{1, 1, 0});
      buffer.advance();
    }
    buffer.endStrip();
    const uint8_t f = withFill ? 0x77 : 0x11;
    EXPECT_EQ(memory, (std::vector<uint8_t>{f, f, f, f, one, f, f, f, f, f, one, f, f, f, f})) << withFill;
  }
}

TEST_F(QXSceneBufferTest, OversizedAndMisplacedStripsStayInside) {
  const QXPixelProps gray(0, kQXColorGray, 0);
  constexpr int32_t kW = 6;
  constexpr int32_t kH = 5;
  constexpr size_t kStride = 8;
  // A strip far larger than the scene, with every sample 0xEE.
  std::vector<uint8_t> big(static_cast<size_t>(40 * 40), 0xEE);
  struct Case {
    const char* what;
    int32_t x, y, w, h;
    int32_t x0, y0, x1, y1;  // scene pixels that must change, inclusive; x1 < x0 for none
  };
  const Case cases[] = {
      {"larger than the scene", -5, -7, 40, 40, 0, 0, 5, 2},
      {"hanging over the right and bottom", 4, 1, 10, 10, 4, 1, 5, 2},
      {"left of the window", -40, 0, 3, 3, 0, 0, -1, -1},
      {"below the window", 0, 3, 3, 3, 0, 0, -1, -1},
      {"at the far end of the range", INT_MAX, INT_MAX, 40, 40, 0, 0, -1, -1},
      {"at the near end of the range", INT_MIN, INT_MIN, 40, 40, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    GuardedMemory memory(kStride * kH);
    QXPixelProps aligned = gray;
    aligned.setRowAlignment(8);
    QXSceneBuffer buffer(aligned, memory.data());
    buffer.setScene(QXScene(0, 0, kW - 1, kH - 1, 0));
    buffer.setStripRows(3);  // the first window is rows 0 to 2
    buffer.reset();
    buffer.copyFrom(big.data(), QXImageDims(c.w, c.h), 40, gray, QXScenePoint{c.x, c.y, 0});
    buffer.endStrip();
    EXPECT_TRUE(memory.guardsIntact()) << c.what;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < static_cast<int32_t>(kStride); ++x) {
        const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        EXPECT_EQ(memory.at(static_cast<size_t>(y) * kStride + static_cast<size_t>(x)), inside ? 0xEE : kGuard)
            << c.what << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(QXSceneBufferTest, PlanarFloatStripHangingOverTheWindow) {
  // Three float planes of 5 by 4 samples (8-bit range), one after the
  // other, placed one column left of and two rows above a 4 by 3 scene:
  // the scene shows plane columns 1-4 and rows 2-3.
  constexpr int32_t kW = 5;
  constexpr int32_t kH = 4;
  std::vector<float> planes(static_cast<size_t>(3 * kW * kH));
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t i = 0; i < kW * kH; ++i) planes[static_cast<size_t>(k * kW * kH + i)] = static_cast<float>(10 * k + i);
  }
  QXPixelProps planar(1, kQXColorRGB, kQXDataFloat32);
  planar.setBitsPerSample(8);
  const int32_t offsets[] = {0, kW * kH, 2 * kW * kH};
  planar.setBandMap(offsets);

  GuardedMemory memory(12 * 3);
  QXSceneBuffer buffer(bgrProps(), memory.data());
  buffer.setScene(QXScene(0, 0, 3, 2, 0));
  buffer.reset();
  buffer.copyFrom(planes.data(), QXImageDims(kW, kH), kW * 4, planar, QXScenePoint{-1, -2, 0});
  buffer.endStrip();
  EXPECT_TRUE(memory.guardsIntact());
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const size_t at = static_cast<size_t>(y) * 12 + static_cast<size_t>(x) * 3;
      if (y >= 2) {
        EXPECT_EQ(memory.at(at), kGuard) << x << "," << y;  // no strip row landed here
        continue;
      }
      const int32_t i = (y + 2) * kW + (x + 1);
      EXPECT_EQ(memory.at(at + 2), i) << x << "," << y;       // red, plane 0
      EXPECT_EQ(memory.at(at + 1), 10 + i) << x << "," << y;  // green, plane 1
      EXPECT_EQ(memory.at(at + 0), 20 + i) << x << "," << y;  // blue, plane 2
    }
  }
}

TEST_F(QXSceneBufferTest, OneConverterServesAFill) {
  const QXPixelProps gray(0, kQXColorGray, 0);
  std::vector<uint8_t> memory(4 * 4, 0);
  QXSceneBuffer buffer(gray, memory.data());
  buffer.setScene(QXScene(0, 0, 3, 3, 0));
  buffer.reset();
  const uint8_t v = 9;
  buffer.copyFrom(&v, QXImageDims(1, 1), 1, gray, QXScenePoint{0, 0, 0});
  // With the registry emptied the fill goes on with the converter it has.
  releasePixelConverters(this);
  buffer.copyFrom(&v, QXImageDims(1, 1), 1, gray, QXScenePoint{1, 1, 0});
  EXPECT_EQ(memory[5], 9);
  buffer.endStrip();
  // A new fill asks the registry again.
  buffer.reset();
  try {
    buffer.copyFrom(&v, QXImageDims(1, 1), 1, gray, QXScenePoint{0, 0, 0});
    ADD_FAILURE() << "no converter, no error";
  } catch (const QXUtilException& e) {
    EXPECT_EQ(e.code(), 11002);
  }
  buffer.endStrip();
  registerPixelConverters(this);
}

TEST_F(QXSceneBufferTest, AllocatesAndHandsOutItsOwnMemory) {
  QXSceneBuffer buffer(QXPixelProps(0, kQXColorGray, 0), nullptr);
  buffer.setScene(QXScene(0, 0, 2, 1, 0));
  buffer.reset();
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(buffer.data())[5], 0);
  buffer.endStrip();
  void* memory = buffer.detachMemory();
  EXPECT_NE(memory, nullptr);
  EXPECT_EQ(buffer.detachMemory(), nullptr);
  std::free(memory);
}

TEST_F(QXSceneBufferTest, OverlayPlacement) {
  // A 10 by 4 grey overlay in a 101 by 51 grey scene (rows of 104 bytes).
  struct Case {
    int32_t code, x, y;
  };
  // Every code, and codes outside 1 to 9 in the bottom right corner.
  const Case cases[] = {{1, 45, 23}, {2, 0, 23},  {3, 91, 23}, {4, 0, 0},   {5, 45, 0},  {6, 91, 0},
                        {7, 0, 47},  {8, 45, 47}, {9, 91, 47}, {0, 91, 47}, {10, 91, 47}};
  QXPixelProps gray(0, kQXColorGray, 0);
  gray.setRowAlignment(4);
  for (const Case& c : cases) {
    QXOverlayImage overlay;
    overlay.props = QXPixelProps(0, kQXColorGray, 0);
    overlay.width = 10;
    overlay.height = 4;
    overlay.rowStride = 10;
    std::memset(overlay.allocate(40), 0x42, 40);
    std::vector<uint8_t> memory(104 * 51, 0);
    QXSceneBuffer buffer(gray, memory.data());
    buffer.setOverlay(overlay, c.code);
    buffer.setScene(QXScene(0, 0, 100, 50, 0));
    buffer.setStripRows(0);  // one window: the whole scene
    buffer.reset();
    buffer.advance();
    buffer.endStrip();
    size_t painted = 0;
    for (uint8_t b : memory) painted += b == 0x42;
    EXPECT_EQ(painted, 40u) << c.code;
    EXPECT_EQ(memory[static_cast<size_t>(c.y) * 104 + static_cast<size_t>(c.x)], 0x42) << c.code;
    EXPECT_EQ(memory[static_cast<size_t>(c.y + 3) * 104 + static_cast<size_t>(c.x + 9)], 0x42) << c.code;
  }
}

}  // namespace
