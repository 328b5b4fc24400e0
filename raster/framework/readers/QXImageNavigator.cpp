/*
 * Keeps a view of an image as a level and a scene in that level's coordinates. Zooming, moving and
 * resizing only change these two values; drawing happens in render(), which passes them to a stage
 * that is made once and then reused. Because zooming rescales the centre, a position meant for a
 * given level has to be set after that level.
 */
#include "raster/framework/readers/QXImageNavigator.h"

#include "raster/framework/readers/QXImageReader.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/framework/base/QXUtilException.h"

#include <cmath>

namespace {


// Scales a coordinate by 2^levels (negative: halves), truncating toward zero
// at each step as the level arithmetic does.
int32_t scaleCoordinate(int32_t v, int64_t levels) {
  double value = v;
  const double factor = levels > 0 ? 2.0 : 0.5;
  // Seven taken down two levels goes 7, 3, 1. Past the limit the loop can stop, since the clamp
  // below fixes the result.
  for (int64_t i = levels > 0 ? levels : -levels; i > 0 && value != 0.0; --i) {
    value = std::trunc(value * factor);
    if (std::fabs(value) > QXImageNavigator::kCoordinateLimit) break;
  }
  return QXImageNavigator::clampCoordinate(value);
}

}  // namespace

QXImageNavigator::QXImageNavigator(QXImageReader& reader) : reader_(reader), level_(reader.numLevels()) {
  const int32_t code = section_.init();
  if (code != 0) throw QXUtilException(code);
  int64_t w = reader_.width();
  int64_t h = reader_.height();
  // A width of 1001 with two levels becomes 501, then 251, so the scene's last column is 250.
  for (int32_t i = 0; i < level_; ++i) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  scene_ = QXScene(0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1), 0);
}

QXImageNavigator::~QXImageNavigator() {
  // section_ is declared after stage_ and would be destroyed first, so the stage is dropped here
  // while the section still exists.
  section_.enter();
  stage_.reset();
  section_.leave();
}

// The subtraction is done in 64 bits so that an extreme level cannot overflow before zoom() bounds
// it.
void QXImageNavigator::setLevel(int32_t level) { zoom(int64_t{level_} - level); }

int32_t QXImageNavigator::clampCoordinate(double v) {
  if (!(v == v)) return 0;
  if (v > kCoordinateLimit) return static_cast<int32_t>(kCoordinateLimit);
  if (v < -kCoordinateLimit) return static_cast<int32_t>(-kCoordinateLimit);
  return static_cast<int32_t>(std::trunc(v));
}

void QXImageNavigator::zoom(int64_t d) {
  if (d == 0) return;
  const QXImageDims size = scene_.dims();  // 6001 when negative
  const int64_t maximum = reader_.numLevels();
  // The step is bounded, not just the resulting level, so the centre is scaled by the levels
  // really moved: at level 3 of 5, d = -4 becomes -2.
  if (level_ - d < kMinimumLevel) {
    d = level_ - int64_t{kMinimumLevel};
  } else if (level_ - d > maximum) {
    d = level_ - maximum;
  }
  const QXScenePoint centre = scene_.anchorPoint(QXScene::kCentre);
  const QXScenePoint moved{scaleCoordinate(centre.x, d), scaleCoordinate(centre.y, d), centre.level};
  // Starts as a single point at the new centre and grows back to the old size around it.
  QXScene scene(moved, moved);
  scene.resizeAround(size.width(), size.height(), QXScene::kCentre);
  scene_ = scene;
  int64_t level = level_ - d;
  if (level < kMinimumLevel) level = kMinimumLevel;
  level_ = static_cast<int32_t>(level);
}

void QXImageNavigator::setPosition(int32_t x, int32_t y, int32_t anchor) {
  scene_.moveAnchorTo(QXScenePoint{x, y, 0}, anchor);
}

void QXImageNavigator::setSize(int32_t width, int32_t height, int32_t anchor) {
  if (width < 0 || height < 0) throw QXUtilException(QXError::kNegativeSize);
  scene_.resizeAround(width, height, anchor);
}

void QXImageNavigator::render(QXSceneBuffer& buffer) {
  const QXImageDims size = scene_.dims();  // 6001 when negative
  buffer.setScene(QXScene(0, 0, size.width() - 1, size.height() - 1, 0));
  try {
    buffer.reset();
  } catch (...) {
    // Every way out of render() ends the strip, including a failed reset.
    buffer.endStrip();
    throw;
  }
  const int32_t entered = section_.enter();
  if (entered != 0) {
    buffer.endStrip();
    throw QXUtilException(entered);
  }
  try {
    if (!stage_) {
      stage_.reset(reader_.createRenderStage());
      if (!stage_) throw QXUtilException(QXError::kReaderNoDecoder);
    }
    // The level goes in before the scene, whose coordinates are in that level's pixels.
    if (stage_->supportsLevel() && (level_ >= 0 || stage_->supportsMagnification())) stage_->setLevel(level_);
    stage_->setScene(scene_);
    stage_->beginRender();
    // The inner try starts after beginRender(), so endRender() runs only for a render that has
    // begun.
    try {
      stage_->render(buffer);
    } catch (...) {
      stage_->endRender();
      throw;
    }
    stage_->endRender();
  } catch (...) {
    section_.leave();
    buffer.endStrip();
    throw;
  }
  section_.leave();
  buffer.endStrip();
}
