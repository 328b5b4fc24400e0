// Scenes (rectangles of a resolution level) and the power-of-two arithmetic
// that carries coordinates between levels. Level n is the full-resolution
// image reduced by 2^n; a negative level is a magnification.
//
// Levels and sizes may come from a file: every result that would leave the
// 32-bit range is saturated (level arithmetic) or refused with 6001 (scene
// operations); no shift is ever made by 32 bits or more.
#pragma once

#include "raster/framework/scene/QXImageDims.h"
#include "raster/framework/scene/QXRect.h"
#include "raster/framework/scene/QXScenePoint.h"

#include <cstdint>

class QXScene {
 public:
  // Positions on a scene for moving and resizing it.
  enum Anchor : int32_t {
    kCentre = 1,
    kLeftMiddle = 2,
    kRightMiddle = 3,
    kTopLeft = 4,
    kTopMiddle = 5,
    kTopRight = 6,
    kBottomLeft = 7,
    kBottomMiddle = 8,
    kBottomRight = 9,
  };

  // The empty scene: (0, 1) to (-1, 0) at level 0, of size 0 by 0.
  QXScene() : first_{0, 1, 0}, second_{-1, 0, 0} {}
  // Both corners inclusive: 6002 when the second lies before the first,
  // 6003 when their levels differ.
  QXScene(const QXScenePoint& first, const QXScenePoint& second);
  // (x0, y0) to (x1, y1) at the level.
  QXScene(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t level)
      : QXScene(QXScenePoint{x0, y0, level}, QXScenePoint{x1, y1, level}) {}

  const QXScenePoint& first() const { return first_; }
  const QXScenePoint& second() const { return second_; }
  int32_t x0() const { return first_.x; }
  int32_t y0() const { return first_.y; }
  int32_t x1() const { return second_.x; }
  int32_t y1() const { return second_.y; }
  int32_t level() const { return first_.level; }
  QXRect rect() const { return QXRect{first_.x, first_.y, second_.x, second_.y}; }

  // x1 - x0 + 1 and y1 - y0 + 1, in 64 bits.
  int64_t width() const { return static_cast<int64_t>(second_.x) - first_.x + 1; }
  int64_t height() const { return static_cast<int64_t>(second_.y) - first_.y + 1; }
  // 6001 when either is negative or beyond the 32-bit range.
  QXImageDims dims() const;

  // Adds the point's x, y and level to both corners (6001 beyond the range).
  void offsetBy(const QXScenePoint& point);
  // The scene's point for an anchor code (codes outside 1 to 9 count as
  // the top left corner); halves truncate toward zero.
  QXScenePoint anchorPoint(int32_t code) const;
  // Moves the scene so that its anchor lies at the point.
  void moveAnchorTo(const QXScenePoint& point, int32_t code);
  // Gives the scene the size, keeping the anchor where it is. For the
  // centre the new first corner is the old centre minus half the new size,
  // truncated toward zero. 6001 when the current or the new size is
  // negative or the result leaves the 32-bit range.
  void resizeAround(int32_t width, int32_t height, int32_t code);

  // The common part of both scenes at this scene's level; the rectangle
  // (0, 0, -1, -1) when they do not meet.
  QXScene intersect(const QXScene& other) const;

  bool operator==(const QXScene&) const = default;

 private:
  QXScenePoint first_;
  QXScenePoint second_;
};

// Where an anchor code lies along each axis of a rectangle: its start, its
// middle or its end.
enum class QXAnchorSide { kStart, kMiddle, kEnd };
struct QXAnchorSides {
  QXAnchorSide horizontal;
  QXAnchorSide vertical;
};
// The one table of the anchor codes 1 to 9 (QXScene::Anchor), which also
// place an overlay in a scene buffer; any other code counts as fallback.
QXAnchorSides anchorSides(int32_t code, QXScene::Anchor fallback);

// The first corner of a minus the first corner of b, component by component.
QXScenePoint scenePointDifference(const QXScene& a, const QXScene& b);

// v at n levels coarser (n > 0: divided by 2^n, rounded up) or finer (n < 0:
// times 2^-n, saturated to the 32-bit range); a negative v scales as -v
// and keeps its sign; 0 stays 0.
int32_t scaleToLevel(int32_t v, int32_t n);

// scaleToLevel on the width and on the height; answers 0.
int32_t scaleDimsToLevel(const QXImageDims& dims, int32_t n, QXImageDims* out);

// Carries rect from level targetLevel - d of an image whose full-resolution
// size is fullDims to targetLevel. Answers 2009 when rect does not lie inside
// the image at its own level, 6001 when a finer result leaves the 32-bit
// range, else 0 with the result in out.
int32_t mapRectBetweenLevels(const QXRect& rect, int32_t d, const QXImageDims& fullDims, int32_t targetLevel,
                             QXRect* out);
