/*
 * Builds the decoding chain of a KV3 file in the constructor: container, image information, data
 * source, stage, each opened before the next one uses it. One image and a mosaic take different
 * classes through the same steps and end in the same members. The image's properties are then
 * copied into the reader, and render stages are created over the finished chain on request. Each
 * link refers to earlier ones, which fixes the order of construction and of destruction.
 */
#include "raster/kv3/QXKV3ImageReader.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3DecoderStage.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV2EmbeddedImageFactory.h"
#include "raster/kv3/QXKV3MetadataStore.h"
#include "raster/kv3/QXKV3MosaicImageInfo.h"
#include "raster/kv3/QXKV3MosaicSource.h"
#include "raster/kv3/QXKV3MosaicStage.h"
#include "raster/kv3/QXKV3RenderStage.h"
#include "raster/kv3/QXKV3SubblockIndex.h"
#include "raster/kv3/QXKV3SubblockSource.h"

#include <cmath>
#include <cstring>
#include <new>

int32_t QXProgressAdaptor::progress(float fraction) {
  holder_.reportProgress(fraction);
  return 0;
}

int32_t QXInterruptAdaptor::check() { return holder_.isInterrupted() ? QXError::kKV3Interrupted : 0; }

namespace {

// Runs an open that answers a status; a failed allocation is 3001.
template <typename Fn>
void openOrThrow(Fn&& fn) {
  // A zero status returns normally, so the constructor goes on to its next step; a non-zero one
  // leaves as an exception.
  int32_t status = 0;
  try {
    status = fn();
  } catch (const std::bad_alloc&) {
    status = QXError::kOutOfMemory;
  }
  throwKV3Status(status);
}

}  // namespace

QXKV3ImageReader::QXKV3ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, bool keepOpen, int32_t)
    : QXImageReader(delegateHolder), stream_(stream) {
  // Without a delegate holder both adaptors stay null, and the stages are given null pointers.
  if (delegateHolder) {
    progress_ = std::make_unique<QXProgressAdaptor>(*delegateHolder);
    interrupt_ = std::make_unique<QXInterruptAdaptor>(*delegateHolder);
  }
  container_ = std::make_unique<QXKV3Container>(stream_, keepOpen);
  openOrThrow([&] { return container_->open(); });
  const auto& entries = container_->entries();
  if (entries.empty()) throwKV3Status(QXError::kKV3Absent);
  // Several images make a mosaic, whose embedded KV2 tiles come from the
  // factory in strips of 32 rows.
  const bool mosaic = container_->holdsSeveralImages();
  if (mosaic) {
    kv2Tiles_ = std::make_unique<QXKV2EmbeddedImageFactory>(true, kKV2TileStripRows);
    auto info = std::make_unique<QXKV3MosaicImageInfo>(*container_, QXKV3TileFactoryList{kv2Tiles_.get()});
    // The typed pointer is kept because info_ holds the base class, while the mosaic source needs
    // the derived one. It does not own the object.
    mosaicInfo_ = info.get();
    info_ = std::move(info);
  } else {
    info_ = std::make_unique<QXKV3SingleImageInfo>(*container_, entries.front().id);
  }
  openOrThrow([&] { return info_->open(); });
  // Every band must have its place in the colour space (when it has bands),
  // before the subblock index is built.
  const QXKV3Geometry& g = *info_->imageRecord();
  colorSpace_ = kv3ColorSpace(g.colorSpaceCode());
  // A colour space that answers 0 bands passes this check with whatever band count the image has;
  // numBands then reports 0.
  const uint8_t spaceBands = bandsForColorSpace(colorSpace_);
  if (spaceBands != 0 && spaceBands != g.bands()) throw QXUtilException(QXError::kReaderUnsupported);
  // Signed samples are later presented as UINT16, which cannot carry a negative minimum.
  if (g.sampleFormat() == QXKV3File::kSampleSInt16 && g.minValue() < 0)
    throw QXUtilException(QXError::kReaderUnsupported);
  if (mosaic) {
    auto source = std::make_unique<QXKV3MosaicSource>(*mosaicInfo_);
    // Taken before the move, since the mosaic stage needs the derived type and source_ only gives
    // the base.
    QXKV3MosaicSource& tiles = *source;
    source_ = std::move(source);
    openOrThrow([&] { return source_->open(); });
    stage_ = std::make_unique<QXKV3MosaicStage>(tiles, progress_.get(), interrupt_.get());
    openOrThrow([&] { return stage_->initialise(); });
  } else {
    source_ = std::make_unique<QXKV3SubblockSource>(*info_, kKV3MemoryAuto);
    openOrThrow([&] { return source_->open(); });
    stage_ = std::make_unique<QXKV3DecoderStage>(*source_, progress_.get(), interrupt_.get());
    openOrThrow([&] { return stage_->initialise(); });
  }
  setProperties();
  // Comes last, after the chain is open and the properties have been read.
  container_->endRead();
}

// Takes the chain down from its last link to its first, so that no link outlives what it refers
// to. The declaration order of the members gives the same sequence when the constructor throws and
// this destructor does not run.
QXKV3ImageReader::~QXKV3ImageReader() {
  metadata_.reset();
  stage_.reset();
  source_.reset();
  info_.reset();
  kv2Tiles_.reset();
  container_.reset();
}

void QXKV3ImageReader::setProperties() {
  metadata_ = std::make_unique<QXKV3MetadataHolder>(*container_);
  width_ = info_->width();
  height_ = info_->height();
  const QXKV3Geometry& g = *info_->imageRecord();
  // 15 significant bits of a non-negative range fit UINT16.
  const int32_t dataType = g.sampleFormat() == QXKV3File::kSampleUInt8 ? kQXDataUInt8 : kQXDataUInt16;
  pixelProps_ = QXPixelProps(0, colorSpace_, dataType);
  // emplace fills both optionals first, so the function has a place to write the window and level
  // into.
  windowLevelFromRange(g.minValue(), g.maxValue(), &window_.emplace(), &level_.emplace());

  georeferenced_ = false;
  xResolution_ = yResolution_ = 1.0;
  xOrigin_ = yOrigin_ = 0.0;
  const QXKV3GeoRecord* geo = info_->georeferencingRecord();
  if (geo && geo->hasTransform()) {
    xOrigin_ = geo->xOrigin;
    yOrigin_ = geo->yOrigin;
    // The signs of the resolutions are dropped here; imageInfo() still gives the stored ones.
    xResolution_ = std::fabs(geo->xResolution);
    yResolution_ = std::fabs(geo->yResolution);
    georeferenced_ = true;
  }
  // The image's own record takes precedence; this second source is consulted only when the record
  // is absent or has no transform.
  if (!georeferenced_) readGeoreference();
  readNoDataValue();
  const QXKV3PixelValueRecord* noData = info_->noDataPixel();
  // The input lookup table is read only for images whose record has no no-data pixel.
  if (!noData) {
    readInputLut();
    return;
  }
  if (noData->kind() != QXKV3File::kPixelBytes && noData->kind() != QXKV3File::kPixelWords) return;
  // At most one sample per band, each in the image's sample width.
  const uint32_t count = std::min<uint32_t>(noData->count(), g.bands());
  const bool words = noData->kind() == QXKV3File::kPixelWords;
  noDataSamples_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = words ? noData->sampleWord(i) : noData->sampleByte(i);
    // The image's type decides the stored width, not the record's kind. In an 8-bit image a word
    // is cut to its low byte, so 300 becomes 44; in a 16-bit image a byte sample of 200 takes two
    // bytes.
    if (dataType == kQXDataUInt8) {
      noDataSamples_.push_back(static_cast<uint8_t>(v));
    } else {
      uint8_t bytes[2];
      // Copied in the byte order of the host, two bytes per band.
      std::memcpy(bytes, &v, 2);
      noDataSamples_.insert(noDataSamples_.end(), bytes, bytes + 2);
    }
  }
}

// Comes from the colour space and not from the image record's band count.
int32_t QXKV3ImageReader::numBands() { return bandsForColorSpace(colorSpace_); }

int32_t QXKV3ImageReader::numLevels() { return info_->levels(); }

void QXKV3ImageReader::getVersion(uint8_t* out) {
  if (out) std::memcpy(out, container_->signature().version(), 3);
}

QXMetadataHolder* QXKV3ImageReader::metadata() { return metadata_.get(); }

bool QXKV3ImageReader::formatFlag() { return info_->imageRecord()->extraFieldPresent(); }

int32_t QXKV3ImageReader::blockSize() { return info_->imageRecord()->blockSize(); }

bool QXKV3ImageReader::hasKV2Data() { return container_->hasEmbeddedKV2(); }

// The new stage holds references to the reader's information, source and last stage and is owned
// by the caller. If its colour set-up fails, it is deleted here and the caller gets null.
QXRenderStage* QXKV3ImageReader::createRenderStage() {
  if (!stage_) return nullptr;
  auto stage = std::make_unique<QXKV3RenderStage>(*info_, *source_, *stage_);
  if (stage->setUpColour() != 0) return nullptr;
  return stage.release();
}
