/*
 * Moves, resizes and intersects scenes, and carries sizes and rectangles between power-of-two
 * levels. Both halves compute in 64 bits and narrow at the end, but they treat overflow
 * differently. Scene operations narrow through checkedCoordinate, which throws, while the level
 * functions saturate or answer a status code. The anchor operations share one table of sides per
 * axis, and mapRectBetweenLevels takes its image bounds from scaleToLevel, so sizes and rectangles
 * round by the same rule at the image edge.
 */
#include "raster/framework/scene/QXScene.h"

#include "raster/framework/base/QXUtilException.h"

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// A scene coordinate computed in 64 bits: 6001 when it leaves the 32-bit range.
int32_t checkedCoordinate(int64_t v) {
  if (v < kIntMin || v > kIntMax) throw QXUtilException(QXError::kNegativeSize);
  return static_cast<int32_t>(v);
}

int32_t saturate(int64_t v) { return static_cast<int32_t>(v < kIntMin ? kIntMin : (v > kIntMax ? kIntMax : v)); }

// A non-negative magnitude (at most 2^31) scaled by n levels, saturated.
int64_t scaleMagnitude(int64_t m, int64_t n) {
  // Zero has to leave here: the shortcuts for large shifts below would turn it into 1 or the
  // 32-bit maximum.
  if (m == 0 || n == 0) return m;
  // Rounds up by shifting m - 1: 5 at one level gives (4 >> 1) + 1 = 3, and 4 gives 2. The guard
  // keeps the shift count below the width of the type; for such magnitudes the result is 1 long
  // before that.
  if (n > 0) return n >= 62 ? 1 : ((m - 1) >> n) + 1;
  const int64_t s = -n;
  // A magnitude of at least 1 times 2^32 is already out of range. With s at most 31 the product
  // stays within 2^62, so the shift below cannot overflow.
  if (s >= 32) return kIntMax;
  const int64_t r = m << s;
  return r > kIntMax ? kIntMax : r;
}

// v shifted left by s bits (s >= 0): false when the result leaves the
// 32-bit range.
bool shiftLeftChecked(int32_t v, int64_t s, int32_t* out) {
  // Zero fits after a shift of any length, so it is answered before the limit on s.
  if (v == 0) {
    *out = 0;
    return true;
  }
  if (s >= 32) return false;
  // The product keeps the sign of v: -1 by 31 bits gives -2^31, which still fits, while 1 by 31
  // bits is refused.
  const int64_t r = static_cast<int64_t>(v) * (int64_t{1} << s);
  if (r < kIntMin || r > kIntMax) return false;
  *out = static_cast<int32_t>(r);
  return true;
}

constexpr QXAnchorSides kAnchorSides[9] = {
    {QXAnchorSide::kMiddle, QXAnchorSide::kMiddle},  // 1 centre
    {QXAnchorSide::kStart, QXAnchorSide::kMiddle},   // 2 left middle
    {QXAnchorSide::kEnd, QXAnchorSide::kMiddle},     // 3 right middle
    {QXAnchorSide::kStart, QXAnchorSide::kStart},    // 4 top left
    {QXAnchorSide::kMiddle, QXAnchorSide::kStart},   // 5 top middle
    {QXAnchorSide::kEnd, QXAnchorSide::kStart},      // 6 top right
    {QXAnchorSide::kStart, QXAnchorSide::kEnd},      // 7 bottom left
    {QXAnchorSide::kMiddle, QXAnchorSide::kEnd},     // 8 bottom middle
    {QXAnchorSide::kEnd, QXAnchorSide::kEnd},        // 9 bottom right
};

// A scene's anchor codes outside 1 to 9 stand for the top left corner.
QXAnchorSide horizontalSide(int32_t code) { return anchorSides(code, QXScene::kTopLeft).horizontal; }
QXAnchorSide verticalSide(int32_t code) { return anchorSides(code, QXScene::kTopLeft).vertical; }

// The anchor coordinate along one axis: start, start + size/2, or end.
int64_t anchorAlong(QXAnchorSide side, int32_t start, int32_t end, int64_t size) {
  switch (side) {
    // For an even size this is the later of the two middle positions: 10 to 13 has size 4 and
    // gives 12.
    case QXAnchorSide::kMiddle: return start + size / 2;
    case QXAnchorSide::kEnd: return end;
    default: return start;
  }
}

// The new start along one axis for a new size that keeps the anchor.
int64_t resizedStart(QXAnchorSide side, int32_t start, int32_t end, int64_t oldSize, int32_t newSize) {
  switch (side) {
    case QXAnchorSide::kMiddle: {
      const int64_t centre = start + oldSize / 2;
      // The half is kept until the truncation: centre 12 and size 3 give 10.5 and so 10, while
      // centre 0 gives -1.5 and so -1, not -2.
      return static_cast<int64_t>(std::trunc(static_cast<double>(centre) - newSize * 0.5));
    }
    // The end is inclusive, hence the + 1: end 13 with size 3 starts at 11.
    case QXAnchorSide::kEnd: return static_cast<int64_t>(end) - newSize + 1;
    default: return start;
  }
}

}  // namespace

QXAnchorSides anchorSides(int32_t code, QXScene::Anchor fallback) {
  // The fallback indexes the table unchecked, so it must be one of the nine anchor codes.
  const int32_t valid = code >= QXScene::kCentre && code <= QXScene::kBottomRight ? code : fallback;
  return kAnchorSides[valid - QXScene::kCentre];
}

QXScene::QXScene(const QXScenePoint& first, const QXScenePoint& second) : first_(first), second_(second) {
  // Equal corners pass and make a scene of one pixel, so this constructor cannot produce an empty
  // scene.
  if (second.x < first.x || second.y < first.y) throw QXUtilException(QXError::kInvertedRect);
  if (second.level != first.level) throw QXUtilException(QXError::kLevelMismatch);
}

QXImageDims QXScene::dims() const {
  const int64_t w = width();
  const int64_t h = height();
  // Checked before the casts, since corners at both ends of the 32-bit range give a width of 2^32.
  if (w < 0 || h < 0 || w > kIntMax || h > kIntMax) throw QXUtilException(QXError::kNegativeSize);
  return QXImageDims(static_cast<int32_t>(w), static_cast<int32_t>(h));
}

void QXScene::offsetBy(const QXScenePoint& point) {
  const QXScenePoint first{checkedCoordinate(static_cast<int64_t>(first_.x) + point.x),
                           checkedCoordinate(static_cast<int64_t>(first_.y) + point.y),
                           checkedCoordinate(static_cast<int64_t>(first_.level) + point.level)};
  const QXScenePoint second{checkedCoordinate(static_cast<int64_t>(second_.x) + point.x),
                            checkedCoordinate(static_cast<int64_t>(second_.y) + point.y),
                            checkedCoordinate(static_cast<int64_t>(second_.level) + point.level)};
  // Both corners are computed first, so a throw above leaves the scene unchanged.
  first_ = first;
  second_ = second;
}

QXScenePoint QXScene::anchorPoint(int32_t code) const {
  return QXScenePoint{checkedCoordinate(anchorAlong(horizontalSide(code), first_.x, second_.x, width())),
                      checkedCoordinate(anchorAlong(verticalSide(code), first_.y, second_.y, height())),
                      first_.level};
}

void QXScene::moveAnchorTo(const QXScenePoint& point, int32_t code) {
  const QXScenePoint anchor = anchorPoint(code);
  // The level difference is part of the offset, so the scene also takes on the point's level. Each
  // difference must itself fit in 32 bits.
  offsetBy(QXScenePoint{checkedCoordinate(static_cast<int64_t>(point.x) - anchor.x),
                        checkedCoordinate(static_cast<int64_t>(point.y) - anchor.y),
                        checkedCoordinate(static_cast<int64_t>(point.level) - anchor.level)});
}

void QXScene::resizeAround(int32_t newWidth, int32_t newHeight, int32_t code) {
  const int64_t w = width();
  const int64_t h = height();
  if (w < 0 || h < 0 || newWidth < 0 || newHeight < 0) throw QXUtilException(QXError::kNegativeSize);
  // More than a shortcut: around the centre, 10 to 12 resized to its own width 3 would start at 11
  // - 1.5, truncated to 9, and so move by one.
  if (w == newWidth && h == newHeight) return;
  const int32_t x0 = checkedCoordinate(resizedStart(horizontalSide(code), first_.x, second_.x, w, newWidth));
  const int32_t y0 = checkedCoordinate(resizedStart(verticalSide(code), first_.y, second_.y, h, newHeight));
  // A new size of 0 is allowed and puts the second corner one before the first.
  const int32_t x1 = checkedCoordinate(static_cast<int64_t>(x0) + newWidth - 1);
  const int32_t y1 = checkedCoordinate(static_cast<int64_t>(y0) + newHeight - 1);
  // Assigned only once all four coordinates have passed their checks, so a failed resize changes
  // nothing.
  first_.x = x0;
  first_.y = y0;
  second_.x = x1;
  second_.y = y1;
}

QXScene QXScene::intersect(const QXScene& other) const {
  const QXRect common = rect().intersect(other.rect());
  // Filled in member by member because the checking constructor would refuse the empty rectangle
  // with 6002. The other scene's level is not compared; the caller must pass scenes of the same
  // level.
  QXScene result;
  result.first_ = QXScenePoint{common.x0, common.y0, first_.level};
  result.second_ = QXScenePoint{common.x1, common.y1, first_.level};
  return result;
}

QXScenePoint scenePointDifference(const QXScene& a, const QXScene& b) {
  return QXScenePoint{checkedCoordinate(static_cast<int64_t>(a.x0()) - b.x0()),
                      checkedCoordinate(static_cast<int64_t>(a.y0()) - b.y0()),
                      checkedCoordinate(static_cast<int64_t>(a.level()) - b.level())};
}

int32_t scaleToLevel(int32_t v, int32_t n) {
  // Widened before the negation, as -2^31 has no positive 32-bit counterpart. Rounding goes away
  // from zero: -5 at one level coarser gives -3.
  if (v < 0) return saturate(-scaleMagnitude(-static_cast<int64_t>(v), n));
  return saturate(scaleMagnitude(v, n));
}

int32_t scaleDimsToLevel(const QXImageDims& dims, int32_t n, QXImageDims* out) {
  *out = QXImageDims(scaleToLevel(dims.width(), n), scaleToLevel(dims.height(), n));
  return 0;
}

int32_t mapRectBetweenLevels(const QXRect& rect, int32_t d, const QXImageDims& fullDims, int32_t targetLevel,
                             QXRect* out) {
  // d is the target level minus the source level, so target 2 with d 1 means that rect is measured
  // on level 1.
  const int32_t sourceLevel = saturate(static_cast<int64_t>(targetLevel) - d);
  const int32_t sourceWidth = scaleToLevel(fullDims.width(), sourceLevel);
  const int32_t sourceHeight = scaleToLevel(fullDims.height(), sourceLevel);
  if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 >= sourceWidth || rect.y1 >= sourceHeight) return QXError::kRectOutsideImage;
  const int32_t targetWidth = scaleToLevel(fullDims.width(), targetLevel);
  const int32_t targetHeight = scaleToLevel(fullDims.height(), targetLevel);

  if (d > 0) {
    // Coarser: first corners round down, second corners up. Coordinates
    // here are below 2^31, so shifts beyond 62 bits give what 62 gives.
    const int64_t s = d > 62 ? 62 : d;
    const int64_t round = (int64_t{1} << s) - 1;
    // With ten source columns and d 1, columns 3 to 9 become 1 to 5; the clip to the five target
    // columns then brings the last one back to 4.
    const QXRect coarse{static_cast<int32_t>(static_cast<int64_t>(rect.x0) >> s),
                        static_cast<int32_t>(static_cast<int64_t>(rect.y0) >> s),
                        static_cast<int32_t>((static_cast<int64_t>(rect.x1) + round) >> s),
                        static_cast<int32_t>((static_cast<int64_t>(rect.y1) + round) >> s)};
    *out = coarse.intersect(QXRect{0, 0, targetWidth - 1, targetHeight - 1});
    return 0;
  }
  if (d < 0) {
    // Finer: a second corner on the image's last column or row stays on
    // the last one of the finer level.
    const int64_t s = -static_cast<int64_t>(d);
    // Built in a local, so a refused corner leaves out as it was.
    QXRect fine;
    if (!shiftLeftChecked(rect.x0, s, &fine.x0) || !shiftLeftChecked(rect.y0, s, &fine.y0)) {
      return QXError::kNegativeSize;
    }
    // If ten columns were reduced to five, shifting the last column 4 by one level would give 8
    // and lose column 9, so the edge is taken from the target width. Other second corners are
    // simply shifted: 3 becomes 6.
    if (static_cast<int64_t>(rect.x1) + 1 == sourceWidth) {
      fine.x1 = targetWidth - 1;
    } else if (!shiftLeftChecked(rect.x1, s, &fine.x1)) {
      return QXError::kNegativeSize;
    }
    if (static_cast<int64_t>(rect.y1) + 1 == sourceHeight) {
      fine.y1 = targetHeight - 1;
    } else if (!shiftLeftChecked(rect.y1, s, &fine.y1)) {
      return QXError::kNegativeSize;
    }
    *out = fine;
    return 0;
  }
  *out = rect;
  return 0;
}
