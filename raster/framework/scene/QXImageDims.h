// A width and a height, never negative.
#pragma once

#include "raster/framework/base/QXUtilException.h"

#include <cstdint>

class QXImageDims {
 public:
  QXImageDims() = default;
  // 6001 when either is negative.
  QXImageDims(int32_t width, int32_t height) : width_(width), height_(height) {
    if (width < 0 || height < 0) throw QXUtilException(QXError::kNegativeSize);
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool operator==(const QXImageDims&) const = default;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};
