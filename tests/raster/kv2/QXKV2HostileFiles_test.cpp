// KV2 files that the fuzz harnesses found faults with, made again with our
// own writer and rendered as the plug-in renders them. Each must give a
// clear result or a QXUtilException, and no sanitizer report.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/scene/QXRect.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv2/QXKV2Lifting.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"
#include "tests/support/kv2/KV2Writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

// Opens the file over a memory stream and renders the scene at the level
// into an 8-bit grey buffer.
std::vector<uint8_t> render(const std::vector<uint8_t>& file, const QXRect& scene, int32_t level) {
  kv2test::TestStream stream(file);
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, 0);
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  return kv2test::renderScene(*stage, scene, level);
}

// An image without blocks: every coefficient is zero, so every pixel of it
// has the same value whatever its size.
std::vector<uint8_t> blankImage(uint32_t width, uint32_t height, uint32_t levels) {
  return kv2test::writeKV2(kv2test::makeImage(width, height, levels, 1));
}

constexpr auto kLongest = static_cast<uint32_t>(QXKV2Lift::kMaxExtent);

// Axes of more than 2^30 samples: the symmetric extension's period and the
// synthesis windows at the far end must not overflow.
TEST_F(HostileFiles, LongAxesRenderAtBothEnds) {
  const std::vector<uint8_t> reference = render(blankImage(64, 64, 1), QXRect{0, 0, 7, 7}, 0);
  ASSERT_EQ(reference.size(), 8u * 8u);
  struct Case {
    uint32_t width, height, levels;
    QXRect scene;
    int32_t level;
  } cases[] = {
      {22, 0x7E9B0000u, 1, QXRect{0, 0, 7, 7}, 0},
      {22, 0x7E9B0000u, 1, QXRect{0, 0, 7, 7}, 1},
      {0x60000001u, 16, 2, QXRect{0x10000000, 0, 0x10000007, 7}, 1},
      {kLongest, 8, 1, QXRect{int32_t(kLongest - 8), 0, int32_t(kLongest - 1), 7}, 0},
      {64, kLongest, 3, QXRect{0, int32_t(kLongest / 8 - 8), 7, int32_t(kLongest / 8 - 1)}, 3},
      // Magnified by 2 up to the longest axis.
      {kLongest / 2, 8, 1, QXRect{int32_t(kLongest - 9), 0, int32_t(kLongest - 2), 7}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at level " << c.level);
    EXPECT_EQ(render(blankImage(c.width, c.height, c.levels), c.scene, c.level), reference);
  }
}

TEST_F(HostileFiles, AxesPastTheLongestAreRefused) {
  EXPECT_EQ(kv2test::codeOf([] { render(blankImage(kLongest + 1, 8, 1), QXRect{0, 0, 7, 7}, 0); }),
            QXError::kKV2FileBounds);
  EXPECT_EQ(kv2test::codeOf([] { render(blankImage(8, 0x7FFFFFFFu, 1), QXRect{0, 0, 7, 7}, 0); }),
            QXError::kKV2FileBounds);
  // Magnified past it.
  EXPECT_EQ(kv2test::codeOf([] { render(blankImage(kLongest / 2 + 1, 8, 1), QXRect{0, 0, 7, 7}, -1); }),
            QXError::kKV2MagnifiedDepth);
}

}  // namespace
