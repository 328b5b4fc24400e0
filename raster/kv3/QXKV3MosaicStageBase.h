// The stage of a KV3 mosaic: its strips (16 rows of the region) are
// assembled from the strips of the tiles that overlap them.
//
// At beginRead every tile the region touches gets its part of the region as
// its scene, at the level, and begins its read; the tiles are then read strip
// by strip as the mosaic's strips move down, so a tile decodes each of its
// rows once per read. Each strip starts as the mosaic's no-data pixel (zero
// bytes when there is none); the tiles are laid on it in order, each pixel
// of a tile except those equal to the tile's no-data pixel (its own, else
// the mosaic's), so where tiles overlap the later one wins.
//
// Every strip is counted and reports progress, whether or not a tile
// touched it. Statuses of the tiles' stages pass through unchanged.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3MosaicTile.h"

#include <cstdint>
#include <vector>

class QXKV3MosaicStageBase : public QXImageStage {
 public:
  static constexpr uint32_t kStripRows = 16;

  // Over the placed tiles (not owned; their stages set) of the grid; noData
  // is the mosaic's no-data pixel in the strip layout, or empty.
  QXKV3MosaicStageBase(std::vector<QXKV3MosaicTile>& tiles, const QXKV3MosaicGrid& grid, std::vector<uint8_t> noData,
                       QXProgressDelegate* progress, QXInterruptDelegate* interrupt);
  ~QXKV3MosaicStageBase() override;

  int32_t initialise() override { return 0; }
  int32_t mapToLevel(const QXRect& rect, int32_t level, QXRect* out) override;
  // 2009 for a scene that is empty or not inside the mosaic at the level.
  int32_t setScene(const QXRect& scene, int32_t level) override;
  int32_t getScene(QXRect* scene, int32_t* level) override;
  // 2014 when the region meets a tile without a stage.
  int32_t beginRead() override;
  bool hasMoreStrips() override { return stripsRead_ < stripCount_; }
  // 2001 when a tile hands out a strip that does not fit its part or ends
  // before its part does.
  int32_t readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) override;
  // Ends every tile's read (the first failure is answered) and reports
  // progress 1.0.
  int32_t endRead() override;

  // The widest piece of the scene (at the level, mosaic coordinates) whose
  // working memory stays within `budget` bytes (at least 1): the mosaic's
  // strip, and for every tile the scene meets what its stage holds for its
  // part of such a piece (a decimating stage's row queue and its source's
  // wider read included). Every tile the scene meets reads at once.
  int64_t widestScene(const QXRect& scene, int32_t level, uint64_t budget);

  int32_t width() override { return grid_.width; }
  int32_t height() override { return grid_.height; }
  int32_t levels() override { return grid_.levels; }
  int32_t bands() override { return bands_; }
  int32_t bytesPerSample() override { return bytesPerSample_; }
  uint8_t georeferencingFlags() override { return 1; }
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
  uint8_t hasNoDataPixel() override { return noData_.empty() ? 0 : 1; }
  const QXKV3PixelValueRecord* noDataPixel() override { return nullptr; }

 protected:
  // Takes the grid, the tiles' layout and the no-data pixel again (once
  // the tiles are placed).
  void describe(const QXKV3MosaicGrid& grid, std::vector<uint8_t> noData);

  std::vector<QXKV3MosaicTile>& tiles_;
  QXKV3MosaicGrid grid_;

 private:
  // What one tile does during a read.
  struct TileRead {
    QXImageStage* stage = nullptr;  // null when the region misses the tile
    QXRect part;                    // its part of the region, mosaic coordinates
    int64_t column = 0, row = 0;    // the tile's first pixel at the level
    const uint8_t* skip = nullptr;  // its no-data pixel, or null
    const uint8_t* samples = nullptr;
    QXRect strip;                   // the tile's current strip, tile coordinates
  };

  // The tile's part of the scene at the level (mosaic coordinates; empty
  // when the scene misses it) and its first pixel there.
  static int32_t partOf(const QXKV3MosaicTile& tile, const QXRect& scene, int32_t level, QXRect* part,
                        int64_t* column, int64_t* row);
  // Working memory of a read of `columns` columns of the tile at the level.
  static uint64_t tileBytes(const QXKV3MosaicTile& tile, int32_t level, int64_t columns);
  int32_t tileRow(TileRead& t, int64_t row, const uint8_t** out);
  void endTiles();

  int32_t bands_;
  int32_t bytesPerSample_;
  int64_t pixelBytes_;
  std::vector<uint8_t> noData_;
  QXRect scene_;
  int32_t level_ = 0;
  int64_t stripCount_ = 0;
  int64_t stripsRead_ = 0;
  std::vector<TileRead> reads_;
  std::vector<uint8_t> strip_;
};
