// The blobs of a KV3 container by their three-part lookup key {id1, id2,
// owner}: the metadata blob (1, 0, 0) and the georeferencing blob of each
// image (3, 0, image id). The store lists them; the payload reader copies
// one blob's data bytes into a memory stream; the metadata loader parses the
// metadata blob into the image's metadata, and readGeoRecordForImage reads
// an image's georeferencing.
#pragma once

#include "raster/framework/metadata/QXMetadata.h"
#include "raster/kv3/QXKV3GeoRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3ContainerBase;
class QXKV3ObjectDatabase;
class QXKV3ImageInfo;
class QXMemoryStream;
class QXStream;

struct QXKV3LookupKey {
  uint32_t id1 = 0;
  uint32_t id2 = 0;
  uint32_t owner = 0;
  bool operator==(const QXKV3LookupKey&) const = default;
};

inline constexpr QXKV3LookupKey kKV3MetadataBlob{1, 0, 0};
inline QXKV3LookupKey kv3GeoBlob(uint32_t imageId) { return QXKV3LookupKey{3, 0, imageId}; }

class QXKV3MetadataStore {
 public:
  explicit QXKV3MetadataStore(QXKV3ContainerBase& container) : container_(container) {}

  // Lists the lookup key of every blob of the container, in the database's
  // order (a key that occurs twice is listed twice).
  int32_t scan();
  // Set: every available key becomes present. Clear: each is registered.
  int32_t markAllPresent(bool flag);
  bool isPresent(const QXKV3LookupKey& key) const;
  // 2009 when the key is already present or not available.
  int32_t registerEntry(const QXKV3LookupKey& key);
  // Writes the blob's data bytes to the stream: 2009 when the key is not
  // available or not exactly one blob has it, 2002 for a short write.
  int32_t fetch(const QXKV3LookupKey& key, QXStream& destination);

  const std::vector<QXKV3LookupKey>& available() const { return available_; }

 private:
  QXKV3ContainerBase& container_;
  std::vector<QXKV3LookupKey> available_;
  std::vector<QXKV3LookupKey> present_;
  std::vector<QXKV3LookupKey> registered_;
};

class QXKV3PayloadReader {
 public:
  explicit QXKV3PayloadReader(QXKV3ContainerBase& container) : container_(container) {}
  ~QXKV3PayloadReader();
  // The store scanned, every key present.
  int32_t open();
  QXKV3MetadataStore& store() { return *store_; }

 private:
  QXKV3ContainerBase& container_;
  std::unique_ptr<QXKV3MetadataStore> store_;
};

// The blob's data bytes in a memory stream at position 0, or none (status 0)
// when the container has no such blob. noStream is answered when no memory
// stream can be made.
int32_t readKV3Payload(QXKV3ContainerBase& container, const QXKV3LookupKey& key, int32_t noStream,
                       std::unique_ptr<QXMemoryStream>& out);

// The georeferencing of an image: found says whether it has a blob; the
// record reader's status (2001, 2005) when it cannot be read.
int32_t readGeoRecordForImage(QXKV3ContainerBase& container, uint32_t imageId, bool* found,
                              QXKV3GeoRecord& record);

// The image's metadata, parsed from the metadata blob at construction. A
// missing blob leaves it empty; any failure throws 13009.
class QXKV3MetadataLoader : public QXMetadataDatabase {
 public:
  explicit QXKV3MetadataLoader(QXKV3ContainerBase& container);
};

class QXKV3MetadataHolder : public QXMetadataHolder {
 public:
  explicit QXKV3MetadataHolder(QXKV3ContainerBase& container) : QXMetadataHolder(new QXKV3MetadataLoader(container)) {}
};
