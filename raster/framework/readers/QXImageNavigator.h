// The current level and scene over an open image, and the render of that
// scene through the image's render stage. Level n is the full-resolution
// image reduced by 2^n; a negative level is a magnification. The level stays
// within [kMinimumLevel, the image's number of levels].
#pragma once

#include "raster/framework/base/QXCriticalSection.h"
#include "raster/framework/scene/QXScene.h"

#include <cstdint>
#include <memory>

class QXImageReader;
class QXRenderStage;
class QXSceneBuffer;

class QXImageNavigator {
 public:
  static constexpr int32_t kMinimumLevel = -100;
  // Positions and sizes the navigator computes stay within +-2^30, which
  // leaves the scene's own arithmetic room; no render comes near that size.
  static constexpr double kCoordinateLimit = 1073741824.0;
  // trunc(v) held within +-kCoordinateLimit; NaN gives 0.
  static int32_t clampCoordinate(double v);

  // Starts at the coarsest level with the whole image: (0, 0) to (w - 1, h - 1)
  // where w and h are the image's size halved (rounding up) once per level.
  // The reader is not owned and must outlive the navigator. Throws the
  // critical section's failure code.
  explicit QXImageNavigator(QXImageReader& reader);
  ~QXImageNavigator();
  QXImageNavigator(const QXImageNavigator&) = delete;
  QXImageNavigator& operator=(const QXImageNavigator&) = delete;

  int32_t level() const { return level_; }
  const QXScene& scene() const { return scene_; }

  // zoom(level - target).
  void setLevel(int32_t level);
  // Moves the level by -d (d > 0 towards full resolution) within the bounds,
  // scaling the scene's centre by 2 per level; the scene keeps its size.
  // 6001 when the scene's size is negative.
  void zoom(int64_t d);
  // Moves the scene's anchor (code 1 is the centre) to (x, y).
  void setPosition(int32_t x, int32_t y, int32_t anchor);
  // Resizes the scene around the anchor; 6001 for a negative size.
  void setSize(int32_t width, int32_t height, int32_t anchor);

  // Renders the scene into the buffer, whose scene becomes (0, 0) to
  // (W - 1, H - 1): the render stage (made on the first render) is given the
  // level and the scene and runs begin, render and end under the critical
  // section. The stage's exceptions pass on after end.
  void render(QXSceneBuffer& buffer);

 private:
  QXImageReader& reader_;
  int32_t level_;
  QXScene scene_;
  std::unique_ptr<QXRenderStage> stage_;
  QXCriticalSection section_;
};
