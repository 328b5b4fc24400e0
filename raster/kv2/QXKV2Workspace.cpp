/*
 * Lends blocks of floats and takes them back for reuse. Acquire marks a block with its workspace,
 * and release, also run on destruction and before a move assignment, returns it there through
 * giveBack, or frees it when it has no owner. Trim then drops what has lain idle.
 */
#include "raster/kv2/QXKV2Workspace.h"

QXKV2FloatBlock& QXKV2FloatBlock::operator=(QXKV2FloatBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::move(other.data_);
    capacity_ = other.capacity_;
    owner_ = other.owner_;
    other.capacity_ = 0;
    other.owner_ = nullptr;
  }
  return *this;
}

QXKV2FloatBlock QXKV2FloatBlock::onHeap(size_t n) {
  QXKV2FloatBlock block;
  block.data_.reset(new float[n]);
  block.capacity_ = n;
  return block;
}

void QXKV2FloatBlock::release() {
  if (owner_ && data_) owner_->giveBack(std::move(data_), capacity_);
  data_.reset();
  capacity_ = 0;
  owner_ = nullptr;
}

QXKV2FloatBlock QXKV2Workspace::acquire(size_t n) {
  QXKV2FloatBlock block;
  block.owner_ = this;
  size_t best = free_.size();
  for (size_t i = 0; i < free_.size(); ++i) {
    const size_t c = free_[i].capacity;
    // Best fit: with 100, 400 and 250 floats kept, a request for 200 first picks 400, then settles
    // on 250.
    if (c >= n && (best == free_.size() || c < free_[best].capacity)) best = i;
  }
  if (best < free_.size()) {
    block.data_ = std::move(free_[best].data);
    block.capacity_ = free_[best].capacity;
    free_[best] = std::move(free_.back());
    free_.pop_back();
    return block;
  }
  block.data_.reset(new float[n]);
  block.capacity_ = n;
  return block;
}

void QXKV2Workspace::giveBack(std::unique_ptr<float[]> data, size_t capacity) {
  // The vector only grows while the most blocks on loan at once grows.
  free_.push_back(Kept{std::move(data), capacity, true});
}

// A block returned since the last trim survives this one with its mark cleared; still unused at
// the next trim, it is freed.
void QXKV2Workspace::trim() {
  size_t kept = 0;
  for (size_t i = 0; i < free_.size(); ++i) {
    if (!free_[i].taken) continue;
    free_[i].taken = false;
    if (kept != i) free_[kept] = std::move(free_[i]);
    ++kept;
  }
  free_.resize(kept);
}

size_t QXKV2Workspace::keptFloats() const {
  size_t n = 0;
  for (const Kept& k : free_) n += k.capacity;
  return n;
}
