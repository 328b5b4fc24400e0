// One tile of a KV3 mosaic and the rules that place the tiles on the
// mosaic's pixel grid.
//
// Placement: every tile must be georeferenced with one common pixel size
// (compared with a relative tolerance of 1e-9) and have the first tile's
// band count and sample type. The mosaic's extent is the union of the
// tiles' extents (X origin and Y origin are the first pixel's coordinates,
// X maximum and Y minimum the last pixel's); its width and height are
// int((|end - start| + |pixel size|) / |pixel size| + 0.5). A tile's first
// column and row are its origin's distance from the mosaic's origin in
// pixels, rounded to nearest; at level n they are divided by 2^n, rounded
// down, and the tile's own level-n image lies there. The mosaic has the
// largest level count of its tiles.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3DecimatingStage.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3PixelValueRecord.h"
#include "raster/kv3/QXKV3SubblockSource.h"

#include <cstdint>
#include <memory>
#include <vector>

struct QXKV3MosaicTile {
  // The container's entry: the image's id and kind (2 a KV3 image, 3 an
  // embedded KV2 file).
  uint32_t id = 0;
  uint8_t kind = 0;

  // What the tile says of itself.
  int32_t width = 0;
  int32_t height = 0;
  int32_t levels = 0;
  int32_t bands = 0;
  int32_t bytesPerSample = 0;
  // The sample type of its strips (QXDataType), and whether its 16-bit
  // samples are signed (a KV3 image of 15-bit signed samples).
  int32_t dataType = 0;
  bool signedSamples = false;
  bool georeferenced = false;
  double xOrigin = 0.0;
  double yOrigin = 0.0;
  double xMaximum = 0.0;
  double yMinimum = 0.0;
  double xResolution = 0.0;
  double yResolution = 0.0;
  // The tile's no-data pixel in its strip layout (bands x bytes per
  // sample), empty when it has none, and as its file holds it.
  std::vector<uint8_t> noData;
  const QXKV3PixelValueRecord* noDataRecord = nullptr;

  // Its place on the mosaic's grid at full resolution.
  int64_t column = 0;
  int64_t row = 0;

  // A KV3 tile's image information and data source.
  std::unique_ptr<QXKV3ImageInfo> info;
  std::unique_ptr<QXKV3DataSource> source;
  // The tile's stage, and the decimating stage over it for levels beyond
  // its own (declared after what the stage reads, so that it goes first).
  std::unique_ptr<QXImageStage> stage;
  std::unique_ptr<QXKV3DecimatingStage> decimating;

  // The stage that serves the level: the tile's own up to its levels, the
  // decimating one beyond.
  QXImageStage* stageForLevel(int32_t level) const {
    return level > levels && decimating ? decimating.get() : stage.get();
  }
};

// The mosaic's grid as the tiles give it.
struct QXKV3MosaicGrid {
  double xOrigin = 0.0;
  double yOrigin = 0.0;
  double xMaximum = 0.0;
  double yMinimum = 0.0;
  // The tiles' common pixel size (the first tile's values, signs kept).
  double xResolution = 0.0;
  double yResolution = 0.0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t levels = 0;
};

// Places the tiles (their column and row) and answers the grid: 2010 for
// no tile; 2014 for a tile without georeferencing or with a pixel size of
// 0 or not finite, another pixel size, band count or sample type than the
// first tile's, or a grid or placement beyond the 32-bit coordinate range.
int32_t placeMosaicTiles(std::vector<QXKV3MosaicTile>& tiles, QXKV3MosaicGrid* grid);

// Equal within a relative tolerance of 1e-9.
bool samePixelSize(double a, double b);
