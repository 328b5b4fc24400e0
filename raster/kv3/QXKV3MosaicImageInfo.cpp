/*
 * Builds the description of a mosaic in one pass. The open call lists the container's entries,
 * fills one tile per entry from its own image information or from a factory's stage, has the tiles
 * placed on a common grid and derives the mosaic's record from that grid and the first tile. The
 * order matters: placement needs the tiles' sizes and origins, and the record needs the grid.
 * Until open succeeds there is no image record.
 */
#include "raster/kv3/QXKV3MosaicImageInfo.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/kv3/QXKV2EmbeddedImageStage.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3MosaicEntryList.h"

#include <cstring>
#include <exception>

namespace {

// A pixel value record as one pixel of the strip layout: at most one sample
// per band, in the sample width, missing bands 0. Empty for a record of
// another kind.
std::vector<uint8_t> stripPixel(const QXKV3PixelValueRecord& record, int32_t bands, int32_t bytesPerSample) {
  const bool words = record.kind() == QXKV3File::kPixelWords;
  if (!words && record.kind() != QXKV3File::kPixelBytes) return {};
  // The zero fill is what gives missing bands their 0: a record of 2 samples for 3 bands of 2
  // bytes makes 6 bytes, the last 2 of them 0.
  std::vector<uint8_t> pixel(static_cast<size_t>(bands) * static_cast<size_t>(bytesPerSample), 0);
  const int32_t count = std::min<int32_t>(record.count(), bands);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t v = words ? record.sampleWord(static_cast<uint32_t>(i)) : record.sampleByte(static_cast<uint32_t>(i));
    if (bytesPerSample == 1)
      pixel[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    else
      std::memcpy(pixel.data() + static_cast<size_t>(i) * 2, &v, 2);
  }
  return pixel;
}

}  // namespace

QXKV3MosaicImageInfoBase::QXKV3MosaicImageInfoBase(QXKV3Container& container, QXKV3TileFactoryList factories)
    : container_(container), factories_(std::move(factories)) {}

QXKV3MosaicImageInfoBase::~QXKV3MosaicImageInfoBase() = default;

// The first tile answers for the whole mosaic, because open refuses tiles with another band count
// or sample type.
int32_t QXKV3MosaicImageInfoBase::bands() { return tiles_.empty() ? 0 : tiles_.front().bands; }
int32_t QXKV3MosaicImageInfoBase::bytesPerSample() { return tiles_.empty() ? 0 : tiles_.front().bytesPerSample; }
int64_t QXKV3MosaicImageInfoBase::byteSize() {
  // The 64-bit first factor keeps the whole product in 64 bits: 2 bytes by 3 bands by 40000 by
  // 40000 pixels is 9600000000, beyond 32 bits.
  return int64_t{bytesPerSample()} * bands() * grid_.height * grid_.width;
}

int32_t QXKV3MosaicImageInfoBase::openImageTile(QXKV3MosaicTile& tile) {
  auto info = std::make_unique<QXKV3SingleImageInfo>(container_, tile.id);
  if (const int32_t status = info->open()) return status;
  const QXKV3Geometry& g = *info->imageRecord();
  tile.width = info->width();
  tile.height = info->height();
  tile.levels = info->levels();
  tile.bands = info->bands();
  tile.bytesPerSample = info->bytesPerSample();
  // Any format other than unsigned bytes is handled as unsigned 16-bit data; signedness is kept
  // apart in the next field.
  tile.dataType = g.sampleFormat() == QXKV3File::kSampleUInt8 ? kQXDataUInt8 : kQXDataUInt16;
  tile.signedSamples = g.sampleFormat() == QXKV3File::kSampleSInt16;
  // The mosaic's 16-bit samples are unsigned: signed ones below 0 have no
  // place in them, in any tile (a single image of them is refused too).
  if (tile.signedSamples && g.minValue() < 0) return QXError::kKV3NotSupported;
  const QXKV3GeoRecord* geo = info->georeferencingRecord();
  tile.georeferenced = geo && geo->hasTransform();
  tile.xOrigin = info->xOrigin();
  tile.yOrigin = info->yOrigin();
  tile.xMaximum = info->xMaximum();
  tile.yMinimum = info->yMinimum();
  tile.xResolution = info->xResolution();
  tile.yResolution = info->yResolution();
  if (const QXKV3PixelValueRecord* noData = info->noDataPixel()) {
    tile.noData = stripPixel(*noData, tile.bands, tile.bytesPerSample);
    // Record and strip bytes are set together or not at all; describe tests only the record and
    // then takes both.
    if (!tile.noData.empty()) tile.noDataRecord = noData;
  }
  // The no-data record may point into the information object, and moving the unique_ptr leaves
  // that object where it is.
  tile.info = std::move(info);
  return 0;
}

int32_t QXKV3MosaicImageInfoBase::openFactoryTile(QXKV3MosaicTile& tile) {
  for (QXKV3TileFactory* factory : factories_) {
    // The first enabled factory of the tile's kind decides: its failure is answered at once and
    // later factories are not tried. Null entries in the list are allowed.
    if (!factory || !factory->enabled() || factory->tileKind() != tile.kind) continue;
    const QXKV3Entry entry{tile.id, tile.kind};
    if (const int32_t status = factory->create(container_, entry, tile.stage)) return status;
    break;
  }
  // Reached without a stage when no factory matched, or when the chosen one reported success but
  // made none.
  if (!tile.stage) return QXError::kKV3Absent;
  QXImageStage& s = *tile.stage;
  tile.width = s.width();
  tile.height = s.height();
  tile.levels = s.levels();
  tile.bands = s.bands();
  tile.bytesPerSample = s.bytesPerSample();
  // The stage is asked for no sample format here, so the sample size alone chooses the type.
  tile.dataType = tile.bytesPerSample == 1 ? kQXDataUInt8 : kQXDataUInt16;
  tile.georeferenced = (s.georeferencingFlags() & 1) != 0;
  tile.xOrigin = s.xOrigin();
  tile.yOrigin = s.yOrigin();
  tile.xMaximum = s.xMaximum();
  tile.yMinimum = s.yMinimum();
  tile.xResolution = s.xResolution();
  tile.yResolution = s.yResolution();
  if (s.hasNoDataPixel() && s.noDataPixel()) {
    tile.noData = stripPixel(*s.noDataPixel(), tile.bands, tile.bytesPerSample);
    if (!tile.noData.empty()) tile.noDataRecord = s.noDataPixel();
  }
  return 0;
}

// Needs at least one tile and a filled grid, so open calls it last.
void QXKV3MosaicImageInfoBase::describe() {
  const QXKV3MosaicTile& first = tiles_.front();
  QXKV3ImageDescription d;
  if (first.info) {
    d = first.info->imageRecord()->description();
  } else {
    // An embedded KV2 tile: its strips' layout.
    d.bands = static_cast<uint16_t>(first.bands);
    d.colorSpaceCode = first.bands == 1 ? 1 : first.bands == 4 ? 11 : 10;
    d.sampleFormat = first.bytesPerSample == 1 ? QXKV3File::kSampleUInt8 : QXKV3File::kSampleUInt16;
    int32_t bits = first.bytesPerSample * 8;
    // Samples may use fewer bits than their bytes hold: 11 bits in 2 bytes give a largest value of
    // 2047, not 65535.
    if (auto* kv2 = dynamic_cast<QXKV2EmbeddedImageStage*>(first.stage.get())) bits = kv2->bitsPerSample();
    d.minValue = 0;
    d.maxValue = static_cast<int32_t>((int64_t{1} << std::min(bits, 16)) - 1);
    d.partCount = 1;
    d.blockSize = 64;
    d.codingStyle = 1;
  }
  // From here on both kinds of first tile are treated alike: the mosaic's size and levels replace
  // those of the single image.
  d.imageId = first.id;
  d.width = static_cast<uint32_t>(grid_.width);
  d.height = static_cast<uint32_t>(grid_.height);
  // The cast loses nothing, since the grid's count is the largest of the tiles' and open has
  // refused counts above 255.
  d.levels = static_cast<uint8_t>(grid_.levels);
  record_ = std::make_unique<QXKV3Geometry>(d);

  geo_.clear();
  geo_.setTransform(grid_.xOrigin, grid_.yOrigin, grid_.xMaximum, grid_.yMinimum, grid_.xResolution,
                    grid_.yResolution);
  for (const QXKV3MosaicTile& t : tiles_) {
    if (!t.noDataRecord) continue;
    noData_ = t.noData;
    geo_.noData = *t.noDataRecord;
    // The flag is raised along with the value, so georeferencingFlags and hasNoDataPixel agree.
    geo_.flags |= 8;
    break;
  }
}

int32_t QXKV3MosaicImageInfoBase::open() {
  if (opened_) return QXError::kKV3Absent;
  // Set before any work, so an open that failed cannot be repeated on this object either.
  opened_ = true;
  try {
    QXKV3MosaicEntryList list(container_);
    if (const int32_t status = list.open()) return status;
    // Refusing an empty list here is what lets describe take the first tile unchecked.
    if (list.entries().empty()) return QXError::kKV3Absent;
    // Sized once before the loop, so the tiles do not move while they are being filled.
    tiles_.resize(list.entries().size());
    for (size_t i = 0; i < tiles_.size(); ++i) {
      QXKV3MosaicTile& tile = tiles_[i];
      tile.id = list.entries()[i].id;
      tile.kind = list.entries()[i].kind;
      const int32_t status = tile.kind == QXKV3Entry::kImage ? openImageTile(tile) : openFactoryTile(tile);
      if (status != 0) return status;
    }
    // Levels are counted in a byte.
    for (const QXKV3MosaicTile& t : tiles_)
      if (t.levels < 0 || t.levels > 255) return QXError::kKV3NotSupported;
    // Runs after every tile is open, because tiles are compared with the first one and placed by
    // their origins.
    if (const int32_t status = placeMosaicTiles(tiles_, &grid_)) return status;
    describe();
  } catch (const std::exception&) {
    return QXError::kOutOfMemory;
  }
  return 0;
}
