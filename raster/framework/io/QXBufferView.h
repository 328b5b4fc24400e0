// Typed views of a sample buffer: the walk over rows of pixels shared by the
// converters and the scene buffer's fill. A view owns no samples.
//
// Rows are reached by offsets from the first sample (row index times the
// stride), so no pointer is ever formed before the start of the buffer or
// more than one row past its end.
#pragma once

#include "raster/framework/pixels/QXPixelProps.h"

#include <cstddef>
#include <cstdint>

// One row of a view: its first sample, its pixel count and the samples from
// one pixel to the next.
template <typename T>
struct QXSampleRange {
  T* base = nullptr;
  int32_t width = 0;
  int32_t step = 0;

  T* pixel(int32_t x) const { return base + static_cast<ptrdiff_t>(x) * step; }
};

template <typename T>
class QXBufferView {
 public:
  using Sample = T;

  QXBufferView() = default;
  // data: first sample of the first row; rowStride in bytes, turned into a
  // count of samples; the pixel step is 1 for planar props, else the band
  // count.
  QXBufferView(T* data, int32_t width, int32_t height, int32_t rowStride, const QXPixelProps& props)
      : data_(data),
        width_(width),
        height_(height),
        rowStride_(rowStride),
        props_(props),
        step_(props.planar() ? 1 : props.bandCount()) {}

  bool isEmpty() const { return data_ == nullptr; }
  T* data() const { return data_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t rowStride() const { return rowStride_; }
  int32_t pixelStep() const { return step_; }
  const QXPixelProps& props() const { return props_; }

  // Negative sizes, strides or pixel steps describe no memory the view may
  // touch; converters and fills refuse such views before writing.
  bool isWellFormed() const { return width_ >= 0 && height_ >= 0 && rowStride_ >= 0 && step_ >= 0; }

  // Row y (0 <= y < height).
  QXSampleRange<T> row(int32_t y) const {
    const ptrdiff_t strideSamples = static_cast<ptrdiff_t>(static_cast<uint32_t>(rowStride_) / sizeof(T));
    return QXSampleRange<T>{data_ + static_cast<ptrdiff_t>(y) * strideSamples, width_, step_};
  }

 private:
  T* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowStride_ = 0;
  QXPixelProps props_;
  int32_t step_ = 0;
};

using QXBufferViewU8 = QXBufferView<uint8_t>;
using QXBufferViewU16 = QXBufferView<uint16_t>;
using QXBufferViewF32 = QXBufferView<float>;
