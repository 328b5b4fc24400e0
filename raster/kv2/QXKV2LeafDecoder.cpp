/*
 * Fills the leaves of a subband tree with dequantised samples for the region each leaf asks for.
 * decodeLeaves walks the leaves; for each one decodeLeaf goes from blocks to bands to the
 * code-blocks the region meets, decodes their indices into a scratch buffer and dequantises them
 * into the leaf's planes. Where a region ends above a code-block's last row, the stopping state
 * goes into the pending list, an open-addressed hash table bounded in bytes, and a later strip
 * further down resumes from it. Losing an entry costs only a decode from the code-block's start.
 */
#include "raster/kv2/QXKV2LeafDecoder.h"

#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Decoder.h"
#include "raster/kv2/QXKV2Dequantise.h"
#include "raster/kv2/QXKV2HuffmanTable.h"
#include "raster/kv2/QXKV2SubbandNode.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLevelStepBase = 1.5133282207855925;

void checkInterrupt(QXDelegateHolder* holder) {
  if (holder && holder->isInterrupted()) throw QXUtilException(QXError::kKV2Interrupted);
}

void decodeLeaf(QXKV2SubbandNode& leaf, QXKV2Decoder& decoder, float levelFactor, QXKV2PendingList& pending,
                QXDelegateHolder* holder, QXKV2Workspace& workspace) {
  const QXRect& region = leaf.region();
  const auto subband = static_cast<uint32_t>(leaf.leafNumber());
  const QXKV2SubbandHeader& header = decoder.subbandHeader(subband);
  // One iterator of the decoder serves every leaf and strip: starting it
  // again finds the blocks of another subband and region.
  if (!workspace.blocks || workspace.blocksDecoder != &decoder) {
    workspace.blocks = decoder.createBlockIterator(subband, region.x0, region.y0, region.x1, region.y1);
    workspace.blocksDecoder = &decoder;
  }
  QXKV2BlockIterator& blocks = *workspace.blocks;
  for (QXKV2BlockSet* set = blocks.start(subband, region.x0, region.y0, region.x1, region.y1); set;
       set = blocks.next()) {
    for (uint32_t b = 0; b < set->bandCount(); ++b) {
      QXKV2BandBlock& band = set->band(b);
      if (band.isAbsent()) continue;
      if (b >= static_cast<uint32_t>(leaf.bands())) throw QXUtilException(QXError::kKV2PlaneCount);
      const QXKV2HuffmanTable& table = band.huffmanTable();
      // The stored step is scaled by the level's factor and divided by the leaf's gain, so
      // dequantise needs a single multiplier per band.
      const float step = band.step() * levelFactor / leaf.gain();
      const uint64_t blockWidth = static_cast<uint64_t>(set->x1() - set->x0()) + 1;
      const uint64_t blockHeight = static_cast<uint64_t>(set->y1() - set->y0()) + 1;
      const uint64_t cw = band.codeBlockWidth(), ch = band.codeBlockHeight();
      // The grid must be the block size divided by the cell size, rounded up: a block 100 wide
      // with cw 64 needs 2 columns. The row and column ranges below rely on this to keep j under
      // codeBlockCount().
      if (cw == 0 || ch == 0 || band.codeBlockColumns() != (blockWidth + cw - 1) / cw ||
          band.codeBlockRows() != (blockHeight + ch - 1) / ch ||
          uint64_t{band.codeBlockColumns()} * band.codeBlockRows() != band.codeBlockCount())
        throw QXUtilException(QXError::kKV2BlockGeometry);
      // The code-blocks the region meets: a range of columns and rows of the
      // block's cell grid, found by division rather than by visiting every
      // cell.
      const int32_t ix0 = std::max(region.x0, set->x0()), ix1 = std::min(region.x1, set->x1());
      const int32_t iy0 = std::max(region.y0, set->y0()), iy1 = std::min(region.y1, set->y1());
      if (ix0 > ix1 || iy0 > iy1) continue;
      // With a block starting at x 10, cw 64 and an overlap of 80..200, the columns are 70 / 64 =
      // 1 to 190 / 64 = 2.
      const auto col0 = static_cast<uint32_t>(static_cast<uint64_t>(ix0 - set->x0()) / cw);
      const auto col1 = static_cast<uint32_t>(static_cast<uint64_t>(ix1 - set->x0()) / cw);
      const auto row0 = static_cast<uint32_t>(static_cast<uint64_t>(iy0 - set->y0()) / ch);
      const auto row1 = static_cast<uint32_t>(static_cast<uint64_t>(iy1 - set->y0()) / ch);
      // Only band 0 is dithered, whatever the flag says for the image.
      const bool dither = decoder.ditherFlag() && b == 0;
      float* plane = leaf.planes().plane(static_cast<int32_t>(b));
      // In code-block order: rows from the top, each from the left.
      const uint32_t across = col1 - col0 + 1;
      const uint64_t cells = uint64_t{row1 - row0 + 1} * across;
      for (uint64_t k = 0; k < cells; ++k) {
        const auto row = static_cast<uint32_t>(row0 + k / across), col = static_cast<uint32_t>(col0 + k % across);
        const uint32_t j = row * band.codeBlockColumns() + col;
        // Cell rectangles lie inside the block, and the block inside the
        // subband, so they fit 32-bit coordinates.
        const int32_t cx0 = set->x0() + static_cast<int32_t>(col * cw);
        const int32_t cy0 = set->y0() + static_cast<int32_t>(row * ch);
        // Summed in 64 bits because cw may be far larger than the block; the last column and row
        // of cells are cut at the block's edge.
        const auto cx1 = static_cast<int32_t>(std::min<int64_t>(cx0 + static_cast<int64_t>(cw) - 1, set->x1()));
        const auto cy1 = static_cast<int32_t>(std::min<int64_t>(cy0 + static_cast<int64_t>(ch) - 1, set->y1()));
        const int32_t rx0 = std::max(cx0, region.x0), rx1 = std::min(cx1, region.x1);
        const int32_t ry0 = std::max(cy0, region.y0), ry1 = std::min(cy1, region.y1);
        if (rx0 > rx1 || ry0 > ry1 || band.codeBlockLength(j) == 0) continue;
        checkInterrupt(holder);
        const QXKV2PendingList::Key key{b, set->blockIndex(), subband, j};
        const QXKV2PendingList::Entry* entry = pending.find(key);
        // A saved state can only go forward. After a strip ending at row 15, one starting at row
        // 16 resumes, while one starting at row 8 needs rows already passed and decodes from the
        // start.
        const QXKV2DecodeState* resume = entry && entry->lastRow < ry0 ? &entry->state : nullptr;
        const int32_t w = rx1 - rx0 + 1, h = ry1 - ry0 + 1;
        // The decoder skips over zero runs without writing, so indices left from the previous
        // code-block would show through if this were not cleared.
        workspace.indices.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        const std::optional<QXKV2DecodeState> state = decodeKV2CodeBlock(
            table, band.codeBlockData(j), workspace.indices.data(), cx0, cy0, cx1, cy1, rx0, ry0, rx1, ry1, resume);
        // A code-block decoded to its last row is done; an empty one has
        // nothing to resume.
        if (state && ry1 < cy1)
          pending.store(key, QXKV2PendingList::Entry{*state, ry1});
        else if (entry)
          pending.remove(key);
        checkInterrupt(holder);
        // An empty code-block's indices are all zero; with dither on they
        // still take the dither like every other sample.
        if (!state && !dither) continue;
        const int32_t ox = rx0 - region.x0, oy = ry0 - region.y0;
        // Checked before the plane pointer is formed, as dequantise writes w x h samples from
        // there.
        if (ox < 0 || oy < 0 || ox + w > leaf.width() || oy + h > leaf.height())
          throw QXUtilException(QXError::kKV2DecodedOutside);
        dequantise(workspace.indices.data(), w, w, h, step, dither, header.ditherColumn(), header.ditherRow(), rx0, ry0,
                   plane + static_cast<ptrdiff_t>(oy) * leaf.stride() + ox, leaf.stride());
      }
    }
  }
}

}  // namespace

// Lists cells row by row, cutting those at the right and bottom edges: 100 x 50 in cells of 64 x
// 32 gives widths 64 and 36, heights 32 and 18. The 64-bit counters cannot wrap when a cell size
// is near 2^32. A zero cell size, which would never advance, leaves the list empty.
void layoutCodeBlockCells(uint32_t blockWidth, uint32_t blockHeight, uint32_t cellWidth, uint32_t cellHeight,
                          std::vector<QXKV2CodeBlockCell>& out) {
  out.clear();
  if (cellWidth == 0 || cellHeight == 0) return;
  for (uint64_t y = 0; y < blockHeight; y += cellHeight)
    for (uint64_t x = 0; x < blockWidth; x += cellWidth)
      out.push_back(QXKV2CodeBlockCell{0, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                       static_cast<uint32_t>(std::min<uint64_t>(cellWidth, blockWidth - x)),
                                       static_cast<uint32_t>(std::min<uint64_t>(cellHeight, blockHeight - y))});
}

// The final shift folds high bits into the low ones, the only ones the slot mask keeps.
size_t QXKV2PendingList::hash(const Key& k) {
  uint64_t h = (static_cast<uint64_t>(k.subband) << 40) ^ (static_cast<uint64_t>(k.band) << 32) ^ k.block;
  h = h * 0x9E3779B97F4A7C15ull ^ k.codeBlock;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 31));
}

// Probes linearly from the home slot and answers the key's slot or the free one where it would go.
// Needs a slot count that is a power of two, for the mask, and at least one free slot, or a search
// for a missing key would not end.
size_t QXKV2PendingList::slotOf(const Key& key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = hash(key) & mask;
  while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & mask;
  return i;
}

// The pointer leads into the slot array, so it holds only until the next store, remove or
// setLimit.
const QXKV2PendingList::Entry* QXKV2PendingList::find(const Key& key) const {
  if (size_ == 0) return nullptr;
  const Slot& slot = slots_[slotOf(key)];
  return slot.used ? &slot.entry : nullptr;
}

bool QXKV2PendingList::store(const Key& key, const Entry& entry) {
  // Keeps the table at most half full: with 16 slots the ninth entry makes 2 x 9 = 18 and asks for
  // growth. A key already present is overwritten instead, even at the limit, since it takes no new
  // slot.
  if (2 * (size_ + 1) > slots_.size()) {
    Slot* existing = slots_.empty() ? nullptr : &slots_[slotOf(key)];
    if (existing && existing->used) {
      existing->entry = entry;
      return true;
    }
    // While it grows, the old table and the new one are both there.
    const uint64_t grown = uint64_t{slots_.empty() ? kFirstSlots : 2 * slots_.size()} * sizeof(Slot);
    // Testing grown first keeps limit_ - grown from wrapping below zero.
    if (grown > limit_ || heapBytes() > limit_ - grown) return false;
    grow();
  }
  Slot& slot = slots_[slotOf(key)];
  if (!slot.used) {
    slot.used = true;
    slot.key = key;
    ++size_;
  }
  slot.entry = entry;
  return true;
}

void QXKV2PendingList::remove(const Key& key) {
  if (size_ == 0) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = slotOf(key);
  if (!slots_[hole].used) return;
  slots_[hole].used = false;
  --size_;
  // Later entries of the same run move up into the hole when their home
  // slot does not lie between the hole and them, so that every entry stays
  // reachable from its home slot without markers.
  for (size_t i = (hole + 1) & mask; slots_[i].used; i = (i + 1) & mask) {
    const size_t home = hash(slots_[i].key) & mask;
    // The second form covers a run wrapping past the table's end. With 8 slots, hole 6 and an
    // entry in slot 1, home 7 stays put, as its probe never crosses the hole; home 6 moves up.
    const bool between = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (between) continue;
    slots_[hole] = slots_[i];
    slots_[i].used = false;
    hole = i;
  }
}

void QXKV2PendingList::clear() {
  for (Slot& slot : slots_) slot.used = false;
  size_ = 0;
}

// Swapping with an empty vector releases the memory, which clear() keeps for reuse; all entries
// are dropped with it.
void QXKV2PendingList::setLimit(uint64_t bytes) {
  limit_ = bytes;
  if (heapBytes() > limit_) {
    std::vector<Slot>().swap(slots_);
    size_ = 0;
  }
}

// Reinserts through store because home slots change with the mask. The entries fill at most a
// quarter of the doubled table, so store does not grow again from here.
void QXKV2PendingList::grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstSlots : 2 * slots_.size());
  old.swap(slots_);
  size_ = 0;
  for (const Slot& slot : old)
    if (slot.used) store(slot.key, slot.entry);
}

void decodeLeaves(QXKV2SubbandNode& tree, QXKV2Decoder& decoder, int32_t level, QXKV2PendingList& pending,
                  QXDelegateHolder* holder) {
  // Level 0 gives a factor of 1; each further level divides the step by the base.
  const auto levelFactor = static_cast<float>(std::pow(kLevelStepBase, -level));
  // The tree's workspace keeps the scratch from strip to strip.
  QXKV2Workspace own;
  QXKV2Workspace& workspace = tree.workspace() ? *tree.workspace() : own;
  std::vector<QXKV2SubbandNode*>& leaves = workspace.leaves;
  leaves.clear();
  tree.collectLeaves(leaves);
  for (QXKV2SubbandNode* leaf : leaves) {
    if (!leaf->hasRegion()) continue;
    // Comes before the subband check, so a leaf whose number the file has no subband for still has
    // planes, with nothing decoded into them.
    leaf->allocatePlanes();
    if (leaf->leafNumber() >= static_cast<int32_t>(decoder.subbandCount())) continue;
    decodeLeaf(*leaf, decoder, levelFactor, pending, holder, workspace);
  }
}
