// Decoding of a subband tree's leaves: the code-blocks that intersect each
// leaf's region are entropy-decoded, dequantised (with dither on band 0) and
// copied into the leaf's band planes. Code-blocks that run across strips are
// resumed from where the previous strip stopped.
#pragma once

#include "raster/kv2/QXKV2EntropyDecoder.h"
#include "raster/kv2/QXKV2Workspace.h"

#include <cstdint>
#include <vector>

class QXDelegateHolder;
class QXKV2Decoder;
class QXKV2SubbandNode;

// One code-block of a band block, relative to the block's rectangle.
// Offsets and sizes are 32-bit: blocks may be as large as a subband.
struct QXKV2CodeBlockCell {
  uint32_t reserved = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The cells of a band block in its code-block order: rows of code-blocks
// from the top, each from the left; the last column and row take what is
// left of the block. out is reused (no allocation once large enough).
void layoutCodeBlockCells(uint32_t blockWidth, uint32_t blockHeight, uint32_t cellWidth, uint32_t cellHeight,
                          std::vector<QXKV2CodeBlockCell>& out);

// Where the decoding of code-blocks stopped at the end of a strip, found by
// (band, block index, subband, code-block number) in constant time. An open
// table in one array that keeps its size when emptied: once it has held the
// most entries a render needs, storing and removing allocate nothing. Its
// size is held to a limit (a file of many small code-blocks could otherwise
// leave states far beyond what a render may use).
class QXKV2PendingList {
 public:
  struct Key {
    uint32_t band;
    uint32_t block;
    uint32_t subband;
    uint32_t codeBlock;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    QXKV2DecodeState state;
    // Last subband row decoded so far; a later decode resumes only below it.
    int32_t lastRow;
  };

  const Entry* find(const Key& key) const;
  // Stores or replaces the key's entry. A new key that would grow the table
  // beyond the limit (the old table and the new one together, as while it
  // grows) is not stored (false): the code-block is then decoded again from
  // its start when its next rows are needed, which gives the same samples.
  bool store(const Key& key, const Entry& entry);
  void remove(const Key& key);
  size_t size() const { return size_; }
  void clear();
  // The most heap the table may take; a table already larger is emptied and
  // let go. No limit unless one is set.
  void setLimit(uint64_t bytes);
  // The heap the table takes.
  uint64_t heapBytes() const { return uint64_t{slots_.capacity()} * sizeof(Slot); }

 private:
  struct Slot {
    Key key;
    Entry entry;
    bool used = false;
  };
  static constexpr size_t kFirstSlots = 64;
  static size_t hash(const Key& k);
  // The slot holding key, or the empty slot where it would go.
  size_t slotOf(const Key& key) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t size_ = 0;
  uint64_t limit_ = UINT64_MAX;
};

// Decodes every leaf of tree with a region, in leaf order, at the render
// level: leaves finer than any stored subband (leaf number 3N + 1 or more)
// get zeroed planes. The step of each band block is its step x
// 1.5133282207855925^-level / leaf gain. 8040 when the holder (may be null)
// reports an interrupt before or after a code-block; the failures of block
// access and entropy decoding pass on.
void decodeLeaves(QXKV2SubbandNode& tree, QXKV2Decoder& decoder, int32_t level, QXKV2PendingList& pending,
                  QXDelegateHolder* holder);
