/*
 * Builds a bounding-box tree over block rectangles and searches it for those that meet a region.
 * build permutes order_ so that each node owns one contiguous range of it, and find skips a whole
 * range when the node's box misses the region.
 */
#include "raster/kv2/QXKV2BlockIndex.h"

#include <algorithm>

namespace {
// Blocks per leaf of the tree.
constexpr uint32_t kLeafSize = 4;

bool intersects(const QXKV2BlockIndex::Rect& a, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Edges are inclusive, so rectangles sharing a single row or column intersect.
  return a.x0 <= x1 && x0 <= a.x1 && a.y0 <= y1 && y0 <= a.y1;
}
}  // namespace

QXKV2BlockIndex::QXKV2BlockIndex(std::vector<Rect> rects) : rects_(std::move(rects)) {
  order_.resize(rects_.size());
  for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  if (!rects_.empty()) {
    nodes_.reserve(2 * (rects_.size() / kLeafSize + 1));
    build(0, static_cast<uint32_t>(rects_.size()));
  }
}

// Splits the blocks [begin, end) of order_ at the median of their centres
// along the wider axis of their bounding box; answers the node's index.
uint32_t QXKV2BlockIndex::build(uint32_t begin, uint32_t end) {
  Rect box = rects_[order_[begin]];
  for (uint32_t i = begin + 1; i < end; ++i) {
    const Rect& r = rects_[order_[i]];
    box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
  }
  // Kept as an index because the recursive calls append to nodes_ and may move its elements.
  const uint32_t self = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back({box, begin, end, 0, 0});
  if (end - begin <= kLeafSize) return self;
  // Widened to 64 bits, since the difference of two int32_t edges may overflow.
  const bool alongX = int64_t{box.x1} - box.x0 >= int64_t{box.y1} - box.y0;
  // More than four blocks remain, so both halves are non-empty and the recursion ends: 10 blocks
  // split into 5 and 5, then each into 2 and 3.
  const uint32_t mid = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end, [&](uint32_t a, uint32_t b) {
    const Rect& ra = rects_[a];
    const Rect& rb = rects_[b];
    // Compares sums of edges, twice the centres, which avoids rounding.
    return alongX ? int64_t{ra.x0} + ra.x1 < int64_t{rb.x0} + rb.x1 : int64_t{ra.y0} + ra.y1 < int64_t{rb.y0} + rb.y1;
  });
  const uint32_t left = build(begin, mid);
  const uint32_t right = build(mid, end);
  nodes_[self].left = left;
  nodes_[self].right = right;
  return self;
}

void QXKV2BlockIndex::find(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<uint32_t>& out) const {
  out.clear();
  if (nodes_.empty() || x1 < x0 || y1 < y0) return;
  // The depth is about log2(K / 4), so a small explicit stack is enough.
  uint32_t stack[64];
  uint32_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    if (!intersects(node.box, x0, y0, x1, y1)) continue;
    // Node 0 is the root and never a child, so 0 can mark a leaf.
    if (node.left == 0) {
      for (uint32_t i = node.begin; i < node.end; ++i)
        if (intersects(rects_[order_[i]], x0, y0, x1, y1)) out.push_back(order_[i]);
      continue;
    }
    stack[top++] = node.left;
    stack[top++] = node.right;
  }
  // The tree yields blocks in order_'s sequence; sorting restores record order. Each block sits in
  // one leaf, so there are no duplicates.
  std::sort(out.begin(), out.end());
}
