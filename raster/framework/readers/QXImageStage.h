// A pipeline stage that reads a scene of an image strip by strip: the
// newer decoder's stages (and the stages of older images embedded in its
// mosaics) derive from it. Every operation answers a status (0 or a code)
// and throws nothing.
//
// Slot order: destroy, initialise, mapToLevel, setScene, getScene,
// beginRead, hasMoreStrips, readStrip, endRead, then eighteen property
// operations that a stage forwards from its image description.
#pragma once

#include "raster/framework/readers/QXInterruptDelegate.h"
#include "raster/framework/readers/QXProgressDelegate.h"
#include "raster/framework/scene/QXScene.h"

#include <cstdint>

// The newer decoder's pixel value record (count, kind and samples).
class QXKV3PixelValueRecord;

class QXImageStage {
 public:
  QXImageStage(uint32_t stripHeight, QXProgressDelegate* progress, QXInterruptDelegate* interrupt)
      : stripHeight_(stripHeight), delegates_{progress, interrupt} {}
  virtual ~QXImageStage() = default;
  QXImageStage(const QXImageStage&) = delete;
  QXImageStage& operator=(const QXImageStage&) = delete;

  virtual int32_t initialise() = 0;
  // Carries a rectangle of the full-resolution image (level 0) to the level
  // (coarser for a positive level, finer for a negative one) and clips it to
  // the image there; the whole image gives the image's extent at the level,
  // whatever the level. 2009 when the rectangle does not lie inside the
  // full-resolution image.
  virtual int32_t mapToLevel(const QXRect& rect, int32_t level, QXRect* out) = 0;
  virtual int32_t setScene(const QXRect& scene, int32_t level) = 0;
  virtual int32_t getScene(QXRect* scene, int32_t* level) = 0;
  virtual int32_t beginRead() = 0;
  virtual bool hasMoreStrips() = 0;
  // Hands out the strip's samples (pixel-interleaved, owned by the stage),
  // its rectangle and its byte count.
  virtual int32_t readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) = 0;
  virtual int32_t endRead() = 0;

  // Properties of the image, forwarded from its description.
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
  virtual int32_t levels() = 0;
  virtual int32_t bands() = 0;
  virtual int32_t bytesPerSample() = 0;
  // The georeferencing record's flags (bit 0: origin, extent and
  // resolution are known).
  virtual uint8_t georeferencingFlags() = 0;
  virtual double xResolution() = 0;
  virtual double yResolution() = 0;
  virtual double xOrigin() = 0;
  virtual double yOrigin() = 0;
  // The last pixel's X and the last row's Y.
  virtual double xMaximum() = 0;
  virtual double yMinimum() = 0;
  // Resolution times width and times height.
  virtual double geoWidth() = 0;
  virtual double geoHeight() = 0;
  // Whether the georeferencing record carries its first pixel value.
  virtual uint8_t hasPixelValue() = 0;
  // The georeferencing record's 32-bit value.
  virtual int32_t georeferencingValue() = 0;
  virtual uint8_t hasNoDataPixel() = 0;
  // The image's no-data pixel record, or null.
  virtual const QXKV3PixelValueRecord* noDataPixel() = 0;

  // False (nothing changed) for 0, else sets the rows per strip.
  bool setStripHeight(uint32_t rows) {
    if (rows == 0) return false;
    stripHeight_ = rows;
    return true;
  }
  uint32_t stripHeight() const { return stripHeight_; }

  // The progress delegate's status for the fraction (0 to go on); 0 when none is set.
  int32_t reportProgress(float fraction) {
    return delegates_.progress ? delegates_.progress->progress(fraction) : 0;
  }
  QXProgressDelegate* progressDelegate() const { return delegates_.progress; }
  QXInterruptDelegate* interruptDelegate() const { return delegates_.interrupt; }

 protected:
  struct Delegates {
    QXProgressDelegate* progress;
    QXInterruptDelegate* interrupt;
  };
  uint32_t stripHeight_;
  Delegates delegates_;
};
