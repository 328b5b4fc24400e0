// The target a render stage writes a decoded scene into: a rectangle of
// samples over memory the caller supplies (or the buffer allocates), in the
// caller's pixel layout. Strips arrive window by window and are converted
// into the buffer's layout; what no strip covers is painted with the fill
// pixel.
//
// Fill cycle: set the scene, reset; while hasWindow: read window, copyFrom
// each decoded piece, advance; at the end endStrip (also after a failure).
//
// Memory is addressed by scene coordinates: the scene's first corner is
// (0, 0) and the memory holds scene height rows of rowStride bytes. Every
// strip is clipped to the current window and the scene, so nothing is ever
// written outside those rows.
#pragma once

#include "raster/framework/pixels/QXColorMap.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/pixels/QXPixelValue.h"
#include "raster/framework/scene/QXScene.h"
#include "raster/framework/io/QXSharedBuffer.h"

#include <cfloat>
#include <cstdint>
#include <memory>

// A small image laid into the scene (nothing in this system sets one).
// Samples are one byte each: pixel (x, y) starts at data + x * bands + y *
// rowStride.
struct QXOverlayImage {
  QXSharedBuffer buffer;
  QXPixelProps props;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowStride = 0;

  bool isEmpty() const { return width == 0 || height == 0; }
  // Replaces the samples by a fresh block of n bytes and returns it.
  void* allocate(size_t n);
};

class QXSceneBuffer {
 public:
  // props: the buffer's layout; memory: first sample of scene row 0,
  // column 0, owned by the caller, or null to have reset allocate it.
  QXSceneBuffer(const QXPixelProps& props, void* memory);
  virtual ~QXSceneBuffer();
  QXSceneBuffer(const QXSceneBuffer&) = delete;
  QXSceneBuffer& operator=(const QXSceneBuffer&) = delete;

  // The size in bytes, but 0 once a fill has started or completed.
  virtual int32_t requiredSize();
  // Hands out memory the buffer allocated (free it with std::free); null
  // when the memory is the caller's.
  virtual void* detachMemory();
  virtual void* sampleAddress(int32_t x, int32_t y, int32_t level);
  virtual void* data();
  // Hooks of the fill cycle; they do nothing here.
  virtual void afterPrepare() {}
  virtual void beforeEnd() {}
  virtual void beforeCopy() {}
  virtual void beforeAdvance() {}
  virtual void beforePrepare() {}
  // Bands x bytes per sample x scene width, rounded up to the row
  // alignment. 11005 when the alignment is below 1 or the stride does not
  // fit 32 bits.
  virtual void computeRowStride();
  // Scene height x row stride; 11005 when it does not fit 32 bits.
  virtual int32_t computeSize();
  // Address of (x, y) relative to the current window's first corner.
  virtual void* windowSampleAddress(int32_t x, int32_t y, int32_t level);

  const QXPixelProps& props() const { return props_; }
  const QXColorMap& colorMap() const { return colorMap_; }
  void setColorMap(const QXColorMap& map) { colorMap_ = map; }
  const QXScene& scene() const { return scene_; }
  void setScene(const QXScene& scene) { scene_ = scene; }
  int32_t rowStride() const { return rowStride_; }
  int32_t fillsCompleted() const { return fillsCompleted_; }
  bool isFilling() const { return filling_; }

  // The strip decoders' dynamic range; FLT_MAX and 0 leave them unset.
  void setSourceWindow(float window) { sourceWindow_ = window; }
  void setSourceLevel(float level) { sourceLevel_ = level; }
  float sourceWindow() const { return sourceWindow_; }
  float sourceLevel() const { return sourceLevel_; }

  const QXScene& window() const { return window_; }
  // Rows per window; reset replaces 0 or less by the scene's height.
  int32_t stripRows() const { return stripStep_.y; }
  void setStripRows(int32_t rows) { stripStep_.y = rows; }
  bool hasWindow() const;
  // The window moved down by the strip rows, clipped to the scene.
  QXScene nextWindow() const;

  // Takes a copy of the pixel (props, samples, window and level).
  void setFillPixel(const QXPixelValue& pixel);
  void setOverlay(const QXOverlayImage& overlay, int32_t positionCode);

  void reset();
  // A strip of width x height pixels whose first pixel lies at position,
  // relative to the current window's first corner. The part of it outside
  // the window or the scene is left out. 11002 when no converter exists.
  void copyFrom(const void* samples, const QXImageDims& dims, int32_t rowStride, const QXPixelProps& props,
                const QXScenePoint& position);
  void advance();
  void endStrip();

  void prepare();
  void fillWindow();
  void placeOverlay();
  void copyOverlay();

 private:
  void* offsetAddress(int64_t x, int64_t y) const;

  QXPixelProps props_;
  QXColorMap colorMap_;
  QXScene scene_;
  QXScene window_;
  QXScenePoint stripStep_{0, 128, 0};
  int32_t rowStride_ = -1;
  int32_t size_ = -1;
  bool ownsMemory_ = false;
  int32_t fillsCompleted_ = 0;
  uint8_t* memory_;
  QXPixelValue fillPixel_;
  std::unique_ptr<QXPixelConverter> stripConverter_;
  std::unique_ptr<QXPixelConverter> overlayConverter_;
  // The scene's size when the fill was prepared: what the memory holds.
  int64_t preparedWidth_ = 0;
  int64_t preparedHeight_ = 0;
  QXOverlayImage overlay_;
  QXScene overlayScene_;
  int32_t overlayCode_ = 0;
  float sourceWindow_ = FLT_MAX;
  float destinationWindow_ = FLT_MAX;
  float sourceLevel_ = 0.0f;
  float destinationLevel_ = 0.0f;
  bool filling_ = false;
};
