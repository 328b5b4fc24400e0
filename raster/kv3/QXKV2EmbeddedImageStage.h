// The stage of a KV2 file embedded in a KV3 mosaic as a tile: a KV2 image
// reader over a window of the mosaic's file, whose render stage decodes each
// strip of the scene into a strip buffer of the reader's own layout (grey,
// RGB or CMYK, 8 or 16 bits, pixel-interleaved).
//
// The KV2 reader and its render stage throw; this stage catches at its
// boundary and answers the exception's code as a status, so a failure of
// the KV2 decoder surfaces as its own code.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/framework/scene/QXRect.h"
#include "raster/kv3/QXKV3PixelValueRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV2ImageReader;
class QXRenderStage;
class QXSubStream;

class QXKV2EmbeddedImageStage : public QXImageStage {
 public:
  // Over the window of the embedded file, owned by the stage (its source
  // should be a stream of its own: the KV2 reader closes it between
  // accesses). Nothing is read before open.
  QXKV2EmbeddedImageStage(std::unique_ptr<QXSubStream> stream, uint32_t stripHeight);
  ~QXKV2EmbeddedImageStage() override;

  // Reads the embedded file's first eight bytes, opens the KV2 reader and
  // its render stage and takes the image's properties and georeferencing.
  // The KV2 reader's codes pass unchanged; 2001 for a window shorter than
  // eight bytes; 2014 for float samples or a band count other than 1, 3 or
  // 4, which no strip layout here holds.
  int32_t open();

  int32_t initialise() override { return 0; }
  int32_t mapToLevel(const QXRect& rect, int32_t level, QXRect* out) override;
  // 2009 for a scene that is empty or not inside the image at the level.
  int32_t setScene(const QXRect& scene, int32_t level) override;
  int32_t getScene(QXRect* scene, int32_t* level) override;
  // Opens the KV2 decoder's access for the read.
  int32_t beginRead() override;
  bool hasMoreStrips() override { return stripsRead_ < stripCount_; }
  int32_t readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) override;
  // Ends the decoder's access (which closes its stream unless the reader
  // keeps it open).
  int32_t endRead() override;

  int32_t width() override { return width_; }
  int32_t height() override { return height_; }
  int32_t levels() override { return levels_; }
  int32_t bands() override { return bands_; }
  int32_t bytesPerSample() override { return bytesPerSample_; }
  // Bit 0 when the KV2 reader is georeferenced.
  uint8_t georeferencingFlags() override { return georeferenced_ ? 1 : 0; }
  double xResolution() override { return xResolution_; }
  double yResolution() override { return yResolution_; }
  double xOrigin() override { return xOrigin_; }
  double yOrigin() override { return yOrigin_; }
  double xMaximum() override { return xMaximum_; }
  double yMinimum() override { return yMinimum_; }
  double geoWidth() override { return geoWidth_; }
  double geoHeight() override { return geoHeight_; }
  uint8_t hasPixelValue() override { return 0; }
  int32_t georeferencingValue() override { return 0; }
  uint8_t hasNoDataPixel() override { return 0; }
  // An empty record: a KV2 tile has no no-data pixel of its own.
  const QXKV3PixelValueRecord* noDataPixel() override { return &noData_; }

  // The significant bits of its samples (the KV2 reader's).
  int32_t bitsPerSample() const { return bitsPerSample_; }
  // Bytes of its strip buffer for a scene of `columns` columns: what it
  // holds beyond the KV2 render stage, which keeps to a working budget of
  // its own.
  uint64_t stripBytes(int64_t columns) const;
  // The KV2 reader, once open.
  QXKV2ImageReader* reader() const { return reader_.get(); }

 private:
  int32_t openReader();
  int32_t renderStrip(const QXRect& strip);
  void endAccess();

  // Declared first so that it goes last: the reader's streams lie over it.
  std::unique_ptr<QXSubStream> stream_;
  std::unique_ptr<QXKV2ImageReader> reader_;
  std::unique_ptr<QXRenderStage> renderStage_;
  bool accessOpen_ = false;
  QXRect scene_;
  int32_t level_ = 0;
  int64_t stripsRead_ = 0;
  int64_t stripCount_ = 0;
  int32_t width_ = 0, height_ = 0, levels_ = 0, bands_ = 0, bytesPerSample_ = 0;
  int32_t colorSpace_ = 0, dataType_ = 0, bitsPerSample_ = 8;
  bool georeferenced_ = false;
  double xResolution_ = 1.0, yResolution_ = 1.0, xOrigin_ = 0.0, yOrigin_ = 0.0;
  double xMaximum_ = 0.0, yMinimum_ = 0.0, geoWidth_ = 0.0, geoHeight_ = 0.0;
  QXKV3PixelValueRecord noData_;
  std::vector<uint8_t> strip_;
};
