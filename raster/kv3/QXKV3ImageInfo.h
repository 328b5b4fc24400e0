// The first link of a KV3 pipeline: what the links behind it and the reader
// need to know of one image (size, levels, bands, sample width, the image
// record, georeferencing, no-data pixel). QXKV3SingleImageInfo describes the
// one image of a single-image file.
#pragma once

#include "raster/kv3/QXKV3GeoRecord.h"
#include "raster/kv3/QXKV3Geometry.h"

#include <cstdint>
#include <memory>

class QXKV3Container;
class QXKV3ImageObject;
class QXKV3PixelValueRecord;

class QXKV3ImageInfo {
 public:
  QXKV3ImageInfo() = default;
  QXKV3ImageInfo(const QXKV3ImageInfo&) = delete;
  QXKV3ImageInfo& operator=(const QXKV3ImageInfo&) = delete;
  virtual ~QXKV3ImageInfo() = default;

  virtual int32_t open() = 0;
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
  virtual int32_t levels() = 0;
  virtual int32_t bands() = 0;
  virtual int32_t bytesPerSample() = 0;
  // bytes per sample x bands x height x width.
  virtual int64_t byteSize() = 0;
  virtual const QXKV3Geometry* imageRecord() = 0;
  virtual uint8_t georeferencingFlags() = 0;
  virtual const QXKV3GeoRecord* georeferencingRecord() = 0;
  virtual double xResolution() = 0;
  virtual double yResolution() = 0;
  virtual double xOrigin() = 0;
  virtual double yOrigin() = 0;
  virtual double xMaximum() = 0;
  virtual double yMinimum() = 0;
  // Resolution times width and times height.
  virtual double geoWidth() = 0;
  virtual double geoHeight() = 0;
  virtual uint8_t hasPixelValue() = 0;
  virtual int32_t georeferencingValue() = 0;
  virtual uint8_t hasNoDataPixel() = 0;
  // Null when the georeferencing carries none.
  virtual const QXKV3PixelValueRecord* noDataPixel() = 0;
  virtual QXKV3Container& container() = 0;
};

class QXKV3SingleImageInfoBase : public QXKV3ImageInfo {
 public:
  QXKV3SingleImageInfoBase(QXKV3Container& container, uint32_t imageId);
  ~QXKV3SingleImageInfoBase() override;

  // Once (2010 the second time): registers object types 7 and 1, finds the
  // one image object owned by the image id (2010 when there is none or
  // several), copies its record and reads its georeferencing. A non-zero
  // crop level count answers 2014: the level of the crop rectangle is not
  // defined for it.
  int32_t open() override;
  int32_t width() override { return width_; }
  int32_t height() override { return height_; }
  // The record's level count (its crop byte is 0: see open).
  int32_t levels() override;
  int32_t bands() override;
  int32_t bytesPerSample() override;
  int64_t byteSize() override;
  const QXKV3Geometry* imageRecord() override { return record_.get(); }
  uint8_t georeferencingFlags() override { return geo_.flags; }
  const QXKV3GeoRecord* georeferencingRecord() override { return hasGeo_ ? &geo_ : nullptr; }
  double xResolution() override { return geo_.xResolution; }
  double yResolution() override { return geo_.yResolution; }
  double xOrigin() override { return geo_.xOrigin; }
  double yOrigin() override { return geo_.yOrigin; }
  double xMaximum() override { return geo_.xMaximum; }
  double yMinimum() override { return geo_.yMinimum; }
  double geoWidth() override { return geo_.xResolution * width_; }
  double geoHeight() override { return geo_.yResolution * height_; }
  uint8_t hasPixelValue() override { return geo_.pixel.has_value(); }
  int32_t georeferencingValue() override { return static_cast<int32_t>(geo_.value); }
  uint8_t hasNoDataPixel() override { return geo_.noData.has_value(); }
  const QXKV3PixelValueRecord* noDataPixel() override { return geo_.noData ? &*geo_.noData : nullptr; }
  QXKV3Container& container() override { return container_; }

  uint32_t imageId() const { return imageId_; }
  bool hasGeoreferencing() const { return hasGeo_; }

 private:
  QXKV3Container& container_;
  uint32_t imageId_;
  bool opened_ = false;
  std::unique_ptr<QXKV3Geometry> record_;
  QXKV3GeoRecord geo_;
  bool hasGeo_ = false;
  QXKV3ImageObject* object_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class QXKV3SingleImageInfo : public QXKV3SingleImageInfoBase {
 public:
  using QXKV3SingleImageInfoBase::QXKV3SingleImageInfoBase;
};
