/*
 * Copies a blob's bytes out of a container and turns them into image metadata or a georeferencing
 * record. readKV3Payload drives the path: open scans the keys and marks them present, isPresent
 * decides whether there is a blob, and fetch writes it to a memory stream. Its two users report
 * trouble differently: readGeoRecordForImage returns a status, while QXKV3MetadataLoader throws.
 */
#include "raster/kv3/QXKV3MetadataStore.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/metadata/QXTagTable.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ObjectTypes.h"

#include <algorithm>
#include <new>

namespace {

bool contains(const std::vector<QXKV3LookupKey>& keys, const QXKV3LookupKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

int32_t QXKV3MetadataStore::scan() {
  // Emptied before the search, so that a failed one leaves no key available.
  available_.clear();
  present_.clear();
  std::vector<QXKV3Object*> blobs;
  if (int32_t status = container_.findObjects(QXKV3ObjectKey::anyOf(QXKV3File::kTypeBlob), blobs)) return status;
  for (QXKV3Object* blob : blobs) available_.push_back({blob->key().id1, blob->key().id2, blob->key().owner});
  return QXError::kOk;
}

// With either flag every available key ends up present; false also records the newly added ones in
// registered_. A key listed twice is added once: its second registerEntry call answers
// kKV3NotFound, which is ignored here.
int32_t QXKV3MetadataStore::markAllPresent(bool flag) {
  for (const QXKV3LookupKey& key : available_) {
    if (flag) {
      if (!contains(present_, key)) present_.push_back(key);
    } else {
      registerEntry(key);
    }
  }
  return QXError::kOk;
}

bool QXKV3MetadataStore::isPresent(const QXKV3LookupKey& key) const { return contains(present_, key); }

int32_t QXKV3MetadataStore::registerEntry(const QXKV3LookupKey& key) {
  if (isPresent(key) || !contains(available_, key)) return QXError::kKV3NotFound;
  registered_.push_back(key);
  present_.push_back(key);
  return QXError::kOk;
}

int32_t QXKV3MetadataStore::fetch(const QXKV3LookupKey& key, QXStream& destination) {
  // Only keys listed by scan can be fetched, so scan has to run first.
  if (!contains(available_, key)) return QXError::kKV3NotFound;
  QXKV3Object* object = nullptr;
  const QXKV3ObjectKey query(QXKV3File::kTypeBlob, key.id1, key.id2, key.owner, 0, 0);
  if (int32_t status = container_.findObject(query, &object)) return status;
  if (!object) return QXError::kKV3NotFound;
  const std::vector<uint8_t>& bytes = static_cast<QXKV3BlobObject*>(object)->bytes;
  // An empty blob counts as success, with nothing written to the destination.
  if (bytes.empty()) return QXError::kOk;
  return destination.write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size() ? QXError::kOk
                                                                                               : QXError::kKV3Write;
}

QXKV3PayloadReader::~QXKV3PayloadReader() = default;

// Must run before store(), which dereferences store_ and would find it null.
int32_t QXKV3PayloadReader::open() {
  // The store asks the container itself, under its lock; a private copy of
  // the database would only cost memory in proportion to the records.
  store_ = std::make_unique<QXKV3MetadataStore>(container_);
  if (int32_t status = store_->scan()) return status;
  return store_->markAllPresent(true);
}

int32_t readKV3Payload(QXKV3ContainerBase& container, const QXKV3LookupKey& key, int32_t noStream,
                       std::unique_ptr<QXMemoryStream>& out) {
  out.reset();
  try {
    QXKV3PayloadReader reader(container);
    if (int32_t status = reader.open()) return status;
    // kOk with out still null tells the caller that there is no such blob; a blob without bytes
    // gives an empty stream instead.
    if (!reader.store().isPresent(key)) return QXError::kOk;
    std::unique_ptr<QXMemoryStream> stream(createMemoryStream());
    if (!stream) return noStream;
    if (int32_t status = reader.store().fetch(key, *stream)) return status;
    // fetch has written to the stream, so it is rewound for the reader to begin at the first byte.
    if (int32_t status = stream->seek(0, QXStream::kFromStart)) return status;
    // Handed over only after every step has worked, so a failure leaves out null.
    out = std::move(stream);
    return QXError::kOk;
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
}

int32_t readGeoRecordForImage(QXKV3ContainerBase& container, uint32_t imageId, bool* found,
                              QXKV3GeoRecord& record) {
  *found = false;
  std::unique_ptr<QXMemoryStream> stream;
  if (int32_t status = readKV3Payload(container, kv3GeoBlob(imageId), QXError::kKV3NoStream, stream))
    return status;
  if (!stream) return QXError::kOk;
  *found = true;
  // found is already true here, so a failure from now on means that the blob exists but could not
  // be read.
  try {
    return record.read(*stream);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
}

QXKV3MetadataLoader::QXKV3MetadataLoader(QXKV3ContainerBase& container) {
  QXTagTable table;
  std::unique_ptr<QXMemoryStream> stream;
  // Any non-zero status becomes kKV3Metadata, so the kStreamFailure passed here never reaches the
  // caller.
  if (readKV3Payload(container, kKV3MetadataBlob, QXError::kStreamFailure, stream))
    throw QXUtilException(QXError::kKV3Metadata);
  if (!stream) return;
  // Only a negative result counts as failure; other values go on to the import.
  if (table.readMetadataBlock(stream.get()) < 0) throw QXUtilException(QXError::kKV3Metadata);
  try {
    importTagTable(table);
  } catch (const QXUtilException&) {
    throw QXUtilException(QXError::kKV3Metadata);
  }
  if (stream->close() != 0) throw QXUtilException(QXError::kKV3Metadata);
}
