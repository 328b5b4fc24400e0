/*
 * Tests the navigator, which keeps a level and a scene over an image and hands both to a render
 * stage. SizedReader supplies fixed dimensions and creates LoggingStage objects, and these write
 * their calls, levels and scenes into a StageLog that the test reads afterwards. The first tests
 * check the arithmetic of scene and level without rendering; the later ones check what reaches the
 * stage, in what order, and what happens when it throws.
 */
#include "raster/framework/readers/QXImageNavigator.h"

#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/raster/framework/DecoderDoubles.h"
#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reader of a given size whose render stages log what the navigator does.
struct StageLog {
  std::vector<std::string> calls;
  // One entry per render call, taken from the stage's own field, so it shows what the navigator
  // had set by then.
  std::vector<int32_t> levels;
  std::vector<QXScene> scenes;
  // Counts the stages created, which shows whether the navigator reuses one.
  int built = 0;
  bool throwInRender = false;
};

// Stands in for a decoder's stage. The two flags tell the navigator whether it may set a level,
// and whether it may set a negative one.
class LoggingStage : public QXRenderStage {
 public:
  LoggingStage(StageLog& log, bool level, bool magnification) : log_(log) {
    supportsLevel_ = level;
    supportsMagnification_ = magnification;
    level_ = 12345;  // so an unset level shows
  }
  void beginRender() override { log_.calls.push_back("begin"); }
  bool render(QXSceneBuffer&) override {
    log_.calls.push_back("render");
    log_.levels.push_back(level_);
    log_.scenes.push_back(scene_);
    // Thrown after logging, so that a failing render still appears in the log.
    if (log_.throwInRender) throw QXUtilException(8040);
    return false;
  }
  void endRender() override { log_.calls.push_back("end"); }

 private:
  // A reference: the log has to outlive the stage.
  StageLog& log_;
};

// The log may be null as long as nothing is rendered, since createRenderStage() is the one method
// that uses it.
class SizedReader : public QXImageReader {
 public:
  SizedReader(int32_t w, int32_t h, int32_t levels, StageLog* log = nullptr, bool level = true,
              bool magnification = true)
      : QXImageReader(nullptr), w_(w), h_(h), levels_(levels), log_(log), level_(level),
        magnification_(magnification) {}
  int32_t width() override { return w_; }
  int32_t height() override { return h_; }
  int32_t numBands() override { return 3; }
  int32_t numLevels() override { return levels_; }
  void getVersion(uint8_t*) override {}
  QXMetadataHolder* metadata() override { return nullptr; }
  QXRenderStage* createRenderStage() override {
    // Counted before the stage is handed over; the stage then belongs to the caller.
    ++log_->built;
    return new LoggingStage(*log_, level_, magnification_);
  }
  bool isKV3() override { return false; }
  bool formatFlag() override { return false; }
  int32_t blockSize() override { return 0; }
  bool hasKV2Data() override { return true; }

 private:
  int32_t w_, h_, levels_;
  StageLog* log_;
  bool level_, magnification_;
};

// Both corners belong to the scene, so its width is x1 - x0 + 1: corners 10 and 19 span 10 pixels.
void expectScene(const QXScene& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  EXPECT_EQ(s.first().x, x0);
  EXPECT_EQ(s.first().y, y0);
  EXPECT_EQ(s.second().x, x1);
  EXPECT_EQ(s.second().y, y1);
}

TEST(ImageNavigator, StartsWithTheWholeImageAtTheCoarsestLevel) {
  SizedReader reader(1000, 601, 3);
  QXImageNavigator navigator(reader);
  EXPECT_EQ(navigator.level(), 3);
  // Level 3 divides by 8 and rounds up: 1000 / 8 = 125 columns, 0 to 124, and 601 / 8 = 75.125
  // becomes 76 rows, 0 to 75.
  expectScene(navigator.scene(), 0, 0, 124, 75);
}

TEST(ImageNavigator, ZoomScalesTheCentreAndKeepsTheSize) {
  SizedReader reader(1000, 601, 3);
  QXImageNavigator navigator(reader);
  navigator.setSize(10, 10, 1);
  navigator.setPosition(15, 15, 1);
  expectScene(navigator.scene(), 10, 10, 19, 19);
  // Zooming in by one lowers the level and doubles the centre, 15 to 30, while the size stays 10:
  // 30 - 5 = 25 to 34. Zooming out halves the centre again and restores the first scene.
  navigator.zoom(1);
  EXPECT_EQ(navigator.level(), 2);
  expectScene(navigator.scene(), 25, 25, 34, 34);
  navigator.zoom(-1);
  EXPECT_EQ(navigator.level(), 3);
  expectScene(navigator.scene(), 10, 10, 19, 19);
}

TEST(ImageNavigator, LevelStaysWithinItsBounds) {
  struct {
    int32_t target, expected;
  } const cases[] = {{-150, -100}, {-100, -100}, {0, 0}, {3, 3}, {10, 3}, {INT32_MIN, -100}, {INT32_MAX, 3}};
  for (const auto& c : cases) {
    SizedReader reader(1000, 601, 3);
    QXImageNavigator navigator(reader);
    navigator.setLevel(c.target);
    EXPECT_EQ(navigator.level(), c.expected) << c.target;
  }
}

TEST(ImageNavigator, FarMagnificationStaysInsideTheIntRange) {
  SizedReader reader(1000, 601, 3);
  QXImageNavigator navigator(reader);
  navigator.setPosition(1000000, -1000000, 1);
  // From level 3 the centre would double 103 times, far beyond 32 bits, so it has to be limited.
  navigator.setLevel(-100);
  EXPECT_EQ(navigator.level(), -100);
  EXPECT_GE(navigator.scene().first().x, INT32_MIN);
  // The scene keeps the 125 columns it started with. Limiting the two corners separately would let
  // them fall together and lose the width.
  EXPECT_EQ(navigator.scene().second().x - navigator.scene().first().x + 1, 125);
}

TEST(ImageNavigator, NegativeSizeIs6001) {
  SizedReader reader(100, 100, 1);
  QXImageNavigator navigator(reader);
  EXPECT_EQ(codeOf([&] { navigator.setSize(-1, 10, 1); }), 6001);
}

struct FlagCase {
  bool level, magnification;
  int32_t navigatorLevel;
  int32_t stageLevel;  // 12345: left unset
};

TEST(ImageNavigator, StageGetsTheLevelOnlyWhenItSupportsIt) {
  // A stage gets a level if it supports levels, and a negative one only if it also supports
  // magnification. Supporting magnification alone is not enough, and without level support even
  // level 0 is not set.
  const FlagCase cases[] = {
      {true, true, 2, 2}, {true, true, -2, -2}, {true, false, 2, 2},
      {true, false, -2, 12345}, {false, true, 2, 12345}, {false, false, 0, 12345},
  };
  for (const FlagCase& c : cases) {
    StageLog log;
    SizedReader reader(400, 300, 3, &log, c.level, c.magnification);
    QXImageNavigator navigator(reader);
    navigator.setLevel(c.navigatorLevel);
    navigator.setSize(8, 4, 1);
    // Three bytes for each of the 8 x 4 pixels, with 64 to spare.
    std::vector<uint8_t> memory(8 * 4 * 3 + 64);
    QXSceneBuffer buffer(QXPixelProps(), memory.data());
    navigator.render(buffer);
    ASSERT_EQ(log.levels.size(), 1u);
    EXPECT_EQ(log.levels[0], c.stageLevel) << c.level << c.magnification << c.navigatorLevel;
    // The scene reaches the stage whatever its flags say.
    EXPECT_EQ(log.scenes[0].second().x - log.scenes[0].first().x + 1, 8);
  }
}

// A navigator over a 400 x 300 image of 2 levels and a buffer for its scene.
struct RenderRig {
  // The order of the members matters: the reader points to the log, the navigator uses the reader,
  // and the buffer points into the memory, so each is built after what it needs and destroyed
  // before it.
  StageLog log;
  SizedReader reader{400, 300, 2, &log};
  QXImageNavigator navigator{reader};
  // Room for the starting scene: at level 2 the image measures 400 / 4 = 100 by 300 / 4 = 75
  // pixels of 3 bytes.
  std::vector<uint8_t> memory = std::vector<uint8_t>(100 * 75 * 3 + 64);
  QXSceneBuffer buffer{QXPixelProps(), memory.data()};
};

TEST(ImageNavigator, RenderRunsBeginRenderEndWithOneStage) {
  RenderRig rig;
  rig.navigator.render(rig.buffer);
  rig.navigator.render(rig.buffer);
  // The stage from the first render serves the second as well, with a new begin and end around it.
  EXPECT_EQ(rig.log.built, 1);
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"begin", "render", "end", "begin", "render", "end"}));
}

TEST(ImageNavigator, StageFailureEndsTheRenderAndPasses) {
  RenderRig rig;
  StageLog& log = rig.log;
  QXImageNavigator& navigator = rig.navigator;
  QXSceneBuffer& buffer = rig.buffer;
  log.throwInRender = true;
  EXPECT_EQ(codeOf([&] { navigator.render(buffer); }), 8040);
  // The end call is there although render threw, so the stage is closed before the exception
  // travels on with its code unchanged.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"begin", "render", "end"}));
  // The critical section was left: the next render goes through.
  log.throwInRender = false;
  navigator.render(buffer);
  // Three calls from the failed render and three from the good one.
  EXPECT_EQ(log.calls.size(), 6u);
}

}  // namespace
