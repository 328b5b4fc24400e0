/*
 * Reads a region of a mosaic as strips put together from its tiles. A caller sets the scene,
 * begins the read, takes strips while there are more and ends the read; beginRead hands each tile
 * its share of the region, and readStrip fetches the tiles' rows through tileRow. Rows are asked
 * for strictly downwards, so no tile has to go back. Shares are kept in mosaic coordinates at the
 * chosen level and turned into tile coordinates by subtracting the tile's first column and row.
 * The memory estimate of widestScene rests on the same shares.
 */
#include "raster/kv3/QXKV3MosaicStageBase.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/scene/QXScene.h"
#include "raster/kv3/QXKV2EmbeddedImageStage.h"
#include "raster/kv3/QXKV3StripStage.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <exception>

namespace {

bool isEmpty(const QXRect& r) { return r.width() <= 0 || r.height() <= 0; }

// A full-resolution grid position at the level: divided by 2^level,
// rounded down, or multiplied for a magnification (far beyond any
// coordinate when that leaves the 32-bit range).
int64_t atLevel(int64_t v, int32_t level) {
  // The cap keeps the shift below the type's 64 bits, beyond which it is undefined. Position 1001
  // at level 3 becomes 125.
  if (level >= 0) return v >> std::min(level, 62);
  // Zero stays zero at any magnification, so it must be answered before the far-away value below.
  if (v == 0) return 0;
  // Widened before the sign change, as the lowest 32-bit level has no positive counterpart.
  if (-static_cast<int64_t>(level) > 31) return int64_t{1} << 40;
  return v << -level;
}

}  // namespace

QXKV3MosaicStageBase::QXKV3MosaicStageBase(std::vector<QXKV3MosaicTile>& tiles, const QXKV3MosaicGrid& grid,
                                           std::vector<uint8_t> noData, QXProgressDelegate* progress,
                                           QXInterruptDelegate* interrupt)
    : QXImageStage(kStripRows, progress, interrupt), tiles_(tiles) {
  describe(grid, std::move(noData));
}

void QXKV3MosaicStageBase::describe(const QXKV3MosaicGrid& grid, std::vector<uint8_t> noData) {
  grid_ = grid;
  bands_ = tiles_.empty() ? 0 : tiles_.front().bands;
  bytesPerSample_ = tiles_.empty() ? 0 : tiles_.front().bytesPerSample;
  pixelBytes_ = int64_t{bands_} * bytesPerSample_;
  noData_ = std::move(noData);
  // A pixel of another length is dropped, because readStrip copies exactly pixelBytes_ bytes from
  // it.
  if (static_cast<int64_t>(noData_.size()) != pixelBytes_) noData_.clear();
}

// Reads still running are ended through the tiles' stages, so the tile list must outlive this
// object.
QXKV3MosaicStageBase::~QXKV3MosaicStageBase() { endTiles(); }

int32_t QXKV3MosaicStageBase::mapToLevel(const QXRect& rect, int32_t level, QXRect* out) {
  return mapRectBetweenLevels(rect, level, QXImageDims(grid_.width, grid_.height), level, out);
}

int32_t QXKV3MosaicStageBase::setScene(const QXRect& scene, int32_t level) {
  QXRect extent;
  const int32_t status = mapToLevel(QXRect{0, 0, grid_.width - 1, grid_.height - 1}, level, &extent);
  if (status != 0) return status;
  // A scene lies inside the extent exactly when cutting it to the extent changes nothing. A
  // refused scene leaves the previous one in force.
  if (isEmpty(scene) || scene.intersect(extent) != scene) return QXError::kKV3NotFound;
  scene_ = scene;
  level_ = level;
  return 0;
}

int32_t QXKV3MosaicStageBase::getScene(QXRect* scene, int32_t* level) {
  if (scene) *scene = scene_;
  if (level) *level = level_;
  return 0;
}

// Clean-up for restarts, failures and destruction: the tiles' statuses are dropped, and cleared
// stages make a second call do nothing.
void QXKV3MosaicStageBase::endTiles() {
  for (TileRead& t : reads_) {
    if (t.stage) t.stage->endRead();
    t.stage = nullptr;
  }
}

// Shifts the tile's extent to its place on the mosaic and cuts it to the scene. A tile with
// columns 0 to 99 placed at column 250 covers 250 to 349; a scene from 300 to 399 leaves it the
// part 300 to 349.
int32_t QXKV3MosaicStageBase::partOf(const QXKV3MosaicTile& tile, const QXRect& scene, int32_t level, QXRect* part,
                                     int64_t* column, int64_t* row) {
  *part = QXRect{0, 0, -1, -1};
  QXRect extent;
  const int32_t status = mapRectBetweenLevels(QXRect{0, 0, tile.width - 1, tile.height - 1}, level,
                                              QXImageDims(tile.width, tile.height), level, &extent);
  if (status != 0) return status;
  *column = atLevel(tile.column, level);
  *row = atLevel(tile.row, level);
  // The tile's rectangle on the mosaic, met with the scene.
  const int64_t x0 = std::max<int64_t>(*column + extent.x0, scene.x0);
  const int64_t y0 = std::max<int64_t>(*row + extent.y0, scene.y0);
  const int64_t x1 = std::min<int64_t>(*column + extent.x1, scene.x1);
  const int64_t y1 = std::min<int64_t>(*row + extent.y1, scene.y1);
  // A miss is not an error: the part stays empty and the status is 0. Otherwise the part lies
  // within the scene, so its corners fit 32 bits.
  if (isEmpty(extent) || x1 < x0 || y1 < y0) return 0;
  *part =
      QXRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
  return 0;
}

uint64_t QXKV3MosaicStageBase::tileBytes(const QXKV3MosaicTile& tile, int32_t level, int64_t columns) {
  if (!tile.stage) return 0;
  QXKV3DecimatingStage::Demand d;
  d.sourceLevel = level;
  d.sourceColumns = columns;
  // A decimating stage may read its source at another level and width, so the source is charged
  // for that demand, not for the caller's columns.
  if (tile.decimating) d = tile.decimating->demandFor(level, columns);
  uint64_t own = 0;
  if (const auto* strips = dynamic_cast<const QXKV3StripStage*>(tile.stage.get()))
    own = strips->workingBytesFor(d.sourceLevel, d.sourceColumns);
  else if (const auto* kv2 = dynamic_cast<const QXKV2EmbeddedImageStage*>(tile.stage.get()))
    own = kv2->stripBytes(d.sourceColumns);
  // The sum stops at the largest value instead of wrapping round to a small one that would seem to
  // fit.
  return own > UINT64_MAX - d.ownBytes ? UINT64_MAX : own + d.ownBytes;
}

int64_t QXKV3MosaicStageBase::widestScene(const QXRect& scene, int32_t level, uint64_t budget) {
  if (isEmpty(scene)) return 1;
  // The bytes of a piece of `columns` columns anywhere in the scene: a
  // tile holds what its part of the piece needs, at most its part of the
  // whole scene.
  const auto pieceBytes = [&](int64_t columns) {
    uint64_t bytes = static_cast<uint64_t>(stripHeight()) * static_cast<uint64_t>(columns) *
                     static_cast<uint64_t>(std::max<int64_t>(pixelBytes_, 0));
    for (const QXKV3MosaicTile& tile : tiles_) {
      QXRect part;
      int64_t column = 0, row = 0;
      // A tile whose part cannot be worked out counts as nothing here; beginRead answers its
      // status.
      if (partOf(tile, scene, level, &part, &column, &row) != 0 || isEmpty(part)) continue;
      // A piece of 500 columns costs a tile with a part of 200 columns no more than 200.
      const uint64_t more = tileBytes(tile, level, std::min<int64_t>(columns, part.width()));
      bytes = more > UINT64_MAX - bytes ? UINT64_MAX : bytes + more;
    }
    return bytes;
  };
  // The bytes grow with the columns: the widest that fits by bisection.
  if (pieceBytes(scene.width()) <= budget) return scene.width();
  // The upper bound is known not to fit; the lower one starts at 1 untested, so 1 is answered even
  // when a single column exceeds the budget. With 1000 columns of which 300 fit, the first probes
  // are 500 and 250, and the bounds close in on 300.
  int64_t fits = 1, tooWide = scene.width();
  while (tooWide - fits > 1) {
    const int64_t mid = fits + (tooWide - fits) / 2;
    if (pieceBytes(mid) <= budget) {
      fits = mid;
    } else {
      tooWide = mid;
    }
  }
  return fits;
}

int32_t QXKV3MosaicStageBase::beginRead() {
  // Must precede the reset of reads_ below, which would lose the stages of a read left unfinished.
  endTiles();
  if (isEmpty(scene_) || pixelBytes_ <= 0) return QXError::kKV3NotFound;
  const int64_t stripBytes = int64_t{stripHeight()} * scene_.width() * pixelBytes_;
  if (static_cast<uint64_t>(stripBytes) > SIZE_MAX / 2) return QXError::kOutOfMemory;
  try {
    // The buffer only grows and is kept for later reads. At 6 bytes a pixel, 16 rows of 1000
    // columns need 96000 bytes.
    if (strip_.size() < static_cast<size_t>(stripBytes)) strip_.resize(static_cast<size_t>(stripBytes));
    reads_.assign(tiles_.size(), TileRead{});
  } catch (const std::exception&) {
    return QXError::kOutOfMemory;
  }
  stripsRead_ = 0;
  // Rounded up: 40 rows in strips of 16 make 3 strips, the last of 8 rows.
  stripCount_ = (scene_.height() + stripHeight() - 1) / stripHeight();

  for (size_t i = 0; i < tiles_.size(); ++i) {
    const QXKV3MosaicTile& tile = tiles_[i];
    TileRead& t = reads_[i];
    int32_t status = partOf(tile, scene_, level_, &t.part, &t.column, &t.row);
    if (status != 0) {
      endTiles();
      return status;
    }
    // The stage stays null, which is how readStrip and endRead know to pass over the tile.
    if (isEmpty(t.part)) continue;
    // A tile the region meets must have a stage.
    QXImageStage* stage = tile.stageForLevel(level_);
    if (!stage) {
      endTiles();
      return QXError::kKV3NotSupported;
    }
    const QXRect inTile{static_cast<int32_t>(t.part.x0 - t.column), static_cast<int32_t>(t.part.y0 - t.row),
                        static_cast<int32_t>(t.part.x1 - t.column), static_cast<int32_t>(t.part.y1 - t.row)};
    // The tile's own no-data pixel comes first if its length fits, then the mosaic's; null means
    // every pixel is copied. The pointer is borrowed, so neither pixel may change during the read.
    t.skip = !tile.noData.empty() && static_cast<int64_t>(tile.noData.size()) == pixelBytes_ ? tile.noData.data()
             : noData_.empty()                                                                ? nullptr
                                                                                              : noData_.data();
    status = stage->setScene(inTile, level_);
    if (status == 0) status = stage->beginRead();
    if (status != 0) {
      endTiles();
      return status;
    }
    // Recorded only once the read has begun, so that endTiles and endRead touch no stage that did
    // not start.
    t.stage = stage;
  }
  return 0;
}

// Finds one row, in tile coordinates, in the tile's current strip, reading on until a strip
// reaches it. Rows must not decrease from call to call, since earlier strips are gone.
int32_t QXKV3MosaicStageBase::tileRow(TileRead& t, int64_t row, const uint8_t** out) {
  const int64_t partBytes = t.part.width() * pixelBytes_;
  while (!t.samples || row > t.strip.y1) {
    if (!t.stage->hasMoreStrips()) return QXError::kKV3Read;
    uint8_t* samples = nullptr;
    QXRect strip;
    int64_t byteCount = 0;
    const int32_t status = t.stage->readStrip(&samples, &strip, &byteCount);
    if (status != 0) return status;
    // The strip must cover the tile's part across, carry on from the last
    // one and hold all its samples.
    const int64_t expectedFirst = t.samples ? int64_t{t.strip.y1} + 1 : t.part.y0 - t.row;
    // Dividing the byte count avoids a product that could overflow; partBytes is above 0 because
    // only tiles with a non-empty part get here.
    if (!samples || strip.x0 != t.part.x0 - t.column || strip.x1 != t.part.x1 - t.column ||
        strip.y0 != expectedFirst || strip.height() <= 0 || byteCount / partBytes < strip.height())
      return QXError::kKV3Read;
    // Borrowed from the tile's stage, which is not asked for another strip until a row below this
    // one is wanted.
    t.samples = samples;
    t.strip = strip;
  }
  *out = t.samples + (row - t.strip.y0) * partBytes;
  return 0;
}

int32_t QXKV3MosaicStageBase::readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) {
  if (stripsRead_ >= stripCount_) return QXError::kKV3NotFound;
  // For a scene starting at row 100, the third strip starts at row 132.
  const int64_t first = scene_.y0 + stripsRead_ * stripHeight();
  const QXRect out{scene_.x0, static_cast<int32_t>(first), scene_.x1,
                   static_cast<int32_t>(std::min<int64_t>(first + stripHeight() - 1, scene_.y1))};
  const int64_t rowBytes = out.width() * pixelBytes_;
  const size_t pixel = static_cast<size_t>(pixelBytes_);

  // The fill: the mosaic's no-data pixel, else zero bytes.
  uint8_t* const base = strip_.data();
  const size_t bytes = static_cast<size_t>(out.height() * rowBytes);
  if (noData_.empty()) {
    std::memset(base, 0, bytes);
  } else {
    for (size_t at = 0; at < bytes; at += pixel) std::memcpy(base + at, noData_.data(), pixel);
  }

  for (TileRead& t : reads_) {
    if (!t.stage) continue;
    // When the tile's part does not reach this strip, y0 exceeds y1 and the tile is not read.
    const int64_t y0 = std::max<int64_t>(out.y0, t.part.y0), y1 = std::min<int64_t>(out.y1, t.part.y1);
    const int64_t columns = t.part.width();
    for (int64_t y = y0; y <= y1; ++y) {
      const uint8_t* source = nullptr;
      const int32_t status = tileRow(t, y - t.row, &source);
      if (status != 0) return status;
      // With a strip starting at column 200, a part at column 300 and 6 bytes a pixel, the tile's
      // samples go 600 bytes into the row.
      uint8_t* target = base + (y - out.y0) * rowBytes + (t.part.x0 - out.x0) * pixelBytes_;
      if (!t.skip) {
        std::memcpy(target, source, static_cast<size_t>(columns) * pixel);
      } else if (pixel == 1) {
        const uint8_t skip = *t.skip;
        for (int64_t j = 0; j < columns; ++j)
          if (source[j] != skip) target[j] = source[j];
      } else {
        // A pixel is skipped only when all its bytes match: with no-data 0, 0, 0 the pixel 0, 0, 5
        // is still copied.
        for (int64_t j = 0; j < columns; ++j, source += pixel, target += pixel)
          if (std::memcmp(source, t.skip, pixel) != 0) std::memcpy(target, source, pixel);
      }
    }
  }

  ++stripsRead_;
  // The caller gets the stage's own buffer, which the next strip overwrites.
  if (samples) *samples = base;
  if (strip) *strip = out;
  if (byteCount) *byteCount = out.height() * rowBytes;
  // Reported last, so a nonzero status from the delegate comes with the outputs already set. Rows
  // 100 to 115 of a 40-row scene starting at 100 report 0.4.
  return reportProgress(static_cast<float>(static_cast<double>(int64_t{out.y1} - scene_.y0 + 1) /
                                           static_cast<double>(scene_.height())));
}

int32_t QXKV3MosaicStageBase::endRead() {
  int32_t first = 0;
  for (TileRead& t : reads_) {
    if (!t.stage) continue;
    const int32_t status = t.stage->endRead();
    // Keeps the first failure while the remaining tiles are still ended.
    if (first == 0) first = status;
    t.stage = nullptr;
  }
  const int32_t progress = reportProgress(1.0f);
  // A tile's failure outranks the status of the final progress report.
  return first != 0 ? first : progress;
}
