// A pipeline stage that reads a scene of an image strip by strip: the
// newer decoder's stages (and the stages of older images embedded in its
// mosaics) derive from it. Every operation answers a status (0 or a code)
// and throws nothing.
//
// Slot order: destroy, initialise, dimensions, setScene, getScene,
// beginRead, hasMoreStrips, readStrip, endRead, then eighteen property
// operations that a stage forwards from its image description.
#pragma once

#include "raster/framework/readers/QXInterruptDelegate.h"
#include "raster/framework/readers/QXProgressDelegate.h"
#include "raster/framework/scene/QXScene.h"

#include <cstdint>

class QXImageStage {
 public:
  QXImageStage(uint32_t stripHeight, QXProgressDelegate* progress, QXInterruptDelegate* interrupt)
      : stripHeight_(stripHeight), delegates_{progress, interrupt} {}
  virtual ~QXImageStage() = default;
  QXImageStage(const QXImageStage&) = delete;
  QXImageStage& operator=(const QXImageStage&) = delete;

  virtual int32_t initialise() = 0;
  // Width and height of the image at the level.
  virtual int32_t dimensions(int32_t level, int32_t* width, int32_t* height) = 0;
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
  virtual uint8_t georeferencingFlags() = 0;
  virtual double xResolution() = 0;
  virtual double yResolution() = 0;
  virtual double xOrigin() = 0;
  virtual double yOrigin() = 0;
  virtual double xMaximum() = 0;
  virtual double yMinimum() = 0;
  virtual double extraValue1() = 0;
  virtual double extraValue2() = 0;
  virtual uint8_t georeferencingByte1() = 0;
  virtual int32_t georeferencingInt() = 0;
  virtual uint8_t georeferencingByte2() = 0;
  // The image's no-data pixel record (the newer decoder's own type), or null.
  virtual const void* noDataRecord() = 0;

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
