// The objects of a KV3 file and the per-type machinery that makes them: the
// tree node every object and record is, the object base, the one-use readers
// and writers of a payload, and the descriptor that creates all three for
// one object type.
#pragma once

#include "raster/kv3/QXKV3ObjectKey.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXBigEndianIO;

class QXKV3ObjectNode {
 public:
  QXKV3ObjectNode() = default;
  QXKV3ObjectNode(const QXKV3ObjectNode&) = delete;
  QXKV3ObjectNode& operator=(const QXKV3ObjectNode&) = delete;
  // Leaves its parent, then destroys its children when it owns them and
  // otherwise only unlinks them.
  virtual ~QXKV3ObjectNode();

  void addChild(QXKV3ObjectNode* child);
  const std::vector<QXKV3ObjectNode*>& children() const { return children_; }
  QXKV3ObjectNode* parent() const { return parent_; }
  void setOwnsChildren(bool owns) { ownsChildren_ = owns; }

 private:
  bool ownsChildren_ = true;
  std::vector<QXKV3ObjectNode*> children_;
  QXKV3ObjectNode* parent_ = nullptr;
};

class QXKV3Object : public QXKV3ObjectNode {
 public:
  explicit QXKV3Object(const QXKV3ObjectKey& key);

  // The keys match (QXKV3ObjectKey::matches).
  virtual bool matches(const QXKV3Object& other) const;
  virtual QXKV3Object* clone() const = 0;
  // Whether the payload carries child records; no type of this format does.
  virtual bool hasChildren() const { return false; }
  // Same type and equal content.
  virtual bool sameContent(const QXKV3Object& other) const = 0;

  const QXKV3ObjectKey& key() const { return *key_; }
  uint32_t type() const { return key_->type; }
  uint8_t tag1() const { return key_->tag1; }
  uint8_t tag2() const { return key_->tag2; }

 private:
  std::unique_ptr<QXKV3ObjectKey> key_;
};

// Fills one object from its payload; destroyed after one use.
class QXKV3ObjectReader {
 public:
  virtual ~QXKV3ObjectReader() = default;
  // The stream stands at the payload; length is kToEnd when it runs to the
  // end of the stream. Answers a status.
  virtual int32_t read(QXBigEndianIO& io, uint64_t length) = 0;
};

// Writes one object's payload; destroyed after one use.
class QXKV3ObjectWriter {
 public:
  virtual ~QXKV3ObjectWriter() = default;
  virtual int32_t write(QXBigEndianIO& io) = 0;
};

// The registered factory of one object type; its key is (type, any, any,
// any, any tags), so only the type decides a match.
class QXKV3ObjectDescriptor {
 public:
  explicit QXKV3ObjectDescriptor(uint32_t type) : key_(QXKV3ObjectKey::anyOf(type)) {}
  virtual ~QXKV3ObjectDescriptor() = default;

  virtual bool matches(const QXKV3ObjectKey& key) const { return key.matches(key_); }
  // A new empty object holding a clone of the key.
  virtual QXKV3Object* createObject(const QXKV3ObjectKey& key) const = 0;
  // Helpers for an object this descriptor created.
  virtual QXKV3ObjectReader* createReader(QXKV3Object& object) const = 0;
  virtual QXKV3ObjectWriter* createWriter(QXKV3Object& object) const = 0;

  const QXKV3ObjectKey& key() const { return key_; }

 private:
  QXKV3ObjectKey key_;
};
