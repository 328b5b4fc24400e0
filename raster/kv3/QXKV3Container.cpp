/*
 * Loads a stream of typed objects into a database in memory and answers lookups on it. open() runs
 * prepare(), which sets up the lock and an empty database, then loadFromStream(), and finally
 * buildEntries(), which derives the list of images and embedded streams from the top-level
 * objects. Lookups in the database answer kKV3Absent until it exists; they run under the lock and
 * report a failed allocation as a status. The functions at the end translate stored colour codes
 * and this layer's statuses for the reader above, where throwKV3Status() turns a status into an
 * exception.
 */
#include "raster/kv3/QXKV3Container.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXStream.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/kv3/QXKV3ImageObject.h"
#include "raster/kv3/QXKV3ObjectTypes.h"

#include <new>

namespace {

// Runs fn; a failed allocation inside answers 3001, so that no exception
// leaves the container layer.
template <typename Fn>
int32_t noThrow(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
}

// Runs fn inside the critical section.
template <typename Fn>
int32_t locked(QXCriticalSection& lock, Fn&& fn) {
  if (int32_t status = lock.enter()) return status;
  // The guard inside turns a failed allocation into a status, so that leave() is still reached.
  const int32_t status = noThrow(fn);
  lock.leave();
  return status;
}

// Answers null for a type without a descriptor here, which registerType() reports as kKV3Absent.
std::unique_ptr<QXKV3ObjectDescriptor> builtinDescriptor(uint32_t type) {
  switch (type) {
    case QXKV3File::kTypeRaw: return std::make_unique<QXKV3RawDescriptor>();
    case QXKV3File::kTypeImageInfo: return std::make_unique<QXKV3ImageObjectDescriptor>();
    case QXKV3File::kTypeBlob: return std::make_unique<QXKV3BlobDescriptor>();
    case QXKV3File::kTypeSubblockData: return std::make_unique<QXKV3SubblockDataDescriptor>();
    case QXKV3File::kTypeEmbeddedStream: return std::make_unique<QXKV3StreamDescriptor>();
    default: return nullptr;
  }
}

}  // namespace

QXKV3ContainerBase::~QXKV3ContainerBase() = default;

bool QXKV3ContainerBase::hasEmbeddedKV2() const {
  for (const QXKV3Entry& e : entries_)
    if (e.kind == QXKV3Entry::kEmbeddedKV2) return true;
  return false;
}

// Linear search that stops at the first match. out may be null when just the presence of the id
// matters, as in buildEntries().
int32_t QXKV3ContainerBase::findEntry(uint32_t id, QXKV3Entry* out) const {
  for (const QXKV3Entry& e : entries_) {
    if (e.id == id) {
      if (out) *out = e;
      return QXError::kOk;
    }
  }
  return QXError::kKV3NotFound;
}

int32_t QXKV3ContainerBase::registerType(uint32_t type) {
  if (!database_) return QXError::kKV3Absent;
  return locked(lock_, [&] {
    // The type is used as a bit number in a 32-bit mask, where a shift by 32 or more would be
    // undefined.
    if (type >= 32) return QXError::kKV3Absent;
    // Registering a type again is a success that changes nothing, so callers need not keep track.
    if (registeredTypes_ & (1u << type)) return QXError::kOk;
    auto descriptor = builtinDescriptor(type);
    if (!descriptor) return QXError::kKV3Absent;
    database_->registerType(std::move(descriptor));
    // Marked after the registration, so that an allocation failing before this leaves the type
    // open for another try.
    registeredTypes_ |= 1u << type;
    return QXError::kOk;
  });
}

int32_t QXKV3ContainerBase::findObject(const QXKV3ObjectKey& key, QXKV3Object** out) {
  *out = nullptr;
  if (!database_) return QXError::kKV3Absent;
  return locked(lock_, [&] { return database_->findOne(key, nullptr, out); });
}

int32_t QXKV3ContainerBase::findObjects(const QXKV3ObjectKey& key, std::vector<QXKV3Object*>& out) {
  if (!database_) return QXError::kKV3Absent;
  return locked(lock_, [&] { return database_->findAll(key, nullptr, out); });
}

int32_t QXKV3ContainerBase::createQuery(std::unique_ptr<QXKV3ObjectDatabase>& out) {
  out.reset();
  if (!database_) return QXError::kKV3Absent;
  return locked(lock_, [&] {
    auto copy = std::make_unique<QXKV3ObjectDatabase>();
    copy->registerBuiltinTypes();
    if (int32_t status = copy->copyFrom(*database_)) return status;
    // Handed over once the copy is complete; after a failure out stays null and the partial copy
    // is freed.
    out = std::move(copy);
    return QXError::kOk;
  });
}

// Has no status to report: without a database, or if the lock cannot be entered, the caller gets a
// default-constructed signature.
QXKV3Signature QXKV3ContainerBase::signature() {
  QXKV3Signature s;
  if (database_ && lock_.enter() == 0) {
    s = database_->signature();
    lock_.leave();
  }
  return s;
}

int32_t QXKV3ContainerBase::prepare() {
  if (int32_t status = lock_.init()) return status;
  return noThrow([&] {
    database_ = std::make_unique<QXKV3ObjectDatabase>();
    database_->registerBuiltinTypes();
    // The mask starts with blob and raw. Other types, such as the embedded stream, are registered
    // when registerType() is asked for them.
    registeredTypes_ = (1u << QXKV3File::kTypeBlob) | (1u << QXKV3File::kTypeRaw);
    return QXError::kOk;
  });
}

void QXKV3ContainerBase::buildEntries() {
  entries_.clear();
  for (const auto& node : database_->topLevel()) {
    const QXKV3ObjectKey& key = node->key();
    uint8_t kind = 0;
    if (key.type == QXKV3File::kTypeImageInfo) kind = QXKV3Entry::kImage;
    else if (key.type == QXKV3File::kTypeEmbeddedStream) kind = QXKV3Entry::kEmbeddedKV2;
    else continue;
    // One entry per owner, and the first top-level object decides its kind: an image of owner 7, a
    // stream of owner 7 and a stream of owner 9 give an image entry 7 and an embedded entry 9.
    if (findEntry(key.owner, nullptr) == QXError::kOk) continue;
    entries_.push_back(QXKV3Entry{key.owner, kind});
  }
}

QXKV3Container::QXKV3Container(QXStream* stream, bool keepOpen) : stream_(stream), keepOpen_(keepOpen) {}

int32_t QXKV3Container::open() {
  // A container is opened once. A failed prepare() drops the database, so open() may be tried
  // again; after a failed load the database remains and a further call is refused here.
  if (opened_ || database_) return QXError::kKV3Absent;
  if (int32_t status = prepare()) {
    database_.reset();
    return status;
  }
  if (int32_t status = loadFromStream()) return status;
  if (int32_t status = noThrow([&] {
        buildEntries();
        return QXError::kOk;
      }))
    return status;
  loadedPosition_ = stream_->tell();
  if (loadedPosition_ < 0) return QXError::kKV3Read;
  opened_ = true;
  return QXError::kOk;
}

int32_t QXKV3Container::loadFromStream() {
  if (!stream_) return QXError::kKV3NoStream;
  if (!database_) return QXError::kKV3Absent;
  return locked(lock_, [&] {
    if (!stream_->isOpen()) {
      if (int32_t status = stream_->open()) return status;
    }
    // The stream may have been open already and stand anywhere, while loading starts at its first
    // byte.
    if (int32_t status = stream_->seek(0, QXStream::kFromStart)) return status;
    QXBigEndianIO io(stream_);
    return database_->load(io);
  });
}

int32_t QXKV3Container::beginRead() {
  if (!stream_) return QXError::kKV3NoStream;
  return stream_->isOpen() ? QXError::kOk : stream_->open();
}

int32_t QXKV3Container::endRead() {
  // Calls of beginRead() are not counted: a single endRead() closes the stream unless keepOpen_ is
  // set. Having nothing to close is a success.
  if (!stream_ || keepOpen_ || !stream_->isOpen()) return QXError::kOk;
  return stream_->close();
}

int32_t QXKV3Container::openEmbeddedStream(uint32_t owner, std::unique_ptr<QXSubStream>& out) {
  out.reset();
  if (int32_t status = registerType(QXKV3File::kTypeEmbeddedStream)) return status;
  QXKV3Object* object = nullptr;
  // Type and owner select the object; the other fields match anything.
  const QXKV3ObjectKey key(QXKV3File::kTypeEmbeddedStream, QXKV3File::kAny, QXKV3File::kAny, owner,
                           QXKV3File::kAnyTag, QXKV3File::kAnyTag);
  if (int32_t status = findObject(key, &object)) return status;
  // An owner without an embedded stream is not an error: the answer is kOk with out null, so
  // callers must test the pointer as well as the status.
  if (!object) return QXError::kOk;
  if (!stream_) return QXError::kStreamFailure;
  auto* embedded = static_cast<QXKV3StreamObject*>(object);
  return noThrow([&] {
    // The window reads a duplicate of the file's stream, owned by the window:
    // its reader moves and closes it as it likes without touching the stream
    // under the container and the other tiles.
    std::unique_ptr<QXStream> own(stream_->duplicate());
    if (!own) return QXError::kKV3NoStream;
    auto window = std::make_unique<QXSubStream>();
    if (int32_t status = window->initialize(own.get(), embedded->start, embedded->end, true)) return status;
    // The window owns the duplicate from here on; if own kept it too, it would be deleted twice.
    // Until initialize() has succeeded, own frees it on the way out.
    own.release();
    if (int32_t status = window->open()) return status;
    out = std::move(window);
    return QXError::kOk;
  });
}

// A code outside the table is not refused but becomes kQXColorAny.
int32_t kv3ColorSpace(int32_t colorCode) {
  switch (colorCode) {
    case 1: return kQXColorGray;
    case 5: return kKV3NoBandsColorSpace;
    case 8: return kQXColorYIQ;
    case 9: return kQXColorYIQK;
    case 10: return kQXColorRGB;
    case 11: return kQXColorCMYK;
    case 12: return kQXColorRGBK;
    default: return kQXColorAny;
  }
}

// Two statuses share kKV3ReaderUnsupported, so the mapping cannot be reversed. Statuses not
// listed, such as kOutOfMemory, pass through unchanged.
int32_t kv3ReaderCode(int32_t status) {
  using namespace QXError;
  switch (status) {
    case kKV3Read: return kReaderHeaderShort;
    case kKV3Write: return kKV3ReaderWrite;
    case kKV3Status2003: return kKV3Reader13008;
    case kKV3NoStream: return kReaderStreamPosition;
    case kKV3Range: return kKV3ReaderRange;
    case kKV3Format: return kKV3ReaderFormat;
    case kKV3Interrupted: return kKV3ReaderInterrupted;
    case kKV3NotFound: return kKV3ReaderNotFound;
    case kKV3Absent: return kKV3ReaderAbsent;
    case kKV3Status2011: return kKV3Reader13014;
    case kKV3Status2012: return kKV3Reader13015;
    case kKV3Status2013: return kKV3Reader13016;
    case kKV3NotSupported:
    case kKV3BadKind: return kKV3ReaderUnsupported;
    default: return status;
  }
}

// Does nothing for status 0, so the result of a call can be passed in directly.
void throwKV3Status(int32_t status) {
  if (status) throw QXUtilException(kv3ReaderCode(status));
}
