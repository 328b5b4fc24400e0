/*
 * Checks the integer geometry of scenes and the arithmetic between resolution levels. A scene is a
 * rectangle with inclusive corners plus a level; the tests build one, then move, resize or
 * intersect it and compare corners. Invalid input must end in a specific error code, thrown by the
 * scene classes but returned by mapRectBetweenLevels. Expected corners are exact, because rounding
 * direction and saturation are part of the behaviour under test.
 */
#include "raster/framework/scene/QXScene.h"

#include "raster/framework/base/QXUtilException.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(QXScene, CornersAreValidated) {
  // The second corner may not lie before the first, not even by one, and both corners must share a
  // level.
  EXPECT_EQ(codeOf([] { QXScene(5, 0, 4, 0, 0); }), 6002);
  EXPECT_EQ(codeOf([] { QXScene(0, 5, 0, 4, 0); }), 6002);
  EXPECT_EQ(codeOf([] { QXScene(QXScenePoint{0, 0, 1}, QXScenePoint{3, 3, 2}); }), 6003);
  EXPECT_EQ(codeOf([] { QXImageDims(-1, 3); }), 6001);
  EXPECT_EQ(codeOf([] { QXImageDims(3, -1); }), 6001);

  // The default scene is the way to get an empty one: the constructor with corners refuses a width
  // of 0, as with 5 to 4 above.
  const QXScene empty;
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 0);
  EXPECT_EQ(empty.dims(), QXImageDims(0, 0));

  // Both corners count: 11 - 2 + 1 = 10 columns and 7 - 3 + 1 = 5 rows.
  const QXImageDims dims = QXScene(2, 3, 11, 7, 4).dims();
  EXPECT_EQ(dims.width(), 10);
  EXPECT_EQ(dims.height(), 5);
}

TEST(QXScene, AnchorPoints) {
  // 10 by 7 scene from (10, 20): halves 5 and 3.
  const QXScene scene(10, 20, 19, 26, 2);
  struct Case {
    int32_t code;
    int32_t x, y;
  };
  // Right and bottom anchors are the last pixel inside, 19 and 26, not one past it. Codes outside
  // 1 to 9 act as the top left corner.
  const Case cases[] = {{1, 15, 23}, {2, 10, 23}, {3, 19, 23}, {4, 10, 20}, {5, 15, 20},
                        {6, 19, 20}, {7, 10, 26}, {8, 15, 26}, {9, 19, 26}, {0, 10, 20}, {42, 10, 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(scene.anchorPoint(c.code), (QXScenePoint{c.x, c.y, 2})) << "code " << c.code;
  }
}

TEST(QXScene, MoveAnchorKeepsSize) {
  QXScene scene(10, 20, 19, 26, 0);
  scene.moveAnchorTo(QXScenePoint{100, 200, 0}, QXScene::kCentre);
  // The centre was (15, 23), so the scene shifts by (85, 177): 10 + 85 = 95 and 20 + 177 = 197.
  EXPECT_EQ(scene, QXScene(95, 197, 104, 203, 0));
  scene.moveAnchorTo(QXScenePoint{0, 0, 0}, QXScene::kBottomRight);
  EXPECT_EQ(scene, QXScene(-9, -6, 0, 0, 0));
}

TEST(QXScene, ResizeAroundCentreTruncatesTowardZero) {
  // Centre (15, 15); width 5: 15 - 2.5 = 12.5 -> 12; height 4: 15 - 2 = 13.
  QXScene scene(10, 10, 19, 19, 3);
  scene.resizeAround(5, 4, QXScene::kCentre);
  EXPECT_EQ(scene, QXScene(12, 13, 16, 16, 3));

  // Left of the origin the truncation moves toward zero: centre (0, 0),
  // 0 - 1.5 = -1.5 -> -1.
  QXScene origin(0, 0, 0, 0, 0);
  origin.resizeAround(3, 3, QXScene::kCentre);
  EXPECT_EQ(origin, QXScene(-1, -1, 1, 1, 0));
}

TEST(QXScene, ResizeAroundOtherAnchorsKeepsTheAnchor) {
  // Code 1 is left out because the centre has its own test above.
  for (int32_t code = 2; code <= 9; ++code) {
    QXScene scene(10, 10, 19, 19, 0);
    QXScenePoint before = scene.anchorPoint(code);
    scene.resizeAround(6, 6, code);
    EXPECT_EQ(scene.width(), 6) << code;
    EXPECT_EQ(scene.height(), 6) << code;
    // Edges stay exactly; middles move by the rounding of the half sizes.
    QXScenePoint after = scene.anchorPoint(code);
    EXPECT_LE(std::abs(after.x - before.x), 1) << code;
    EXPECT_LE(std::abs(after.y - before.y), 1) << code;
  }
  QXScene corner(10, 10, 19, 19, 0);
  // The last pixel stays at 19, so the first becomes 19 - 4 + 1 = 16.
  corner.resizeAround(4, 4, QXScene::kBottomRight);
  EXPECT_EQ(corner, QXScene(16, 16, 19, 19, 0));
}

TEST(QXScene, ResizeRefusesNegativeAndOverflowingSizes) {
  EXPECT_EQ(codeOf([] { QXScene(0, 0, 1, 1, 0).resizeAround(-3, 3, 1); }), 6001);
  // The left edge stays at INT_MAX - 1, so ten columns would end past the 32-bit range.
  EXPECT_EQ(codeOf([] { QXScene(INT_MAX - 1, 0, INT_MAX, 1, 0).resizeAround(10, 2, QXScene::kTopLeft); }), 6001);
  EXPECT_EQ(codeOf([] { QXScene(0, 0, 1, 1, 0).offsetBy(QXScenePoint{INT_MAX, 0, 0}); }), 6001);
}

TEST(QXScene, Intersection) {
  // Rectangles that lie apart collapse to one fixed empty result, instead of keeping the crossed
  // corners (20, 20) and (9, 9).
  EXPECT_EQ((QXRect{0, 0, 9, 9}.intersect(QXRect{20, 20, 30, 30})), (QXRect{0, 0, -1, -1}));
  EXPECT_EQ((QXRect{0, 0, 9, 9}.intersect(QXRect{5, -3, 30, 4})), (QXRect{5, 0, 9, 4}));
  // Touching edges give width 0, which stays as it is.
  EXPECT_EQ((QXRect{0, 0, 9, 9}.intersect(QXRect{10, 0, 20, 9})), (QXRect{10, 0, 9, 9}));

  // The window starts below the last scene row, 299. The intersection must come back empty and not
  // throw, although such corners are refused by the constructor.
  const QXScene window = QXScene(0, 384, 99, 511, 0).intersect(QXScene(0, 0, 99, 299, 0));
  EXPECT_EQ(window.level(), 0);
  EXPECT_LE(window.width() * window.height(), 0);
}

TEST(QXLevels, ScaleToLevel) {
  struct Case {
    int32_t v, n, expected;
  };
  // Positive n divides by 2 to the n and rounds away from zero: 601 / 8 = 75.125 gives 76, and -5
  // / 2 gives -3. Negative n multiplies and saturates at INT_MAX or -INT_MAX: 1 << 20 still fits
  // when shifted by 10, but not by 11. Counts of 31 and more must work too, where a plain 32-bit
  // shift is undefined.
  const Case cases[] = {
      {5, 1, 3},    {-5, 1, -3},  {5, -2, 20},   {0, 7, 0},           {1000, 3, 125},        {601, 3, 76},
      {7, 0, 7},    {8, 3, 1},    {9, 3, 2},     {INT_MAX, 31, 1},    {INT_MAX, 40, 1},      {5, INT_MAX, 1},
      {1, -31, INT_MAX},          {3, -40, INT_MAX},                  {-3, -40, -INT_MAX},   {INT_MIN, 1, -(1 << 30)},
      {1 << 20, -11, INT_MAX},    {1 << 20, -10, 1 << 30},            {-7, INT_MIN, -INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaleToLevel(c.v, c.n), c.expected) << c.v << " at " << c.n;
  }
  QXImageDims out;
  EXPECT_EQ(scaleDimsToLevel(QXImageDims(1000, 601), 3, &out), 0);
  EXPECT_EQ(out, QXImageDims(125, 76));
}

// The second argument is the level change and the fourth the target level, so the source level is
// their difference. The dimensions are those at level 0.
TEST(QXLevels, MapRectBetweenLevels) {
  QXRect out;
  EXPECT_EQ(mapRectBetweenLevels(QXRect{0, 0, 1, 1}, 1, QXImageDims(4, 4), 1, &out), 0);
  EXPECT_EQ(out, (QXRect{0, 0, 1, 1}));
  // Coarser by 2 on a 100 by 60 image: (5, 3)-(41, 58) at level 0.
  EXPECT_EQ(mapRectBetweenLevels(QXRect{5, 3, 41, 58}, 2, QXImageDims(100, 60), 2, &out), 0);
  // The first corner rounds down, 5 / 4 to 1 and 3 / 4 to 0, and the second rounds up, 41 / 4 to
  // 11. 58 / 4 would give 15, but the image has 15 rows there, so it is held at 14.
  EXPECT_EQ(out, (QXRect{1, 0, 11, 14}));
  // Finer: a second corner on the last column lands on the finer last one.
  EXPECT_EQ(mapRectBetweenLevels(QXRect{1, 2, 25, 7}, -2, QXImageDims(101, 50), 0, &out), 0);
  EXPECT_EQ(out, (QXRect{4, 8, 100, 28}));
  EXPECT_EQ(mapRectBetweenLevels(QXRect{3, 4, 5, 6}, 0, QXImageDims(10, 10), 0, &out), 0);
  EXPECT_EQ(out, (QXRect{3, 4, 5, 6}));

  // Outside the image at its own level.
  EXPECT_EQ(mapRectBetweenLevels(QXRect{0, 0, 4, 1}, 1, QXImageDims(8, 8), 2, &out), 2009);
  EXPECT_EQ(mapRectBetweenLevels(QXRect{-1, 0, 1, 1}, 1, QXImageDims(8, 8), 1, &out), 2009);
  // Shifts of 32 bits and more, as levels from a file may ask.
  EXPECT_EQ(mapRectBetweenLevels(QXRect{0, 0, 0, 0}, 40, QXImageDims(8, 8), 40, &out), 0);
  EXPECT_EQ(out, (QXRect{0, 0, 0, 0}));
  // Column 1 times 2 to the 40th does not fit, and here the overflow is reported instead of
  // saturated.
  EXPECT_EQ(mapRectBetweenLevels(QXRect{1, 0, 1, 0}, -40, QXImageDims(INT_MAX, INT_MAX), -40, &out), 6001);
}

}  // namespace
