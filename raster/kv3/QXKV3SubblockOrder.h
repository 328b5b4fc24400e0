// The storage orders of subblocks: a walk over the ids of an image, part
// fastest, then band, then position, subband by subband. Order 5 takes the
// subbands from 0 upwards, order 2 from the last downwards; within a
// subband positions run from 0. Stepping by a count moves over runs of any
// length in constant time per subband.
#pragma once

#include "raster/kv3/QXKV3Subblock.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3Geometry;

class QXKV3SubblockOrder {
 public:
  // The order of the code, or null for a code that has no enumeration here
  // (1, whose layout is not settled, and every undefined code).
  static std::unique_ptr<QXKV3SubblockOrder> create(int32_t code, const QXKV3Geometry& geometry);

  // To the first id of the order.
  void reset();
  // To the given id; the none id when the order does not hold it.
  void moveTo(const QXKV3SubblockId& id);
  // Forward by count ids; past the last id the order answers none.
  void step(uint64_t count);
  const QXKV3SubblockId& id() const { return id_; }
  bool done() const { return id_.isNone(); }
  // Ids of the subband before the current one in the order (position,
  // band, part) compare by this index.
  uint64_t indexInSubband() const { return index_; }
  static uint64_t indexOf(const QXKV3SubblockId& id, uint32_t bands, uint32_t parts) {
    return (static_cast<uint64_t>(id.position) * bands + id.band) * parts + id.part;
  }

 private:
  QXKV3SubblockOrder(std::vector<uint8_t> subbands, const QXKV3Geometry& geometry);
  void settle();
  void decode();

  std::vector<uint8_t> subbands_;  // in walk order
  std::vector<uint64_t> idsPerSubband_;
  uint32_t bands_;
  uint32_t parts_;
  size_t ordinal_ = 0;   // into subbands_
  uint64_t index_ = 0;   // within the current subband
  QXKV3SubblockId id_;
};
