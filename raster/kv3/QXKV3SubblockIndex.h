// The index from subblock ids to their records, and the memory model that
// picks its kind: OLD and FULL keep the first record of every stored
// (subband, position), from pools of 512 and of up to 262144 entries; PARTIAL
// keeps every sixteenth and finds the others by scanning forward from the
// nearest one it knows. Later parts and bands of a position are found by
// scanning from its first record.
//
// Memory follows the records present, not the grid: tables and pools grow
// as entries arrive, and a subband whose positions far outnumber its entries
// is held as a sorted list.
#pragma once

#include "raster/framework/base/QXCriticalSection.h"
#include "raster/kv3/QXKV3Subblock.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3Geometry;
class QXKV3SubblockDataObject;
class QXKV3SubblockReader;

enum QXKV3MemoryModel : int32_t {
  kKV3MemoryOld = 1,
  kKV3MemoryFull = 2,
  kKV3MemoryPartial = 3,
  kKV3MemoryAuto = 4,
};

// One index entry: offsets relative to the subblock data record's start.
struct KV3VSP {
  uint64_t dataOffset;
  uint64_t headerOffset;
  uint16_t band;
  uint8_t part;
  uint8_t alignment;
};
static_assert(sizeof(KV3VSP) == 24);

// QX_KV3_MEMORY_MODEL: a value beginning with "partial" 3, "full" 2, "old"
// 1; unset or anything else 4 (AUTO).
int32_t readKV3MemoryModel();
// The model for an image: the variable's, AUTO resolved by the estimated
// FULL index size (PARTIAL from 256 MB), and PARTIAL kept only for order 1,
// layout 2 and tag bytes 0 and 1 (FULL otherwise).
int32_t chooseMemoryModel(const QXKV3Geometry& geometry, const QXKV3SubblockDataObject& data);

// Where a position's first record lies.
struct QXKV3IndexHit {
  QXKV3SubblockId id;
  uint64_t dataOffset = 0;
  uint64_t headerOffset = 0;
};

class QXKV3SubblockIndex {
 public:
  QXKV3SubblockIndex(const QXKV3Geometry& geometry);
  ~QXKV3SubblockIndex();

  // 0, or 2015 for a model other than OLD, FULL and PARTIAL.
  int32_t create(int32_t model);
  int32_t model() const { return model_; }

  // Called by buildIndex for every present subblock, in storage order.
  int32_t insert(const QXKV3SubblockId& id, uint64_t dataOffset, uint64_t headerOffset);

  // The entry for the id: found with the id itself, or with an earlier id of
  // the same position from which the caller scans forward (seekToId).
  int32_t lookup(const QXKV3SubblockId& id, QXKV3SubblockReader& reader, bool* found, QXKV3IndexHit* hit);
  // The first stored record of (subband, position); found is false when the
  // position stores none.
  int32_t findPosition(uint8_t subband, uint32_t position, QXKV3SubblockReader& reader, bool* found,
                       QXKV3IndexHit* hit);

  // FULL prints its five report lines; the others print nothing. 0.
  int32_t report() const;

  uint64_t entryCount() const;
  uint64_t poolBytes() const;
  uint64_t tableBytes() const;

  class Kind;

 private:
  const QXKV3Geometry& geometry_;
  int32_t model_ = 0;
  std::unique_ptr<Kind> kind_;
  QXCriticalSection lock_;
};
