// Memory a render stage reuses from strip to strip and from render to
// render: blocks of floats for sample planes and synthesis temporaries, and
// the scratch lines of leaf decoding. Everything grows to the largest size a
// strip has needed and stays; in the steady state a strip allocates nothing.
#pragma once

#include "raster/kv2/QXKV2BlockIterator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QXKV2Decoder;
class QXKV2SubbandNode;


// A block of floats on loan from a workspace (or owned outright when it has
// none); handed back when destroyed.
class QXKV2FloatBlock {
 public:
  QXKV2FloatBlock() = default;
  // A block of n floats from the heap, freed when destroyed.
  static QXKV2FloatBlock onHeap(size_t n);
  QXKV2FloatBlock(QXKV2FloatBlock&& other) noexcept { *this = std::move(other); }
  QXKV2FloatBlock& operator=(QXKV2FloatBlock&& other) noexcept;
  ~QXKV2FloatBlock() { release(); }

  float* data() const { return data_.get(); }
  size_t capacity() const { return capacity_; }
  // Hands the block back (to its workspace, or frees it).
  void release();

 private:
  friend class QXKV2Workspace;
  std::unique_ptr<float[]> data_;
  size_t capacity_ = 0;
  class QXKV2Workspace* owner_ = nullptr;
};

class QXKV2Workspace {
 public:
  QXKV2Workspace() = default;
  QXKV2Workspace(const QXKV2Workspace&) = delete;
  QXKV2Workspace& operator=(const QXKV2Workspace&) = delete;
  // Every block on loan must have come back.
  ~QXKV2Workspace() = default;

  // A block of at least n floats, contents unspecified: the smallest kept
  // block that is large enough, else a new one of n floats.
  QXKV2FloatBlock acquire(size_t n);
  // Frees the kept blocks that no one has taken since the last trim. Called
  // once a strip: in the steady state every block is taken again by the
  // next strip and nothing is freed or allocated; when the strips change
  // shape, what they no longer need goes back to the heap.
  void trim();

  // Scratch of leaf decoding: the leaves of a tree, the indices of one
  // code-block, and a block iterator of the decoder it was made by (which
  // must outlive it: the render stage drops it at the end of a render).
  std::vector<QXKV2SubbandNode*> leaves;
  std::unique_ptr<QXKV2BlockIterator> blocks;
  const QXKV2Decoder* blocksDecoder = nullptr;
  std::vector<int32_t> indices;
  // Scratch lines of the synthesis.
  std::vector<float> liftScratch;

  // Blocks kept for reuse, and floats they hold (for tests).
  size_t keptBlocks() const { return free_.size(); }
  size_t keptFloats() const;

 private:
  friend class QXKV2FloatBlock;
  void giveBack(std::unique_ptr<float[]> data, size_t capacity);

  struct Kept {
    std::unique_ptr<float[]> data;
    size_t capacity;
    bool taken;  // since the last trim
  };
  std::vector<Kept> free_;
};
