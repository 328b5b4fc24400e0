/*
 * Works out which samples of each subband a region of the image depends on, as a tree built from
 * the root down: a node above the last level splits into four children, and the nodes at the last
 * level are the leaves whose planes hold coefficients. Strips that follow each other share leaf
 * rows in three steps. overlapTree copies the common rows out of the current tree while its leaves
 * still have their planes, restrictTree describes the rows of the next tree that remain to be
 * decoded, and copyPlanes puts both parts into that tree. These walks go through two trees in step
 * and refuse trees that differ in shape.
 */
#include "raster/kv2/QXKV2SubbandNode.h"

#include "raster/framework/scene/QXScene.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Decoder.h"
#include "raster/kv2/QXKV2Lifting.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A child's gain takes one factor per axis. The low and high factors are reciprocal to rounding,
// so a child that is high on one axis keeps its parent's gain. kLevelFactor is kLowFactor squared
// to six decimals, so a root starting at depth 2 has nearly the gain a low-pass node at depth 2
// has under a root at depth 0.
constexpr float kLowFactor = 1.1496044f;
constexpr float kHighFactor = 0.8698644206960049f;
constexpr float kLevelFactor = 1.3215904f;

[[noreturn]] void fail(int32_t code) { throw QXUtilException(code); }

// The samples of a child (low- or high-pass) that outputs s .. e of its
// parent's axis depend on, at least five, inside the child's extent.
// Answers false when the child has no samples on this axis.
bool childAxis(int32_t s, int32_t e, bool high, int32_t extent, int32_t* start, int32_t* end) {
  if (extent <= 0) return false;
  int32_t a = high ? QXKV2Lift::highWindowStart(s) : QXKV2Lift::lowWindowStart(s);
  int32_t b = QXKV2Lift::windowEnd(e);
  // Widening comes before clamping, so near an edge fewer than five samples can remain: a window
  // -2 .. 1 becomes -2 .. 2 and then 0 .. 2.
  if (b < a + 4) b = a + 4;
  a = std::max(a, 0);
  b = std::min(b, extent - 1);
  *start = a;
  *end = b;
  return true;
}

// Child order of construction, numbering and synthesis.
constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Compares this one pair of nodes only; the callers recurse and so compare the trees pair by pair.
bool sameShape(const QXKV2SubbandNode& a, const QXKV2SubbandNode& b) { return a.hasChildren() == b.hasChildren(); }

}  // namespace

QXKV2SamplePlanes::QXKV2SamplePlanes(int32_t count, int32_t width, int32_t height, Contents contents,
                                     QXKV2Workspace* workspace)
    : count_(count), width_(width), height_(height) {
  // In 64 bits, and no more floats than a pointer difference can span (a
  // 32-bit size_t included).
  if (count <= 0 || width <= 0 || height <= 0) return;
  // Both sides are below 2^31, so this product fits 64 bits. The product with count might not,
  // hence the division in the test that follows.
  const uint64_t perPlane = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) / sizeof(float);
  if (perPlane > limit / static_cast<uint64_t>(count)) fail(QXError::kOutOfMemory);
  size_ = static_cast<size_t>(perPlane * static_cast<uint64_t>(count));
  samples_ = workspace ? workspace->acquire(size_) : QXKV2FloatBlock::onHeap(size_);
  // With other contents the floats may hold anything, so whoever asks for kUninitialised has to
  // write every sample before it is read.
  if (contents == kZeroed) std::fill(samples_.data(), samples_.data() + size_, 0.0f);
}

float* QXKV2SamplePlanes::plane(int32_t i) {
  if (i < 0 || i >= count_ || size_ == 0) fail(QXError::kKV2PlaneIndex);
  return samples_.data() + planeOffset(i);
}

// Builds the whole subtree below the node. With a parent, the extents and gain come from it and
// fullWidth and fullHeight are ignored; a null region makes a node that has extents but needs no
// samples.
QXKV2SubbandNode::QXKV2SubbandNode(int32_t fullWidth, int32_t fullHeight, int32_t bands, int32_t levels,
                                   int32_t depth, const QXRect* region, uint8_t flags, QXKV2SubbandNode* parent,
                                   bool highH, bool highV)
    : bands_(bands), levels_(levels), depth_(depth), parent_(parent), flags_(flags) {
  if (parent) workspace_ = parent->workspace_;
  const bool magnify = (flags & kMagnify) != 0;
  if (parent) {
    gain_ = parent->gain_ * (highH ? kHighFactor : kLowFactor) * (highV ? kHighFactor : kLowFactor);
    // The low half takes the odd sample: an extent of 5 splits into 3 low and 2 high, an extent of
    // 1 into 1 and 0.
    extentX_ = highH ? parent->extentX_ / 2 : (parent->extentX_ + 1) / 2;
    extentY_ = highV ? parent->extentY_ / 2 : (parent->extentY_ + 1) / 2;
  } else {
    // Magnified extents are computed in 64 bits and must leave the
    // synthesis windows room in a coordinate.
    int64_t x = fullWidth, y = fullHeight;
    if (magnify && depth < 0) {
      // Tested before shifting: a 32-bit size moved by at most 31 bits stays inside 64 bits. At
      // depth -2 a width of 100 becomes 400.
      if (-depth > 31) fail(QXError::kKV2MagnifiedDepth);
      x <<= -depth;
      y <<= -depth;
      if (x > QXKV2Lift::kMaxExtent || y > QXKV2Lift::kMaxExtent)
        fail(QXError::kKV2MagnifiedDepth);
    }
    // Halving stops changing anything once both sides are 1 or less.
    for (int32_t d = 0; d < depth && (x > 1 || y > 1); ++d) x = (x + 1) / 2, y = (y + 1) / 2;
    extentX_ = static_cast<int32_t>(x);
    extentY_ = static_cast<int32_t>(y);
  }
  // The region is checked against the extents first, then the depth.
  if (region) {
    // Corners are inclusive, so an extent of 8 admits columns 0 .. 7.
    if (region->x0 < 0 || region->y0 < 0 || region->x1 >= extentX_ || region->y1 >= extentY_ ||
        region->x1 < region->x0 || region->y1 < region->y0)
      fail(QXError::kKV2RegionOutside);
    region_ = *region;
    hasRegion_ = true;
  }
  // A depth equal to levels is allowed and makes the root itself a leaf. Negative depths pass only
  // with kMagnify.
  if (magnify ? depth > levels : (depth < 0 || depth > levels))
    fail(magnify ? QXError::kKV2MagnifiedDepth : QXError::kKV2Depth);
  if (!parent) {
    float g = 1.0f;
    for (int32_t d = 0; d < (depth < 0 ? -depth : depth); ++d) g = g * kLevelFactor;
    gain_ = depth < 0 ? 1.0f / g : g;
  }
  if (depth_ < levels_) buildChildren();
  // Only the root numbers, once the whole tree stands, so the numbers run through all leaves
  // without repeats.
  if (!parent) numberLeaves(0);
}

// Copies the description of a node, its leaf number and workspace included, but not its region,
// planes or children; restrictTree and overlapTree fill in what they need of these.
QXKV2SubbandNode::QXKV2SubbandNode(const QXKV2SubbandNode& other, QXKV2SubbandNode* parent)
    : bands_(other.bands_),
      levels_(other.levels_),
      depth_(other.depth_),
      leafNumber_(other.leafNumber_),
      extentX_(other.extentX_),
      extentY_(other.extentY_),
      gain_(other.gain_),
      parent_(parent),
      workspace_(other.workspace_),
      flags_(other.flags_) {}

QXKV2SubbandNode::~QXKV2SubbandNode() = default;

namespace {
// Freed nodes of this thread, reused by the next ones; the list grows to the
// most nodes a thread has had at once and is freed when the thread ends.
struct FreeNodes {
  std::vector<void*> nodes;
  ~FreeNodes() {
    for (void* p : nodes) ::operator delete(p);
  }
};
// One list per thread needs no lock. A node deleted on another thread than the one that created it
// joins the deleting thread's list.
thread_local FreeNodes freeNodes;
}  // namespace

void* QXKV2SubbandNode::operator new(size_t size) {
  // Blocks in the list all have exactly this size, so a request for another size must go to the
  // heap.
  if (size == sizeof(QXKV2SubbandNode) && !freeNodes.nodes.empty()) {
    void* p = freeNodes.nodes.back();
    freeNodes.nodes.pop_back();
    return p;
  }
  return ::operator new(size);
}

void QXKV2SubbandNode::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  if (size == sizeof(QXKV2SubbandNode)) {
    // Growing the list can throw, and an exception leaving this noexcept function would end the
    // program.
    try {
      freeNodes.nodes.push_back(p);
      return;
    } catch (...) {
      // No room to keep it: it goes back to the heap.
    }
  }
  ::operator delete(p);
}

void QXKV2SubbandNode::buildChildren() {
  for (const auto& hv : kOrder) {
    const int h = hv[0], v = hv[1];
    // Only the low-pass child in both directions is split further; the other three get the last
    // depth and so become leaves at once.
    const int32_t childDepth = (h == 0 && v == 0) ? depth_ + 1 : levels_;
    // Has to match the constructor's halving: the region is clamped to these extents here and
    // checked against the child's own there.
    const int32_t cx = h ? extentX_ / 2 : (extentX_ + 1) / 2;
    const int32_t cy = v ? extentY_ / 2 : (extentY_ + 1) / 2;
    QXRect r;
    // A subband without samples on an axis (an axis of one sample has no
    // high-pass half) gets no region: nothing in it is read.
    const bool has = hasRegion_ && childAxis(region_.x0, region_.x1, h != 0, cx, &r.x0, &r.x1) &&
                     childAxis(region_.y0, region_.y1, v != 0, cy, &r.y0, &r.y1);
    // A child is made even when it has no region, so the tree's shape depends on depth and levels
    // alone. That is what lets the trees of two different strips be walked in step.
    children_[h][v] =
        std::make_unique<QXKV2SubbandNode>(0, 0, bands_, levels_, childDepth, has ? &r : nullptr, flags_, this,
                                           h != 0, v != 0);
  }
}

// Depth first with the low-pass child first, so numbers start at the deepest level. Depth 2 of 5
// levels gives 3 * 3 + 1 = 10 leaves: 0 .. 3 at the bottom, then 4 .. 6 and 7 .. 9. A subband
// therefore keeps its number whatever depth the root starts at, and leaves without a region take
// one too.
int32_t QXKV2SubbandNode::numberLeaves(int32_t next) {
  if (!hasChildren()) {
    leafNumber_ = next;
    return next + 1;
  }
  for (const auto& hv : kOrder) next = children_[hv[0]][hv[1]]->numberLeaves(next);
  return next;
}

void QXKV2SubbandNode::collectLeaves(std::vector<QXKV2SubbandNode*>& out) {
  if (!hasChildren()) {
    out.push_back(this);
    return;
  }
  for (const auto& hv : kOrder) children_[hv[0]][hv[1]]->collectLeaves(out);
}

void QXKV2SubbandNode::setWorkspace(QXKV2Workspace* workspace) {
  workspace_ = workspace;
  if (hasChildren())
    for (const auto& hv : kOrder) children_[hv[0]][hv[1]]->setWorkspace(workspace);
}

void QXKV2SubbandNode::deleteChildren() {
  for (auto& row : children_)
    for (auto& c : row) c.reset();
}

void QXKV2SubbandNode::allocatePlanes(QXKV2SamplePlanes::Contents contents) {
  planes_ = QXKV2SamplePlanes(bands_, width(), height(), contents, workspace_);
}

void QXKV2SubbandNode::setPlanes(QXKV2SamplePlanes&& planes) {
  // Both checks come before the move, so refused planes stay with the caller.
  if (planes.width() != width() || planes.height() != height()) fail(QXError::kKV2PlaneSize);
  if (planes.count() != bands_) fail(QXError::kKV2PlaneCount);
  planes_ = std::move(planes);
}

std::unique_ptr<QXKV2SubbandNode> buildRegionTree(int32_t fullWidth, int32_t fullHeight, int32_t bands,
                                                  int32_t levels, const QXRect& region, int32_t level,
                                                  QXKV2Workspace* workspace) {
  auto root = std::make_unique<QXKV2SubbandNode>(fullWidth, fullHeight, bands, levels, level, &region,
                                                 level < 0 ? QXKV2SubbandNode::kMagnify : 0, nullptr, false, false);
  // Set after construction, when the children already exist, so it has to be passed down to them.
  // Building allocates no planes, so none miss the workspace.
  root->setWorkspace(workspace);
  return root;
}

std::unique_ptr<QXKV2SubbandNode> buildRegionTree(const QXKV2Decoder& decoder, const QXScene& scene, int32_t level,
                                                  QXKV2Workspace* workspace) {
  // The header's values are bounded when the decoder reads them.
  return buildRegionTree(static_cast<int32_t>(decoder.width()), static_cast<int32_t>(decoder.height()),
                         static_cast<int32_t>(decoder.bands()), static_cast<int32_t>(decoder.levels()),
                         scene.rect(), level, workspace);
}

// Answers a copy of the tree without planes, its regions cut to the rows below the overlap. Rows
// 10 .. 29 with an overlap of 10 .. 14 leave 15 .. 29. An overlap node without a region leaves the
// full region.
std::unique_ptr<QXKV2SubbandNode> restrictTree(const QXKV2SubbandNode& tree, const QXKV2SubbandNode& overlap,
                                               QXKV2SubbandNode* parent) {
  if (!sameShape(tree, overlap)) fail(QXError::kKV2RestrictShape);
  if (tree.depth() != overlap.depth()) fail(QXError::kKV2RestrictDepth);
  std::unique_ptr<QXKV2SubbandNode> copy(new QXKV2SubbandNode(tree, parent));
  if (overlap.hasRegion()) {
    const QXRect& t = tree.region();
    const QXRect& o = overlap.region();
    // The overlap must have the same columns and start at the same top row; otherwise the
    // remainder would not be a single rectangle below it.
    if (!tree.hasRegion() || o.x0 != t.x0 || o.x1 != t.x1 || o.y0 != t.y0 || o.y1 > t.y1)
      fail(QXError::kKV2RegionRows);
    // When the overlap reaches the last row, the copy gets no region: nothing is left to decode
    // there.
    if (o.y1 < t.y1) {
      copy->region_ = QXRect{t.x0, o.y1 + 1, t.x1, t.y1};
      copy->hasRegion_ = true;
    }
  } else if (tree.hasRegion()) {
    copy->region_ = tree.region();
    copy->hasRegion_ = true;
  }
  if (tree.hasChildren())
    for (const auto& hv : kOrder)
      copy->children_[hv[0]][hv[1]] =
          restrictTree(*tree.child(hv[0], hv[1]), *overlap.child(hv[0], hv[1]), copy.get());
  return copy;
}

// Current's leaves must still hold their coefficients, as the common rows are copied and not
// shared. Answers null when there is nothing to hand on.
std::unique_ptr<QXKV2SubbandNode> overlapTree(const QXKV2SubbandNode& current, const QXKV2SubbandNode& next,
                                              QXKV2SubbandNode* parent) {
  if (current.depth() != next.depth()) fail(QXError::kKV2OverlapDepth);
  if (!sameShape(current, next)) fail(QXError::kKV2OverlapShape);
  std::unique_ptr<QXKV2SubbandNode> node(new QXKV2SubbandNode(current, parent));
  if (current.hasRegion() && next.hasRegion()) {
    const QXRect& c = current.region();
    const QXRect& n = next.region();
    const QXRect r = c.intersect(n);
    // Inner nodes may well have nothing in common: strips of rows 0 .. 63 and 64 .. 127 are
    // disjoint at the root, and only the synthesis windows make their leaves meet. A leaf below
    // the root whose two regions are disjoint is an error. A root that is itself a leaf is exempt
    // and ends in the null answer.
    if (r.width() > 0 && r.height() > 0) {
      node->region_ = r;
      node->hasRegion_ = true;
    } else if (!current.hasChildren() && parent) {
      fail(QXError::kKV2RegionRows);
    }
  }
  if (current.hasChildren()) {
    for (const auto& hv : kOrder)
      node->children_[hv[0]][hv[1]] = overlapTree(*current.child(hv[0], hv[1]), *next.child(hv[0], hv[1]), node.get());
  } else if (node->hasRegion_) {
    // The leaf keeps current's samples of the common rows and columns.
    const QXRect& c = current.region();
    const QXRect& r = node->region_;
    const QXKV2SamplePlanes& from = current.planes();
    node->allocatePlanes(QXKV2SamplePlanes::kUninitialised);
    for (int32_t b = 0; b < node->bands_; ++b) {
      // Skips to the first common sample: with current starting at row 10, the common part at row
      // 26, equal first columns and a stride of 50, that is 16 * 50 = 800 floats in.
      const float* src = from.plane(b) + static_cast<ptrdiff_t>(r.y0 - c.y0) * from.stride() + (r.x0 - c.x0);
      float* dst = node->planes_.plane(b);
      for (int32_t y = 0; y < r.height(); ++y)
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * r.width(), src + static_cast<ptrdiff_t>(y) * from.stride(),
                    sizeof(float) * static_cast<size_t>(r.width()));
    }
  }
  if (!parent) {
    // The leaf numbered 0 decides for the whole tree: if it has no common samples, the overlap is
    // dropped.
    const QXKV2SubbandNode* first = node.get();
    while (first->hasChildren()) first = first->child(0, 0);
    if (!first->hasRegion()) return nullptr;
  }
  return node;
}

// Meant to be called once for each part of a target. For a target of rows 10 .. 29, a first source
// of 15 .. 29 allocates the planes and zeroes 10 .. 14; a second source of 10 .. 14 then
// overwrites just those rows.
void copyPlanes(QXKV2SubbandNode& target, const QXKV2SubbandNode& source) {
  if (!sameShape(target, source)) fail(QXError::kKV2CopyShape);
  if (target.hasChildren()) {
    for (const auto& hv : kOrder) copyPlanes(*target.child(hv[0], hv[1]), *source.child(hv[0], hv[1]));
    return;
  }
  // A source leaf without a region brings nothing and leaves the target untouched, planes
  // unallocated included.
  if (!source.hasRegion()) return;
  const QXRect& t = target.region();
  const QXRect& s = source.region();
  // Equal columns mean equal row lengths, which is why all rows of a band can be copied in one go
  // below.
  if (!target.hasRegion() || s.x0 != t.x0 || s.x1 != t.x1 || s.y0 < t.y0 || s.y1 > t.y1)
    fail(QXError::kKV2SourceRows);
  if (source.bands() != target.bands()) fail(QXError::kKV2PlaneCount);
  const size_t rowBytes = sizeof(float) * static_cast<size_t>(t.width());
  if (!target.hasPlanes()) {
    // Only the rows the source does not bring are zeroed.
    target.allocatePlanes(QXKV2SamplePlanes::kUninitialised);
    QXKV2SamplePlanes& fresh = target.planes();
    for (int32_t b = 0; b < target.bands(); ++b) {
      float* p = fresh.plane(b);
      std::memset(p, 0, rowBytes * static_cast<size_t>(s.y0 - t.y0));
      std::memset(p + static_cast<ptrdiff_t>(s.y1 + 1 - t.y0) * fresh.stride(), 0,
                  rowBytes * static_cast<size_t>(t.y1 - s.y1));
    }
  }
  const QXKV2SamplePlanes& from = source.planes();
  QXKV2SamplePlanes& to = target.planes();
  for (int32_t b = 0; b < target.bands(); ++b)
    std::memcpy(to.plane(b) + static_cast<ptrdiff_t>(s.y0 - t.y0) * to.stride(), from.plane(b),
                rowBytes * static_cast<size_t>(s.height()));
}
