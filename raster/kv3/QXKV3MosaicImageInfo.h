// The image information of a KV3 mosaic: each image of the container is a
// tile placed on one pixel grid by its georeferencing (the rules are in
// QXKV3MosaicTile.h). A KV3 tile is described by its own single-image
// information; an embedded KV2 tile by the stage the first enabled factory
// of its kind makes, whose reader gives its size and georeferencing.
//
// The mosaic's pixel description (colour space, bands, sample type, value
// range) is the first tile's, its level count the largest of the tiles',
// its no-data pixel the first (in entry order) that a tile has.
#pragma once

#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3GeoRecord.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3MosaicTile.h"
#include "raster/kv3/QXKV3TileFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3MosaicImageInfoBase : public QXKV3ImageInfo {
 public:
  // The factories (not owned) make the stages of tiles that are not KV3
  // images.
  QXKV3MosaicImageInfoBase(QXKV3Container& container, QXKV3TileFactoryList factories);
  ~QXKV3MosaicImageInfoBase() override;

  // Once (2010 the second time). 2006 unless the signature is current;
  // each tile's open status; 2010 for a tile no enabled factory makes a
  // stage for; 2014 for a tile the mosaic cannot place or copy (no
  // georeferencing, another pixel size, band count or sample type than the
  // first tile's, signed samples below 0).
  int32_t open() override;
  int32_t width() override { return grid_.width; }
  int32_t height() override { return grid_.height; }
  int32_t levels() override { return grid_.levels; }
  int32_t bands() override;
  int32_t bytesPerSample() override;
  int64_t byteSize() override;
  // The first tile's pixel description with the mosaic's size and levels.
  const QXKV3Geometry* imageRecord() override { return record_.get(); }
  uint8_t georeferencingFlags() override { return geo_.flags; }
  const QXKV3GeoRecord* georeferencingRecord() override { return record_ ? &geo_ : nullptr; }
  double xResolution() override { return grid_.xResolution; }
  double yResolution() override { return grid_.yResolution; }
  double xOrigin() override { return grid_.xOrigin; }
  double yOrigin() override { return grid_.yOrigin; }
  double xMaximum() override { return grid_.xMaximum; }
  double yMinimum() override { return grid_.yMinimum; }
  double geoWidth() override { return grid_.xResolution * grid_.width; }
  double geoHeight() override { return grid_.yResolution * grid_.height; }
  uint8_t hasPixelValue() override { return 0; }
  int32_t georeferencingValue() override { return 0; }
  uint8_t hasNoDataPixel() override { return geo_.noData.has_value(); }
  const QXKV3PixelValueRecord* noDataPixel() override { return geo_.noData ? &*geo_.noData : nullptr; }
  QXKV3Container& container() override { return container_; }
  // The number of tiles.
  virtual int32_t tileCount() { return static_cast<int32_t>(tiles_.size()); }

  std::vector<QXKV3MosaicTile>& tiles() { return tiles_; }
  const QXKV3MosaicGrid& grid() const { return grid_; }
  // The mosaic's no-data pixel in the strip layout, or empty.
  const std::vector<uint8_t>& noDataBytes() const { return noData_; }

 private:
  int32_t openImageTile(QXKV3MosaicTile& tile);
  int32_t openFactoryTile(QXKV3MosaicTile& tile);
  void describe();

  QXKV3Container& container_;
  QXKV3TileFactoryList factories_;
  bool opened_ = false;
  std::vector<QXKV3MosaicTile> tiles_;
  QXKV3MosaicGrid grid_;
  std::unique_ptr<QXKV3Geometry> record_;
  QXKV3GeoRecord geo_;
  std::vector<uint8_t> noData_;
};

class QXKV3MosaicImageInfo : public QXKV3MosaicImageInfoBase {
 public:
  using QXKV3MosaicImageInfoBase::QXKV3MosaicImageInfoBase;
};
