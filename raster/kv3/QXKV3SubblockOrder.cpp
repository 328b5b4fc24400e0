/*
 * Walks subblock ids as a place in the subband list plus an index within that subband, and derives
 * the id from the two. Construction works out how many ids each subband holds, and every move is
 * measured against those totals. A move that runs off the end leaves the none id, which done()
 * reports.
 */
#include "raster/kv3/QXKV3SubblockOrder.h"

#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3Geometry.h"

std::unique_ptr<QXKV3SubblockOrder> QXKV3SubblockOrder::create(int32_t code, const QXKV3Geometry& geometry) {
  const uint32_t n = geometry.subbandCount();
  std::vector<uint8_t> subbands(n);
  if (code == QXKV3File::kOrderCoarseFirst) {
    for (uint32_t i = 0; i < n; ++i) subbands[i] = static_cast<uint8_t>(i);
  } else if (code == QXKV3File::kOrderCoarseLast) {
    for (uint32_t i = 0; i < n; ++i) subbands[i] = static_cast<uint8_t>(n - 1 - i);
  } else {
    return nullptr;
  }
  return std::unique_ptr<QXKV3SubblockOrder>(new QXKV3SubblockOrder(std::move(subbands), geometry));
}

QXKV3SubblockOrder::QXKV3SubblockOrder(std::vector<uint8_t> subbands, const QXKV3Geometry& geometry)
    : subbands_(std::move(subbands)), bands_(geometry.bands()), parts_(geometry.partCount()) {
  for (uint8_t s : subbands_) idsPerSubband_.push_back(geometry.subband(s).blocks() * bands_ * parts_);
  reset();
}

void QXKV3SubblockOrder::reset() {
  ordinal_ = 0;
  index_ = 0;
  settle();
}

// Band and part are tested before the index, since with three parts a part of 3 would give the
// index of the next band's part 0.
void QXKV3SubblockOrder::moveTo(const QXKV3SubblockId& id) {
  ordinal_ = subbands_.size();
  for (size_t i = 0; i < subbands_.size(); ++i)
    if (subbands_[i] == id.subband) ordinal_ = i;
  index_ = 0;
  if (ordinal_ < subbands_.size() && !id.isNone() && id.band < bands_ && id.part < parts_) {
    index_ = indexOf(id, bands_, parts_);
    if (index_ < idsPerSubband_[ordinal_]) {
      id_ = id;
      return;
    }
  }
  ordinal_ = subbands_.size();
  id_ = QXKV3SubblockId::none();
}

void QXKV3SubblockOrder::step(uint64_t count) {
  while (count > 0 && ordinal_ < subbands_.size()) {
    const uint64_t left = idsPerSubband_[ordinal_] - index_;
    if (count < left) {
      index_ += count;
      count = 0;
    } else {
      // With 4 ids left, a count of 10 uses them up and carries 6 into the next subband.
      count -= left;
      ++ordinal_;
      index_ = 0;
    }
  }
  settle();
}

// Past empty subbands, then the id of the current place.
void QXKV3SubblockOrder::settle() {
  while (ordinal_ < subbands_.size() && index_ >= idsPerSubband_[ordinal_]) {
    ++ordinal_;
    index_ = 0;
  }
  decode();
}

// Inverts indexOf: with 2 bands and 3 parts, index 17 gives part 17 % 3 = 2, band 5 % 2 = 1 and
// position 2.
void QXKV3SubblockOrder::decode() {
  if (ordinal_ >= subbands_.size()) {
    id_ = QXKV3SubblockId::none();
    return;
  }
  id_.subband = subbands_[ordinal_];
  id_.part = static_cast<uint8_t>(index_ % parts_);
  id_.band = static_cast<uint16_t>((index_ / parts_) % bands_);
  id_.position = static_cast<uint32_t>(index_ / parts_ / bands_);
}
