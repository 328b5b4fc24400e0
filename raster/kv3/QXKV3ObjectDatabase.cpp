/*
 * Loads, queries, copies and writes a tree of keyed records. A scan reads each header, puts a
 * stream proxy over the payload and skips it; the first query that wants the object makes the node
 * load it and swap in a proxy that owns it. Saving goes through the same proxies, so unread
 * payloads are copied as bytes while loaded objects pass through their type's writer. Types must
 * be registered before objects can be loaded, and the source stream must stay alive while stream
 * proxies use it, since they hold a bare pointer.
 */
#include "raster/kv3/QXKV3ObjectDatabase.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXStream.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/kv3/QXKV3ObjectTypes.h"

namespace {

// Tell, seek to the end, tell, seek back: the end of the stream.
int32_t streamEnd(QXStream& stream, int64_t* end) {
  const int64_t here = stream.tell();
  if (here < 0) return stream.lastError() ? stream.lastError() : QXError::kKV3Read;
  if (int32_t status = stream.seek(0, QXStream::kFromEnd)) return status;
  *end = stream.tell();
  // The position goes back before the measured end is checked, so a failed tell does not leave the
  // stream at its end.
  if (int32_t status = stream.seek(here, QXStream::kFromStart)) return status;
  if (*end < 0) return stream.lastError() ? stream.lastError() : QXError::kKV3Read;
  return QXError::kOk;
}

// A negative tell answers the stream's last error, never success.
int32_t tellFailure(QXStream& stream) { return stream.lastError() ? stream.lastError() : QXError::kKV3Read; }

constexpr int64_t kMaxCopyToEnd = 2147483647;

}  // namespace

int32_t resolvePayloadLength(QXBigEndianIO& io, uint64_t length, uint64_t* resolved) {
  if (length != QXKV3File::kToEnd) {
    *resolved = length;
    return QXError::kOk;
  }
  QXStream& stream = *io.stream();
  const int64_t here = stream.tell();
  int64_t end = 0;
  // A position past the end would make the unsigned difference below wrap to a huge length, so it
  // counts as a read error. Position 40 in a stream of 100 bytes resolves to 60.
  if (here < 0 || streamEnd(stream, &end) != 0 || end < here) return QXError::kKV3Read;
  *resolved = static_cast<uint64_t>(end - here);
  return QXError::kOk;
}

// ---- Registry -----------------------------------------------------------

const QXKV3ObjectDescriptor* QXKV3TypeRegistry::find(const QXKV3ObjectKey& key) const {
  for (const auto& d : descriptors_)
    if (d->matches(key)) return d.get();
  return nullptr;
}

// ---- Proxies ------------------------------------------------------------

QXKV3ObjectProxy* DBObjectProxyImpStream::clone(QXKV3RecordNode& node) const {
  // The copy covers the same bytes of the same stream; only the node differs, so a later load goes
  // through the new node's database.
  return new DBObjectProxyImpStream(node, stream_, offset_, length_);
}

// On success the caller becomes the owner of the object, unlike the object proxy's load, which
// keeps it. On failure the unique pointers free what was created and the output stays null.
int32_t DBObjectProxyImpStream::load(QXKV3Object** out) {
  *out = nullptr;
  QXKV3ObjectDatabase& database = node_.database();
  std::unique_ptr<QXKV3Object> object(database.createObject(node_.key()));
  if (!object) return QXError::kKV3Absent;
  std::unique_ptr<QXKV3ObjectReader> reader(database.createReader(*object));
  if (!reader) return QXError::kKV3Absent;
  const int64_t kept = stream_->tell();
  if (kept < 0) return QXError::kKV3NoStream;
  if (int32_t status = stream_->seek(offset_, QXStream::kFromStart)) return status;
  QXBigEndianIO io(stream_);
  int32_t status = reader->read(io, length_);
  if (status == 0 && object->hasChildren()) {
    int64_t position = stream_->tell();
    if (position < 0) {
      status = QXError::kKV3Read;
    } else {
      uint64_t length = 0;
      status = resolvePayloadLength(io, length_, &length);
      // What the reader left of the payload holds the child records: a payload at 100 of length 50
      // with the reader stopping at 120 leaves 30 bytes to scan. A reader that went past the
      // length is an error, as the subtraction would wrap.
      const uint64_t consumed = static_cast<uint64_t>(position - offset_);
      if (status == 0)
        status = consumed <= length ? database.scanRecords(database, &node_, io, length - consumed)
                                    : QXError::kKV3Read;
    }
  }
  // The position is restored even when reading failed, and the reading error takes precedence over
  // one from this seek.
  const int32_t back = stream_->seek(kept, QXStream::kFromStart);
  if (status) return status;
  if (back) return back;
  *out = object.release();
  return QXError::kOk;
}

int32_t DBObjectProxyImpStream::writePayload(QXBigEndianIO& io) {
  const int64_t kept = stream_->tell();
  if (kept < 0) return QXError::kKV3NoStream;
  if (int32_t status = stream_->seek(offset_, QXStream::kFromStart)) return status;
  int64_t count = 0;
  int32_t status = 0;
  if (length_ == QXKV3File::kToEnd) {
    int64_t end = 0;
    // streamEnd puts the position back at offset_, so the copy below still starts at the payload.
    status = streamEnd(*stream_, &end);
    count = end - offset_ < kMaxCopyToEnd ? end - offset_ : kMaxCopyToEnd;
  } else {
    count = static_cast<int64_t>(length_);
  }
  if (status == 0 && count > 0) status = copyStreamBytes(*io.stream(), *stream_, count);
  const int32_t back = stream_->seek(kept, QXStream::kFromStart);
  return status ? status : back;
}

QXKV3ObjectProxy* DBObjectProxyImpObject::clone(QXKV3RecordNode& node) const {
  // Each object proxy deletes the object it holds, so the new one needs an object of its own.
  return new DBObjectProxyImpObject(node, object_->clone());
}

int32_t DBObjectProxyImpObject::writePayload(QXBigEndianIO& io) {
  std::unique_ptr<QXKV3ObjectWriter> writer(node_.database().createWriter(*object_));
  if (!writer) return QXError::kKV3Absent;
  if (int32_t status = writer->write(io)) return status;
  // The children are written as part of this payload, before writeRecord measures its end, so the
  // parent's length covers them.
  if (object_->hasChildren()) {
    for (QXKV3ObjectNode* child : node_.children())
      if (int32_t status = node_.database().writeRecord(*static_cast<QXKV3RecordNode*>(child), io)) return status;
  }
  return QXError::kOk;
}

// ---- Record nodes -------------------------------------------------------

QXKV3RecordNode::QXKV3RecordNode(QXKV3ObjectDatabase& database, const QXKV3ObjectKey& key)
    : database_(database) {
  // A clone: the extra value is dropped, the header position kept.
  std::unique_ptr<QXKV3ObjectKey> clone(key.clone());
  key_ = *clone;
}

bool QXKV3RecordNode::matches(const QXKV3RecordNode& other) const {
  QXKV3Object* a = proxy_ ? proxy_->object() : nullptr;
  QXKV3Object* b = other.proxy_ ? other.proxy_->object() : nullptr;
  return a && b && a->matches(*b);
}

int32_t QXKV3RecordNode::getObject(QXKV3Object** out, bool loadChildren) {
  *out = nullptr;
  if (!proxy_) return QXError::kKV3Absent;
  QXKV3Object* object = proxy_->object();
  if (!object) {
    if (int32_t status = proxy_->load(&object)) return status;
    // The new proxy takes ownership of the object and the stream proxy is destroyed, so later
    // calls answer the same object without touching the stream.
    proxy_ = std::make_unique<DBObjectProxyImpObject>(*this, object);
  }
  // The empty test keeps a repeated call from linking the same child objects twice.
  if (loadChildren && object->children().empty()) {
    for (QXKV3ObjectNode* child : children()) {
      QXKV3Object* childObject = nullptr;
      if (int32_t status = static_cast<QXKV3RecordNode*>(child)->getObject(&childObject, true)) return status;
      object->addChild(childObject);
    }
    // The child objects stay owned by their own nodes.
    object->setOwnsChildren(false);
  }
  *out = object;
  return QXError::kOk;
}

// ---- Tree ---------------------------------------------------------------

bool QXKV3ObjectTree::equals(const QXKV3ObjectTree& other) const {
  // Order counts, and a node whose object is still unread matches nothing, so the top-level
  // objects of both trees must be loaded before comparing.
  if (topLevel_.size() != other.topLevel_.size()) return false;
  for (size_t i = 0; i < topLevel_.size(); ++i)
    if (!topLevel_[i]->matches(*other.topLevel_[i])) return false;
  return true;
}

int32_t QXKV3ObjectTree::load(QXBigEndianIO& io) {
  // Nodes need a reference to their database, so this cast holds only while the tree is in fact
  // the base of a QXKV3ObjectDatabase.
  return scanRecords(static_cast<QXKV3ObjectDatabase&>(*this), nullptr, io, QXKV3File::kToEnd);
}

int32_t QXKV3ObjectTree::save(QXBigEndianIO& io) {
  for (auto& node : topLevel_)
    if (int32_t status = writeRecord(*node, io)) return status;
  return QXError::kOk;
}

// Takes ownership of the object through the node's proxy, so the caller must not delete it. The
// node's key is copied from the object's.
QXKV3RecordNode& QXKV3ObjectTree::addObject(QXKV3ObjectDatabase& database, QXKV3Object* object) {
  auto node = std::make_unique<QXKV3RecordNode>(database, object->key());
  node->setProxy(new DBObjectProxyImpObject(*node, object));
  topLevel_.push_back(std::move(node));
  return *topLevel_.back();
}

// Nodes added before a failing record stay in the tree, so an error can leave a partial result.
int32_t QXKV3ObjectTree::scanRecords(QXKV3ObjectDatabase& database, QXKV3RecordNode* parent, QXBigEndianIO& io,
                                     uint64_t remaining) {
  QXStream& stream = *io.stream();
  const bool toEnd = remaining == QXKV3File::kToEnd;
  // Every payload must end inside the stream: its end is measured once, and
  // positions only move forward, so the scan always ends.
  int64_t end = 0;
  if (int32_t status = streamEnd(stream, &end)) return status;
  for (;;) {
    const int64_t start = stream.tell();
    if (start < 0) return tellFailure(stream);
    // A scan to the end stops at the measured end, while a bounded one stops only when its
    // allowance is used up exactly.
    if (toEnd ? start >= end : remaining == 0) return QXError::kOk;
    std::unique_ptr<QXKV3ObjectKey> key(createKey());
    uint64_t length = 0;
    if (int32_t status = key->readHeader(io, &length)) return status;
    const int64_t payload = stream.tell();
    if (payload < 0) return tellFailure(stream);
    const uint64_t left = static_cast<uint64_t>(end - payload);
    // Comparing with the bytes left, instead of adding the length to the position, cannot overflow
    // on a huge length. With the payload at 40 and the end at 100, a length of 61 is refused.
    if (length != QXKV3File::kToEnd && length > left) return QXError::kKV3Read;
    auto node = std::make_unique<QXKV3RecordNode>(database, *key);
    node->setProxy(new DBObjectProxyImpStream(*node, &stream, payload, length));
    if (parent) {
      // A parent node deletes its children by default, so ownership passes to it here; a top-level
      // node is owned by topLevel_ instead.
      parent->addChild(node.release());
    } else {
      topLevel_.push_back(std::move(node));
    }
    const int64_t next = length == QXKV3File::kToEnd ? end : payload + static_cast<int64_t>(length);
    // The payload is skipped unread, which brings the stream to the next header.
    if (int32_t status = stream.seek(next, QXStream::kFromStart)) return status;
    if (length == QXKV3File::kToEnd) return QXError::kOk;
    if (!toEnd) {
      // Header and payload both count against the allowance: a record from 20 to 50 uses 30 bytes,
      // so an allowance of 25 is an error.
      const uint64_t consumed = static_cast<uint64_t>(next - start);
      if (consumed > remaining) return QXError::kKV3Read;
      remaining -= consumed;
    }
  }
}

// The payload's length is known only once it is written, so the header goes out first and its
// length is patched afterwards. A payload from 40 to 100 is patched to 60.
int32_t QXKV3ObjectTree::writeRecord(QXKV3RecordNode& node, QXBigEndianIO& io) {
  int64_t start = 0, lengthPosition = 0, payload = 0, end = 0;
  if (!io.position(&start)) return QXError::kKV3Write;
  QXKV3ObjectKey key(node.key());
  if (int32_t status = key.writeHeader(io, &lengthPosition)) return status;
  if (!io.position(&payload)) return QXError::kKV3Write;
  if (int32_t status = node.proxy()->writePayload(io)) return status;
  if (!io.position(&end)) return QXError::kKV3Write;
  return key.patchLength(io, lengthPosition, static_cast<uint64_t>(end - payload));
}

// ---- Database -----------------------------------------------------------

int32_t QXKV3ObjectDatabase::registerBuiltinTypes() {
  // A new registry replaces the old one and drops types added earlier, so call this before
  // registerType. The built-in types then come first and win over a later descriptor that matches
  // the same key.
  registry_ = std::make_unique<QXKV3TypeRegistry>();
  registry_->add(std::make_unique<QXKV3BlobDescriptor>());
  registry_->add(std::make_unique<QXKV3RawDescriptor>());
  return QXError::kOk;
}

int32_t QXKV3ObjectDatabase::registerType(std::unique_ptr<QXKV3ObjectDescriptor> descriptor) {
  if (!registry_) registry_ = std::make_unique<QXKV3TypeRegistry>();
  registry_->add(std::move(descriptor));
  return QXError::kOk;
}

int32_t QXKV3ObjectDatabase::load(QXBigEndianIO& io) {
  // The signature must be consumed first, because the scan starts wherever the stream stands.
  if (int32_t status = signature_.read(*io.stream())) return status;
  return QXKV3ObjectTree::load(io);
}

int32_t QXKV3ObjectDatabase::save(QXBigEndianIO& io) {
  if (int32_t status = signature_.write(*io.stream())) return status;
  return QXKV3ObjectTree::save(io);
}

template <typename Visit>
void QXKV3ObjectDatabase::visit(Visit&& v) const {
  // No object type carries children, so the depth is one; children are
  // visited all the same should a node have any.
  std::vector<QXKV3RecordNode*> stack;
  // Pushed in reverse so that the stack gives the nodes back in file order: pushing the third,
  // second and first pops the first.
  for (auto it = topLevel_.rbegin(); it != topLevel_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    QXKV3RecordNode* node = stack.back();
    stack.pop_back();
    // A visitor that answers false ends the whole walk, not just this branch.
    if (!v(*node)) return;
    const auto& children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back(static_cast<QXKV3RecordNode*>(*it));
  }
}

namespace {
bool defaultPredicate(const QXKV3ObjectKey& query, const QXKV3ObjectKey& node) { return query.matches(node); }
}  // namespace

int32_t QXKV3ObjectDatabase::findOne(const QXKV3ObjectKey& query, Predicate predicate, QXKV3Object** out) {
  *out = nullptr;
  if (!predicate) predicate = &defaultPredicate;
  QXKV3RecordNode* found = nullptr;
  int accepted = 0;
  visit([&](QXKV3RecordNode& node) {
    if (predicate(query, node.key())) {
      found = &node;
      ++accepted;
    }
    // A second match already settles the answer as null, so the walk stops there. No object has
    // been loaded up to this point.
    return accepted < 2;
  });
  if (accepted != 1) return QXError::kOk;
  return found->getObject(out, false);
}

int32_t QXKV3ObjectDatabase::findAll(const QXKV3ObjectKey& query, Predicate predicate,
                                     std::vector<QXKV3Object*>& out) {
  if (!predicate) predicate = &defaultPredicate;
  int32_t status = 0;
  visit([&](QXKV3RecordNode& node) {
    if (!predicate(query, node.key())) return true;
    QXKV3Object* object = nullptr;
    // Loading may add child nodes to this one; visit reads the children only after this call, so
    // they are still visited. On failure the objects already appended stay in the output.
    status = node.getObject(&object, false);
    if (status) return false;
    out.push_back(object);
    return true;
  });
  return status;
}

int32_t QXKV3ObjectDatabase::copyFrom(const QXKV3ObjectDatabase& other) {
  // The copies are appended to the nodes already here. The other database must not be this one,
  // since the loop would then grow the vector it is walking.
  for (const auto& node : other.topLevel_) {
    auto copy = std::make_unique<QXKV3RecordNode>(*this, node->key());
    // The node is made first because its proxy keeps a reference to it.
    copy->setProxy(node->proxy()->clone(*copy));
    topLevel_.push_back(std::move(copy));
  }
  signature_ = other.signature_;
  return QXError::kOk;
}

QXKV3ObjectKey* QXKV3ObjectDatabase::createKey() const {
  // Only a starting value, on which scanRecords then calls readHeader.
  return new QXKV3ObjectKey(0, QXKV3File::kAny, QXKV3File::kAny, QXKV3File::kAny, QXKV3File::kAnyTag,
                            QXKV3File::kAnyTag);
}

QXKV3Object* QXKV3ObjectDatabase::createObject(const QXKV3ObjectKey& key) const {
  // Without a registry or a matching descriptor the answer is null, which the stream proxy's load
  // turns into kKV3Absent. A created object belongs to the caller.
  const QXKV3ObjectDescriptor* d = registry_ ? registry_->find(key) : nullptr;
  return d ? d->createObject(key) : nullptr;
}

QXKV3ObjectReader* QXKV3ObjectDatabase::createReader(QXKV3Object& object) const {
  // The lookup goes by the object's own key, so that key must still lead to the descriptor that
  // created the object.
  const QXKV3ObjectDescriptor* d = registry_ ? registry_->find(object.key()) : nullptr;
  return d ? d->createReader(object) : nullptr;
}

QXKV3ObjectWriter* QXKV3ObjectDatabase::createWriter(QXKV3Object& object) const {
  const QXKV3ObjectDescriptor* d = registry_ ? registry_->find(object.key()) : nullptr;
  return d ? d->createWriter(object) : nullptr;
}
