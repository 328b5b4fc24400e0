/*
 * Connects an image's stored subblocks to callers that ask for them by id. Opening finds the
 * image's subblock data, copies its geometry and fills the index in one pass over the records.
 * Block sources made afterwards share that index but read through their own duplicated stream.
 * Each keeps the subblocks of one position at a time, so requests for its other bands and parts
 * need no further reads.
 */
#include "raster/kv3/QXKV3SubblockSource.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXStream.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3ObjectTypes.h"
#include "raster/kv3/QXKV3SubblockIndex.h"
#include "raster/kv3/QXKV3SubblockReader.h"

#include <algorithm>
#include <cstring>
#include <new>

QXKV3SubblockSourceBase::~QXKV3SubblockSourceBase() = default;

int32_t QXKV3SubblockSourceBase::open() {
  QXKV3Container& container = info_.container();
  if (int32_t status = container.registerType(QXKV3File::kTypeSubblockData)) return status;
  const QXKV3Geometry* record = info_.imageRecord();
  if (!record) return QXError::kKV3Absent;
  QXKV3Object* object = nullptr;
  const QXKV3ObjectKey key(QXKV3File::kTypeSubblockData, QXKV3File::kAny, QXKV3File::kAny, record->imageId(),
                           QXKV3File::kAnyTag, QXKV3File::kAnyTag);
  if (int32_t status = container.findObject(key, &object)) return status;
  if (!object) return QXError::kKV3Absent;
  // The cast is unchecked and relies on the key having asked for the subblock data type.
  data_ = static_cast<const QXKV3SubblockDataObject*>(object);
  try {
    // A private copy, so that setting the order and layout below does not alter the image record's
    // own geometry.
    geometry_ = std::make_unique<QXKV3Geometry>(*record);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  geometry_->setSubblockLayout(data_->orderCode, data_->layoutCode);
  return QXError::kOk;
}

QXKV3SubblockSource::QXKV3SubblockSource(QXKV3ImageInfo& info, int32_t model)
    : QXKV3SubblockSourceBase(info), model_(model) {}

QXKV3SubblockSource::~QXKV3SubblockSource() = default;

int32_t QXKV3SubblockSource::open() {
  if (int32_t status = QXKV3SubblockSourceBase::open()) return status;
  QXStream* stream = info_.container().stream();
  if (!stream) return QXError::kKV3NoStream;
  try {
    reader_ = std::make_unique<QXKV3SubblockReader>(*geometry_, *data_, stream, true, geometry_->hasValue16(),
                                                    geometry_->extraFieldWidth());
    model_ = chooseMemoryModel(*geometry_, *data_);
    index_ = std::make_unique<QXKV3SubblockIndex>(*geometry_);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  // The kind must exist before buildIndex, which inserts into it.
  if (int32_t status = index_->create(model_)) return status;
  if (int32_t status = reader_->buildIndex(*index_)) return status;
  // The report is asked for by naming the model; AUTO's choice stays quiet.
  if (readKV3MemoryModel() == kKV3MemoryFull) index_->report();
  return QXError::kOk;
}

// out is null after every failure. The block source receives the geometry, index and data by
// reference, so this object and the container's data must outlive it.
int32_t QXKV3SubblockSource::createBlockSource(std::unique_ptr<QXKV3BlockSource>& out) {
  out.reset();
  if (!index_) return QXError::kKV3Absent;
  QXStream* stream = info_.container().stream();
  if (!stream) return QXError::kKV3NoStream;
  try {
    // A duplicate has its own position, so this source's seeks and those on the container's stream
    // do not disturb each other.
    std::unique_ptr<QXStream> own(stream->duplicate());
    if (!own) return QXError::kKV3NoStream;
    if (!own->isOpen()) {
      if (int32_t status = own->open()) return status;
    }
    out = std::make_unique<QXKV3SubblockBlockSource>(*geometry_, *index_, *data_, std::move(own));
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  return QXError::kOk;
}

QXKV3SubblockBlockSource::QXKV3SubblockBlockSource(const QXKV3Geometry& geometry, QXKV3SubblockIndex& index,
                                                   const QXKV3SubblockDataObject& data,
                                                   std::unique_ptr<QXStream> stream)
    : geometry_(geometry), index_(index), stream_(std::move(stream)) {
  // The stream parameter has already been moved from, so the reader gets its pointer from stream_,
  // which must live as long as the reader.
  reader_ = std::make_unique<QXKV3SubblockReader>(geometry_, data, stream_.get(), true, geometry_.hasValue16(),
                                                  geometry_.extraFieldWidth());
}

QXKV3SubblockBlockSource::~QXKV3SubblockBlockSource() { clearCache(); }

// The slots own their buffers, so they are cleared one by one before the list is dropped. Pointers
// handed out by fetch end here.
void QXKV3SubblockBlockSource::clearCache() {
  for (auto& entry : cache_) entry.second.clear();
  cache_.clear();
  cacheValid_ = false;
}

// The slot returned belongs to the cache and lasts until a fetch for another subband or position.
// An id outside the image's bands, parts or subbands, or one that is not stored, gives kOk with a
// null slot.
int32_t QXKV3SubblockBlockSource::fetch(const QXKV3SubblockId& id, const QXKV3SubblockSlot** slot) {
  *slot = nullptr;
  if (id.isNone() || id.band >= geometry_.bands() || id.part >= geometry_.partCount() ||
      id.subband >= geometry_.subbandCount())
    return QXError::kOk;
  // Numbers the subblocks within a position: with 3 parts, band 2, part 1 has key 7.
  const uint32_t key = static_cast<uint32_t>(id.band) * geometry_.partCount() + id.part;
  if (!cacheValid_ || cacheSubband_ != id.subband || cachePosition_ != id.position) {
    clearCache();
    try {
      bool found = false;
      QXKV3IndexHit hit;
      if (int32_t status = index_.findPosition(id.subband, id.position, *reader_, &found, &hit))
        return status;
      if (found) {
        const uint32_t parts = geometry_.partCount();
        // The hit is the position's first stored record, so the run from there takes in all of its
        // bands and parts.
        int32_t status = reader_->readRun(hit.id, hit.headerOffset, hit.dataOffset,
                                          [&](const QXKV3SubblockId& at, QXKV3SubblockSlot& s) {
                                            cache_.emplace_back(static_cast<uint32_t>(at.band) * parts + at.part, s);
                                          });
        // A run that fails midway leaves a partial list; dropping it keeps the cache invalid, so
        // the next fetch reads the position again.
        if (status) {
          clearCache();
          return status;
        }
      }
    } catch (const std::bad_alloc&) {
      clearCache();
      return QXError::kOutOfMemory;
    }
    // Also set when nothing was found, so that repeated requests for an empty position do not
    // search again.
    cacheValid_ = true;
    cacheSubband_ = id.subband;
    cachePosition_ = id.position;
  }
  // The binary search works because readRun delivers ids with part fastest, then band, which is
  // ascending key order.
  auto it = std::lower_bound(cache_.begin(), cache_.end(), key,
                             [](const std::pair<uint32_t, QXKV3SubblockSlot>& e, uint32_t k) { return e.first < k; });
  if (it != cache_.end() && it->first == key) *slot = &it->second;
  return QXError::kOk;
}

// Loads the whole position, data included, so a read of the same id straight afterwards comes from
// the cache. On an error found is false.
int32_t QXKV3SubblockBlockSource::exists(const QXKV3SubblockId& id, bool& found) {
  const QXKV3SubblockSlot* slot = nullptr;
  const int32_t status = fetch(id, &slot);
  found = slot != nullptr;
  return status;
}

// Gives the caller a buffer of its own that outlasts the cache. A subblock that is not stored
// gives kOk and a cleared slot.
int32_t QXKV3SubblockBlockSource::read(const QXKV3SubblockId& id, QXKV3SubblockSlot& out) {
  out.clear();
  const QXKV3SubblockSlot* slot = nullptr;
  if (int32_t status = fetch(id, &slot)) return status;
  if (!slot) return QXError::kOk;
  QXKV3SubblockSlot copy = *slot;
  // The copy gives up the cached buffer and the owning flag first, so that the two slots never
  // both claim the same memory. The flag returns only once a new buffer is filled.
  copy.flags &= static_cast<uint8_t>(~QXKV3SubblockSlot::kOwnsData);
  copy.data = nullptr;
  if (slot->length) {
    try {
      copy.data = new uint8_t[static_cast<size_t>(slot->length)];
    } catch (const std::bad_alloc&) {
      return QXError::kOutOfMemory;
    }
    std::memcpy(copy.data, slot->data, static_cast<size_t>(slot->length));
    copy.flags |= QXKV3SubblockSlot::kOwnsData;
  }
  out = copy;
  return QXError::kOk;
}
