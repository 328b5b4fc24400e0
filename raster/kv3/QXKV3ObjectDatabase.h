// The tree of objects of a KV3 stream. Loading reads the signature and scans
// the record headers, remembering where each payload lies; an object is read
// only when a query first asks for it, through the descriptor registered for
// its type. A database can also write its tree back to a stream.
//
// No lock of its own: the container serialises every call. Objects handed
// out by queries stay owned by their nodes and live as long as the database.
#pragma once

#include "raster/kv3/QXKV3Object.h"
#include "raster/kv3/QXKV3ObjectKey.h"
#include "raster/kv3/QXKV3Signature.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXBigEndianIO;
class QXKV3ObjectDatabase;
class QXKV3RecordNode;
class QXStream;

// The registered descriptors in registration order; the earliest one that
// matches a key wins.
class QXKV3TypeRegistry {
 public:
  void add(std::unique_ptr<QXKV3ObjectDescriptor> descriptor) { descriptors_.push_back(std::move(descriptor)); }
  const QXKV3ObjectDescriptor* find(const QXKV3ObjectKey& key) const;

 private:
  std::vector<std::unique_ptr<QXKV3ObjectDescriptor>> descriptors_;
};

// What holds a record node's object: still in the stream, or loaded.
class QXKV3ObjectProxy {
 public:
  virtual ~QXKV3ObjectProxy() = default;
  virtual QXKV3ObjectProxy* clone(QXKV3RecordNode& node) const = 0;
  virtual int32_t load(QXKV3Object** out) = 0;
  virtual QXKV3Object* object() const = 0;
  virtual const char* name() const = 0;
  virtual int32_t writePayload(QXBigEndianIO& io) = 0;
};

// The payload lies in the stream at offset, length bytes (kToEnd: to the
// end of the stream).
class DBObjectProxyImpStream : public QXKV3ObjectProxy {
 public:
  DBObjectProxyImpStream(QXKV3RecordNode& node, QXStream* stream, int64_t offset, uint64_t length)
      : node_(node), stream_(stream), offset_(offset), length_(length) {}
  QXKV3ObjectProxy* clone(QXKV3RecordNode& node) const override;
  // Creates the object and its reader through the database (2010 when no
  // descriptor matches), reads the payload and returns the stream to where
  // it stood (2004 when that cannot be told).
  int32_t load(QXKV3Object** out) override;
  QXKV3Object* object() const override { return nullptr; }
  const char* name() const override { return "DBObjectProxyImpStream"; }
  // Copies the payload bytes unchanged (at most 2^31 - 1 when it runs to the
  // end).
  int32_t writePayload(QXBigEndianIO& io) override;

 private:
  QXKV3RecordNode& node_;
  QXStream* stream_;
  int64_t offset_;
  uint64_t length_;
};

// A loaded or newly built object, owned.
class DBObjectProxyImpObject : public QXKV3ObjectProxy {
 public:
  DBObjectProxyImpObject(QXKV3RecordNode& node, QXKV3Object* object) : node_(node), object_(object) {}
  QXKV3ObjectProxy* clone(QXKV3RecordNode& node) const override;
  int32_t load(QXKV3Object** out) override {
    *out = object_.get();
    return 0;
  }
  QXKV3Object* object() const override { return object_.get(); }
  const char* name() const override { return "DBObjectProxyImpObject"; }
  // Through the type's writer (2010 when none), then the child records.
  int32_t writePayload(QXBigEndianIO& io) override;

 private:
  QXKV3RecordNode& node_;
  std::unique_ptr<QXKV3Object> object_;
};

// One record of the file as the database knows it.
class QXKV3RecordNode : public QXKV3ObjectNode {
 public:
  // The key is cloned (so its extra value is 0).
  QXKV3RecordNode(QXKV3ObjectDatabase& database, const QXKV3ObjectKey& key);

  // Both nodes hold loaded objects and those match.
  virtual bool matches(const QXKV3RecordNode& other) const;
  // The object, read from the stream on first use; with loadChildren the
  // child records' objects too.
  virtual int32_t getObject(QXKV3Object** out, bool loadChildren);

  QXKV3ObjectDatabase& database() const { return database_; }
  const QXKV3ObjectKey& key() const { return key_; }
  QXKV3ObjectProxy* proxy() const { return proxy_.get(); }
  void setProxy(QXKV3ObjectProxy* proxy) { proxy_.reset(proxy); }

 private:
  QXKV3ObjectDatabase& database_;
  QXKV3ObjectKey key_;
  std::unique_ptr<QXKV3ObjectProxy> proxy_;
};

class QXKV3ObjectTree {
 public:
  QXKV3ObjectTree() = default;
  QXKV3ObjectTree(const QXKV3ObjectTree&) = delete;
  QXKV3ObjectTree& operator=(const QXKV3ObjectTree&) = delete;
  virtual ~QXKV3ObjectTree() = default;

  // The same number of top-level nodes, pairwise matching.
  virtual bool equals(const QXKV3ObjectTree& other) const;
  // Scans the records from the stream's position to its end.
  virtual int32_t load(QXBigEndianIO& io);
  // Writes every top-level record.
  virtual int32_t save(QXBigEndianIO& io);

  virtual QXKV3ObjectKey* createKey() const = 0;
  virtual QXKV3Object* createObject(const QXKV3ObjectKey& key) const = 0;
  virtual QXKV3ObjectReader* createReader(QXKV3Object& object) const = 0;
  virtual QXKV3ObjectWriter* createWriter(QXKV3Object& object) const = 0;

  const std::vector<std::unique_ptr<QXKV3RecordNode>>& topLevel() const { return topLevel_; }
  // Appends a node holding a new object (for writing a tree).
  QXKV3RecordNode& addObject(QXKV3ObjectDatabase& database, QXKV3Object* object);

 protected:
  // Scans records of `remaining` bytes (kToEnd: to the end of the stream)
  // under parent, or at the top level when it is null. A payload longer than
  // what is left answers 2001; a record of kToEnd length ends the scan.
  int32_t scanRecords(QXKV3ObjectDatabase& database, QXKV3RecordNode* parent, QXBigEndianIO& io,
                      uint64_t remaining);
  int32_t writeRecord(QXKV3RecordNode& node, QXBigEndianIO& io);

  std::vector<std::unique_ptr<QXKV3RecordNode>> topLevel_;

  friend class DBObjectProxyImpStream;
  friend class DBObjectProxyImpObject;
};

class QXKV3ObjectDatabase : public QXKV3ObjectTree {
 public:
  // The predicate of a query: is the node with key `node` wanted by `query`?
  using Predicate = bool (*)(const QXKV3ObjectKey& query, const QXKV3ObjectKey& node);

  // Empty tree, current signature, no registry yet.
  QXKV3ObjectDatabase() = default;

  // Creates the registry with the blob and raw types; 0.
  int32_t registerBuiltinTypes();
  // Appends (creating the registry when needed); 0.
  int32_t registerType(std::unique_ptr<QXKV3ObjectDescriptor> descriptor);

  // The signature, then the records to the end of the stream.
  int32_t load(QXBigEndianIO& io) override;
  int32_t save(QXBigEndianIO& io) override;

  // The one accepted object, or null when none or several nodes are
  // accepted (status 0 either way). Children are not loaded.
  int32_t findOne(const QXKV3ObjectKey& query, Predicate predicate, QXKV3Object** out);
  // Appends every accepted node's object in visiting order; stops at the
  // first failure.
  int32_t findAll(const QXKV3ObjectKey& query, Predicate predicate, std::vector<QXKV3Object*>& out);
  // Adds a copy of each of the other's top-level nodes (an unloaded one over
  // the same stream, a loaded one cloned) and takes its signature.
  int32_t copyFrom(const QXKV3ObjectDatabase& other);

  const QXKV3Signature& signature() const { return signature_; }

  QXKV3ObjectKey* createKey() const override;
  QXKV3Object* createObject(const QXKV3ObjectKey& key) const override;
  QXKV3ObjectReader* createReader(QXKV3Object& object) const override;
  QXKV3ObjectWriter* createWriter(QXKV3Object& object) const override;

 private:
  // Pre-order: each node, then its children.
  template <typename Visit>
  void visit(Visit&& v) const;

  QXKV3Signature signature_;
  std::unique_ptr<QXKV3TypeRegistry> registry_;
};

// Resolves a payload length of kToEnd into the bytes from the stream's
// position to its end, leaving the position where it was; other lengths are
// answered unchanged. 2001 when the stream cannot be measured.
int32_t resolvePayloadLength(QXBigEndianIO& io, uint64_t length, uint64_t* resolved);
