// Access to one KV3 file for the rest of the decoder: the container opens
// the file once through its object database, lists the image entries it
// holds, answers queries under its critical section (several pipelines may
// share it), and lends out windows on embedded files. It also holds the map
// from KV3 colour codes to colour spaces and the translation of container
// statuses into the reader's error codes.
//
// Every operation answers a status (0 or 2001-2015; 3001 when memory runs
// out) and throws nothing.
#pragma once

#include "raster/framework/base/QXCriticalSection.h"
#include "raster/kv3/QXKV3ObjectDatabase.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXStream;
class QXSubStream;

// One image of the container: kind 2 an image object (type 1), kind 3 an
// embedded older-format file (type 7). The id is the record's owner.
struct QXKV3Entry {
  static constexpr uint8_t kImage = 2;
  static constexpr uint8_t kEmbeddedKV2 = 3;
  uint32_t id = 0;
  uint8_t kind = 0;
  bool operator==(const QXKV3Entry&) const = default;
};

class QXKV3ContainerBase {
 public:
  QXKV3ContainerBase() = default;
  QXKV3ContainerBase(const QXKV3ContainerBase&) = delete;
  QXKV3ContainerBase& operator=(const QXKV3ContainerBase&) = delete;
  virtual ~QXKV3ContainerBase();

  virtual int32_t open() = 0;
  virtual int32_t loadFromStream() = 0;

  bool isOpen() const { return opened_; }
  const std::vector<QXKV3Entry>& entries() const { return entries_; }
  bool holdsSeveralImages() const { return entries_.size() > 1; }
  bool hasEmbeddedKV2() const;
  // 2009 when no entry has the id.
  int32_t findEntry(uint32_t id, QXKV3Entry* out) const;

  // Registers the descriptor of one of the format's object types (0, 1, 2,
  // 4, 7) once; 2010 for another code.
  int32_t registerType(uint32_t type);
  // Database queries under the lock (QXKV3ObjectDatabase::findOne, findAll).
  int32_t findObject(const QXKV3ObjectKey& key, QXKV3Object** out);
  int32_t findObjects(const QXKV3ObjectKey& key, std::vector<QXKV3Object*>& out);
  // A private copy of the database (its nodes refer to the same stream).
  int32_t createQuery(std::unique_ptr<QXKV3ObjectDatabase>& out);
  // The database's signature; the current version before a load.
  QXKV3Signature signature();

 protected:
  // Creates the critical section and the database.
  int32_t prepare();
  // Lists the image entries of the loaded database.
  void buildEntries();

  std::unique_ptr<QXKV3ObjectDatabase> database_;
  bool opened_ = false;
  std::vector<QXKV3Entry> entries_;
  QXCriticalSection lock_;
  uint32_t registeredTypes_ = 0;
};

class QXKV3Container : public QXKV3ContainerBase {
 public:
  // The stream is not owned; with keepOpen, endRead leaves it open.
  QXKV3Container(QXStream* stream, bool keepOpen);

  // Once (2010 the second time): lock, database, signature and records,
  // entries, the position after loading (2001 when it cannot be told).
  int32_t open() override;
  int32_t loadFromStream() override;

  QXStream* stream() const { return stream_; }
  bool keepOpen() const { return keepOpen_; }
  int64_t loadedPosition() const { return loadedPosition_; }

  // Opens the stream when it is not open; the open's status.
  int32_t beginRead();
  // Closes the stream unless it is kept open or already closed.
  int32_t endRead();

  // A window [start, end) on the embedded file owned by the entry `owner`
  // (a type-7 record, any ids), opened, over a duplicate of the stream that
  // the window owns (closing the window closes only that duplicate). Null
  // with status 0 when there is none; 1 without a stream, 2004 when the
  // stream gives no duplicate.
  int32_t openEmbeddedStream(uint32_t owner, std::unique_ptr<QXSubStream>& out);

 private:
  QXStream* stream_;
  bool keepOpen_;
  int64_t loadedPosition_ = 0;
};

// KV3 colour code -> colour space: 1 GRAY, 5 no bands (3000), 8 YIQ, 9 YIQK,
// 10 RGB, 11 CMYK, 12 RGBK, any other -1.
int32_t kv3ColorSpace(int32_t colorCode);
// The colour space of code 5: no bands and no conversion.
inline constexpr int32_t kKV3NoBandsColorSpace = 3000;

// Container status -> reader error code (2001 -> 13006, 2004 -> 13003, ...);
// any other status unchanged.
int32_t kv3ReaderCode(int32_t status);
// Throws QXUtilException with the translated code unless status is 0.
void throwKV3Status(int32_t status);
