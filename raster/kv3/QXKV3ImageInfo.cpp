/*
 * Collects what later stages ask about one image: open finds its record in the container, takes a
 * copy of the geometry and reads the georeferencing. The getters answer from these members without
 * going back to the container, so open must succeed before their values mean anything.
 */
#include "raster/kv3/QXKV3ImageInfo.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ImageObject.h"
#include "raster/kv3/QXKV3MetadataStore.h"

#include <new>

QXKV3SingleImageInfoBase::QXKV3SingleImageInfoBase(QXKV3Container& container, uint32_t imageId)
    : container_(container), imageId_(imageId) {}

QXKV3SingleImageInfoBase::~QXKV3SingleImageInfoBase() = default;

int32_t QXKV3SingleImageInfoBase::open() {
  if (opened_) return QXError::kKV3Absent;
  // Set before any work, so an open that failed cannot be repeated on the same instance.
  opened_ = true;
  if (int32_t status = container_.registerType(QXKV3File::kTypeEmbeddedStream)) return status;
  if (int32_t status = container_.registerType(QXKV3File::kTypeImageInfo)) return status;
  QXKV3Object* object = nullptr;
  // Only the type and the owner select the object; the wildcards match whatever the other key
  // fields hold.
  const QXKV3ObjectKey key(QXKV3File::kTypeImageInfo, QXKV3File::kAny, QXKV3File::kAny, imageId_,
                           QXKV3File::kAnyTag, QXKV3File::kAnyTag);
  if (int32_t status = container_.findObject(key, &object)) return status;
  if (!object) return QXError::kKV3Absent;
  object_ = static_cast<QXKV3ImageObject*>(object);
  if (!object_->geometry()) return QXError::kKV3Absent;
  try {
    // A copy of its own, so a later setGeometry on the object does not alter what the getters
    // report.
    record_ = std::make_unique<QXKV3Geometry>(*object_->geometry());
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  // With a crop byte the rectangle's level is not defined: it would be
  // reported at full resolution and decoded at level + crop byte.
  if (record_->cropped() && record_->cropLevels() != 0) return QXError::kKV3NotSupported;
  if (int32_t status = readGeoRecordForImage(container_, imageId_, &hasGeo_, geo_)) return status;
  const QXRect& extent = record_->extent();
  // A crop rectangle replaces the image size here, while the record's own width and height stay
  // those of the whole image.
  width_ = static_cast<int32_t>(record_->cropped() ? extent.width() : record_->width());
  height_ = static_cast<int32_t>(record_->cropped() ? extent.height() : record_->height());
  return QXError::kOk;
}

int32_t QXKV3SingleImageInfoBase::levels() {
  if (!record_) return 0;
  return record_->levels() - (record_->cropped() ? record_->cropLevels() : 0);
}

int32_t QXKV3SingleImageInfoBase::bands() { return record_ ? record_->bands() : 0; }

int32_t QXKV3SingleImageInfoBase::bytesPerSample() {
  return record_ ? sampleTypeBytes(record_->sampleFormat()) : 0;
}

int64_t QXKV3SingleImageInfoBase::byteSize() {
  // The cast on the first factor keeps the whole product in 64 bits: 40000 x 40000 samples in 3
  // bands of 2 bytes are 9,600,000,000 bytes.
  return static_cast<int64_t>(bytesPerSample()) * bands() * height_ * static_cast<int64_t>(width_);
}
