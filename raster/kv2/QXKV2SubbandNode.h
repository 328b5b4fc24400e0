// The quadtree of subband nodes that covers exactly the wavelet coefficients a
// rectangle of a KV2 image needs at one resolution level, with the float
// sample planes of its nodes.
#pragma once

#include "raster/kv2/QXKV2Workspace.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/framework/scene/QXRect.h"

class QXKV2Decoder;
class QXScene;

// The band planes of one node, all in one block: plane i starts
// i x width x height floats after plane 0, rows are width floats apart.
// Planes move between nodes by transfer of the block. The block comes from
// the workspace when one is given (and goes back to it), else from the heap.
class QXKV2SamplePlanes {
 public:
  QXKV2SamplePlanes() = default;
  // count planes of width x height floats, zeroed unless the caller will
  // write every sample.
  enum Contents { kZeroed, kUninitialised };
  QXKV2SamplePlanes(int32_t count, int32_t width, int32_t height, Contents contents = kZeroed,
                    QXKV2Workspace* workspace = nullptr);

  bool empty() const { return size_ == 0; }
  int32_t count() const { return count_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return width_; }
  // Floats from the start of plane 0 to the start of plane i.
  ptrdiff_t planeOffset(int32_t i) const { return static_cast<ptrdiff_t>(i) * width_ * height_; }
  // Plane i; 8001 when there is no such plane.
  float* plane(int32_t i);
  const float* plane(int32_t i) const { return const_cast<QXKV2SamplePlanes*>(this)->plane(i); }

 private:
  QXKV2FloatBlock samples_;
  size_t size_ = 0;
  int32_t count_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class QXKV2SubbandNode {
 public:
  // Flag bit: levels below 0 (magnifications) are allowed.
  static constexpr uint8_t kMagnify = 1;

  // Builds a node for the region (inclusive sample coordinates; none when null) of the subband at depth
  // of an image of fullWidth x fullHeight with the given bands and levels,
  // and recursively its children. With a parent the node is that parent's
  // child (highH, highV); without one it is a root at level depth.
  // 8008 for a region outside the subband; 8009 (magnified) or 8010 for a
  // depth out of range.
  QXKV2SubbandNode(int32_t fullWidth, int32_t fullHeight, int32_t bands, int32_t levels, int32_t depth,
                   const QXRect* region, uint8_t flags, QXKV2SubbandNode* parent, bool highH, bool highV);
  ~QXKV2SubbandNode();
  QXKV2SubbandNode(const QXKV2SubbandNode&) = delete;
  // Nodes are made and dropped for every strip: their memory is recycled
  // through a per-thread list of freed nodes rather than the heap.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;
  QXKV2SubbandNode& operator=(const QXKV2SubbandNode&) = delete;

  int32_t bands() const { return bands_; }
  int32_t levels() const { return levels_; }
  int32_t depth() const { return depth_; }
  int32_t leafNumber() const { return leafNumber_; }
  // Size of this subband for the whole image.
  int32_t extentX() const { return extentX_; }
  int32_t extentY() const { return extentY_; }
  float gain() const { return gain_; }
  uint8_t flags() const { return flags_; }
  bool hasRegion() const { return hasRegion_; }
  const QXRect& region() const { return region_; }
  QXKV2SubbandNode* parent() const { return parent_; }
  // Where the tree's planes and temporaries come from (null: the heap);
  // every node of a tree, and of the trees made from it, has the root's.
  QXKV2Workspace* workspace() const { return workspace_; }
  // Sets it for this node and its subtree.
  void setWorkspace(QXKV2Workspace* workspace);
  bool hasChildren() const { return children_[0][0] != nullptr; }
  QXKV2SubbandNode* child(int h, int v) const { return children_[h][v].get(); }
  void deleteChildren();

  // Row stride, width and height of the planes: the region's size.
  // The region lies inside the subband's extents, so its sides fit 32 bits.
  int32_t width() const { return hasRegion_ ? static_cast<int32_t>(region_.width()) : 0; }
  int32_t height() const { return hasRegion_ ? static_cast<int32_t>(region_.height()) : 0; }
  int32_t stride() const { return width(); }

  bool hasPlanes() const { return !planes_.empty(); }
  QXKV2SamplePlanes& planes() { return planes_; }
  const QXKV2SamplePlanes& planes() const { return planes_; }
  // Planes of the region's size for every band, zeroed unless asked not to.
  void allocatePlanes(QXKV2SamplePlanes::Contents contents = QXKV2SamplePlanes::kZeroed);
  // 8017 when the planes are not of the region's size, 8019 when their
  // count is not the band count.
  void setPlanes(QXKV2SamplePlanes&& planes);

  // The leaves in leaf order (the order of the file's subbands).
  void collectLeaves(std::vector<QXKV2SubbandNode*>& out);

 private:
  friend std::unique_ptr<QXKV2SubbandNode> restrictTree(const QXKV2SubbandNode&, const QXKV2SubbandNode&,
                                                       QXKV2SubbandNode*);
  friend std::unique_ptr<QXKV2SubbandNode> overlapTree(const QXKV2SubbandNode&, const QXKV2SubbandNode&,
                                                      QXKV2SubbandNode*);
  // A node of the same subband as other, without region, planes or children.
  QXKV2SubbandNode(const QXKV2SubbandNode& other, QXKV2SubbandNode* parent);
  void buildChildren();
  int32_t numberLeaves(int32_t next);

  QXKV2SamplePlanes planes_;
  int32_t bands_ = 0;
  int32_t levels_ = 0;
  int32_t depth_ = 0;
  int32_t leafNumber_ = 0;
  int32_t extentX_ = 0;
  int32_t extentY_ = 0;
  float gain_ = 1.0f;
  bool hasRegion_ = false;
  QXRect region_;
  std::unique_ptr<QXKV2SubbandNode> children_[2][2];
  QXKV2SubbandNode* parent_ = nullptr;
  QXKV2Workspace* workspace_ = nullptr;
  uint8_t flags_ = 0;
};

// The tree for the rectangle (at the level's coordinates) of an image at
// level; magnification allowed for level < 0. Its planes come from the
// workspace when one is given.
std::unique_ptr<QXKV2SubbandNode> buildRegionTree(int32_t fullWidth, int32_t fullHeight, int32_t bands,
                                                  int32_t levels, const QXRect& region, int32_t level,
                                                  QXKV2Workspace* workspace = nullptr);
// The same for the scene's rectangle of the decoder's image.
std::unique_ptr<QXKV2SubbandNode> buildRegionTree(const QXKV2Decoder& decoder, const QXScene& scene, int32_t level,
                                                  QXKV2Workspace* workspace = nullptr);

// A copy of tree's shape whose regions keep only the rows after overlap's
// rows (tree's whole region where overlap has none; no region where every
// row is in overlap). 8016 or 8015 for another shape or depth; 8014 unless
// overlap's region has tree's columns, its first row and at most its last.
std::unique_ptr<QXKV2SubbandNode> restrictTree(const QXKV2SubbandNode& tree, const QXKV2SubbandNode& overlap,
                                               QXKV2SubbandNode* parent = nullptr);

// The regions common to current and next, the leaves holding current's
// samples of them; none when the first leaf has no common region. 8012 or
// 8013 for another depth or shape; 8014 for an empty common region of a leaf
// below the root.
std::unique_ptr<QXKV2SubbandNode> overlapTree(const QXKV2SubbandNode& current, const QXKV2SubbandNode& next,
                                              QXKV2SubbandNode* parent = nullptr);

// Copies every leaf's planes of source into the target's leaves, at row
// (source y0 - target y0); the target's planes are allocated when absent.
// 8011 for another shape; 8023 unless a source region has the target's
// columns and lies within its rows.
void copyPlanes(QXKV2SubbandNode& target, const QXKV2SubbandNode& source);
