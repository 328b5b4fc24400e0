// Per-subband index of block rectangles, for finding the blocks that
// intersect a region without scanning every record: a bounding-box tree over
// the rectangles, built once. Its size grows linearly with the block count.
#pragma once

#include <cstdint>
#include <vector>

class QXKV2BlockIndex {
 public:
  struct Rect {
    int32_t x0, y0, x1, y1;  // inclusive
  };

  // rects[k] is the rectangle of block record k.
  explicit QXKV2BlockIndex(std::vector<Rect> rects);

  uint32_t blockCount() const { return static_cast<uint32_t>(rects_.size()); }
  // Fills out with the record indices, ascending, of every block whose
  // rectangle intersects (x0, y0)..(x1, y1); an inverted region finds none.
  void find(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<uint32_t>& out) const;

 private:
  struct Node {
    Rect box;
    uint32_t begin, end;  // range of order_ below this node
    uint32_t left, right;  // child nodes, 0 for a leaf
  };
  uint32_t build(uint32_t begin, uint32_t end);

  std::vector<Rect> rects_;
  std::vector<uint32_t> order_;
  std::vector<Node> nodes_;
};
