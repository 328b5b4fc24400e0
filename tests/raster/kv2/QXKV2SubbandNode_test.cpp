/*
 * Builds trees of subband nodes for a region and a level, fills their leaves with known
 * coefficients and checks the tree's shape, its regions and its synthesis against a plain
 * whole-plane reference. A tree goes through a fixed order: build, allocate and fill the leaves,
 * synthesise, then read the result from the root. Overlap, restriction and copying work between
 * the trees of two neighbouring strips, so that coefficients already present are not filled again.
 * Those operations and the node constructor report trees or regions that do not fit through error
 * codes, which are pinned here too.
 */
#include "raster/kv2/QXKV2SubbandNode.h"

#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Synthesis.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Analysis.h"

#include "tests/raster/kv2/KV2TestDelegates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using kv2test::Plane;
using kv2test::codeOf;


// The pointers belong to the tree. Synthesis leaves the root without children, so a list collected
// before it must not be used afterwards.
std::vector<QXKV2SubbandNode*> leavesOf(QXKV2SubbandNode& root) {
  std::vector<QXKV2SubbandNode*> leaves;
  root.collectLeaves(leaves);
  return leaves;
}

// Random coefficients for every subband of an image of w x h with N levels.
std::vector<Plane> randomSubbands(int32_t w, int32_t h, int32_t levels, uint32_t seed) {
  // A fixed seed gives both sides of a comparison the same planes. The values themselves do not
  // matter, as no test expects particular numbers.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-50.0f, 50.0f);
  std::vector<Plane> bands;
  // There are 3 * levels + 1 subbands, number 0 being the lowest; three levels make 10 planes,
  // each with its own size.
  for (int32_t s = 0; s <= 3 * levels; ++s) {
    int32_t bw, bh;
    kv2test::subbandExtent(s, w, h, levels, &bw, &bh);
    Plane p(bw, bh);
    for (auto& v : p.samples) v = d(rng);
    bands.push_back(std::move(p));
  }
  return bands;
}

// Fills every leaf with a region from the subband planes (zeros beyond).
void fillLeaves(QXKV2SubbandNode& tree, const std::vector<Plane>& bands) {
  for (QXKV2SubbandNode* leaf : leavesOf(tree)) {
    // A leaf without a region has no samples to hold, for example the high vertical ones of an
    // image of one row.
    if (!leaf->hasRegion()) continue;
    leaf->allocatePlanes();
    // A magnified tree has leaves beyond the file's subbands. They keep what allocatePlanes gave
    // them, which has to be zero to match the reference.
    if (leaf->leafNumber() >= static_cast<int32_t>(bands.size())) continue;
    const Plane& p = bands[static_cast<size_t>(leaf->leafNumber())];
    // A failed assertion here only leaves fillLeaves, not the calling test.
    ASSERT_EQ(p.width, leaf->extentX());
    ASSERT_EQ(p.height, leaf->extentY());
    const QXRect& r = leaf->region();
    float* out = leaf->planes().plane(0);
    // The plane holds just the region, row by row, so subband coordinates are shifted by the
    // region's corner and the stride is the region's width.
    for (int32_t y = r.y0; y <= r.y1; ++y)
      for (int32_t x = r.x0; x <= r.x1; ++x) out[(y - r.y0) * r.width() + (x - r.x0)] = p.at(x, y);
  }
}

TEST(SubbandTree, LeavesAtLevelZeroAreTheFileSubbandsInOrder) {
  const int32_t w = 37, h = 21, n = 3;
  auto tree = buildRegionTree(w, h, 1, n, QXRect{0, 0, w - 1, h - 1}, 0);
  EXPECT_EQ(tree->gain(), 1.0f);
  const auto leaves = leavesOf(*tree);
  // Three levels give 3 * 3 + 1 = 10 leaves, and the loop below relies on leaf s being at index s.
  ASSERT_EQ(leaves.size(), static_cast<size_t>(3 * n + 1));
  for (int32_t s = 0; s <= 3 * n; ++s) {
    int32_t ew, eh;
    kv2test::subbandExtent(s, w, h, n, &ew, &eh);
    EXPECT_EQ(leaves[s]->leafNumber(), s);
    EXPECT_EQ(leaves[s]->extentX(), ew) << s;
    EXPECT_EQ(leaves[s]->extentY(), eh) << s;
    EXPECT_EQ(leaves[s]->gain(), kv2test::subbandGain(s, n)) << s;
    // The whole image needs every coefficient.
    EXPECT_EQ(leaves[s]->region(), (QXRect{0, 0, ew - 1, eh - 1})) << s;
  }
}

TEST(SubbandTree, LevelsChangeDepthLeafCountAndRootGain) {
  struct Case {
    int32_t level;
    size_t leaves;
    float rootGain;
    int32_t rootWidth;
  };
  const int32_t n = 3;
  // The leaf count is 3 * (n - level) + 1, so 7 at level 1 and 16 at level -2. The root gain grows
  // by the factor 1.3215904 for each level up and shrinks by it for each level of magnification.
  const Case cases[] = {{0, 10, 1.0f, 40},
                        {1, 7, 1.3215904f, 20},
                        {2, 4, 1.3215904f * 1.3215904f, 10},
                        {3, 1, 1.3215904f * 1.3215904f * 1.3215904f, 5},
                        {-1, 13, 1.0f / 1.3215904f, 80},
                        {-2, 16, 1.0f / (1.3215904f * 1.3215904f), 160}};
  for (const Case& c : cases) {
    // One pixel is enough, as leaf count, gain and extent follow from the level and not from the
    // region.
    auto tree = buildRegionTree(40, 40, 1, n, QXRect{0, 0, 0, 0}, c.level);
    EXPECT_EQ(leavesOf(*tree).size(), c.leaves) << c.level;
    EXPECT_FLOAT_EQ(tree->gain(), c.rootGain) << c.level;
    EXPECT_EQ(tree->extentX(), c.rootWidth) << c.level;
    EXPECT_EQ((c.level < 0) ? 1 : 0, tree->flags() & QXKV2SubbandNode::kMagnify);
  }
}

TEST(SubbandTree, OneSampleNeedsFiveChildSamplesExceptAtTheBorder) {
  // Pixel 30 halves to 15. The low child needs 15 - 1 to 15 + 3, the high child 15 - 2 to 15 + 2,
  // five samples each.
  auto inner = buildRegionTree(64, 64, 1, 1, QXRect{30, 30, 30, 30}, 0);
  EXPECT_EQ(inner->child(0, 0)->region(), (QXRect{14, 14, 18, 18}));
  EXPECT_EQ(inner->child(1, 1)->region(), (QXRect{13, 13, 17, 17}));
  // Column 0 and row 63 halve to 0 and 31, and the same reach is cut to the child's 0 to 31: low
  // columns -1 to 3 become 0 to 3, low rows 30 to 34 become 30 to 31.
  auto corner = buildRegionTree(64, 64, 1, 1, QXRect{0, 63, 0, 63}, 0);
  EXPECT_EQ(corner->child(0, 0)->region(), (QXRect{0, 30, 3, 31}));
  EXPECT_EQ(corner->child(1, 1)->region(), (QXRect{0, 29, 2, 31}));
}

TEST(SubbandTree, RefusesRegionsAndDepthsOutOfRange) {
  // In the order x0, y0, x1, y1 this is the single pixel at column 0, row 9: it lies inside the 10
  // x 10 image but outside any halved subband.
  const QXRect whole{0, 9, 0, 9};
  struct Case {
    QXRect region;
    int32_t depth;
    uint8_t flags;
    int32_t code;
  };
  // The node has two levels, and its extent goes 10, 5, 3, 2 with depth. A region up to 5
  // therefore fails at depth 1, while one up to 1 still fits at depth 3, so there the depth itself
  // is reported.
  const Case cases[] = {
      {{-1, 0, 3, 3}, 0, 0, QXError::kKV2RegionOutside}, {{0, 0, 10, 3}, 0, 0, QXError::kKV2RegionOutside},
      {{0, 0, 3, 10}, 0, 0, QXError::kKV2RegionOutside}, {{4, 0, 3, 3}, 0, 0, QXError::kKV2RegionOutside},
      {{0, 0, 5, 5}, 1, 0, QXError::kKV2RegionOutside},  {{0, 0, 1, 1}, 3, 0, QXError::kKV2Depth},
      {whole, -1, 0, QXError::kKV2Depth},                {{0, 0, 1, 1}, 3, QXKV2SubbandNode::kMagnify, QXError::kKV2MagnifiedDepth},
      // A region outside the subband at that depth is reported before the
      // depth itself (the extents halve on past the last level).
      {whole, 3, 0, QXError::kKV2RegionOutside},         {whole, 3, QXKV2SubbandNode::kMagnify, QXError::kKV2RegionOutside},
      {{0, 0, 0, 0}, 1 << 30, 0, QXError::kKV2Depth},
      {whole, -40, QXKV2SubbandNode::kMagnify, QXError::kKV2MagnifiedDepth},
      {whole, -1, QXKV2SubbandNode::kMagnify, 0},        {whole, 2, 0, QXError::kKV2RegionOutside},
  };
  // The constructor is called directly to reach flags and depths freely; code 0 marks the one
  // accepted case, a magnification by one level.
  for (const Case& c : cases)
    EXPECT_EQ(codeOf([&] { QXKV2SubbandNode(10, 10, 1, 2, c.depth, &c.region, c.flags, nullptr, false, false); }),
              c.code)
        << c.region.x0 << "," << c.region.x1 << "," << c.region.y0 << "," << c.region.y1 << " depth " << c.depth;
}

TEST(SubbandTree, ImageOfOneRowHasNoHighVerticalSubbands) {
  auto tree = buildRegionTree(9, 1, 1, 2, QXRect{0, 0, 8, 0}, 0);
  // The second index of child is the vertical one. One row halves to one low row and no high row,
  // so both children with a 1 there stay empty.
  EXPECT_FALSE(tree->child(0, 1)->hasRegion());
  EXPECT_FALSE(tree->child(1, 1)->hasRegion());
  EXPECT_TRUE(tree->child(1, 0)->hasRegion());
  const auto bands = randomSubbands(9, 1, 2, 3);
  fillLeaves(*tree, bands);
  synthesizeTree(*tree, nullptr);
  const Plane ref = kv2test::synthesise(bands, 9, 1, 2);
  // Exact equality holds only while both syntheses do the same float operations in the same order.
  for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(tree->planes().plane(0)[x], ref.at(x, 0));
}

// Regions of a 29 x 23 image with three levels, single pixels at the edges
// among them, synthesised through their trees at several levels, against the
// whole-plane synthesis of the same coefficients.
TEST(SubbandTree, WindowedSynthesisEqualsWholePlaneSynthesis) {
  const int32_t w = 29, h = 23, n = 3;
  const auto bands = randomSubbands(w, h, n, 11);
  for (int32_t level : {-1, 0, 1, 2, 3}) {
    int32_t lw = w, lh = h;
    // A level above 0 leaves out the finest subbands: level 2 keeps 3 * (3 - 2) + 1 = 4 of the 10
    // planes.
    std::vector<Plane> used(bands.begin(), bands.begin() + 3 * (n - std::max(level, 0)) + 1);
    int32_t levels = n - level;
    // Magnification adds one level on top, with a doubled size of 58 x 46. Its three new planes,
    // 10 to 12, get no coefficients, matching the leaves that fillLeaves skips.
    if (level < 0) {
      lw = w * 2, lh = h * 2;
      for (int32_t s = 3 * n + 1; s <= 3 * levels; ++s) {
        int32_t bw, bh;
        kv2test::subbandExtent(s, lw, lh, levels, &bw, &bh);
        used.emplace_back(bw, bh);
      }
    }
    // Halves with rounding up, 29 to 15, 8 and 4, and does nothing at levels 0 and -1.
    for (int32_t d = 0; d < level; ++d) lw = (lw + 1) / 2, lh = (lh + 1) / 2;
    const Plane ref = kv2test::synthesise(used, lw, lh, levels);
    // The regions stay non-empty even at level 3, where the image is 4 x 3 and the sixth one
    // shrinks to columns 1 to 2 of row 1.
    const QXRect regions[] = {{0, 0, lw - 1, lh - 1}, {0, 0, 0, 0},           {lw - 1, lh - 1, lw - 1, lh - 1},
                              {0, lh - 1, 0, lh - 1}, {lw - 1, 0, lw - 1, 0}, {1, lh / 3, lw / 2, lh - 2},
                              {lw / 2, 0, lw / 2, lh - 1}};
    for (const QXRect& r : regions) {
      auto tree = buildRegionTree(w, h, 1, n, r, level);
      fillLeaves(*tree, bands);
      synthesizeTree(*tree, nullptr);
      // The children are gone after synthesis and the samples lie in the root's own planes.
      ASSERT_FALSE(tree->hasChildren());
      const float* out = tree->planes().plane(0);
      for (int32_t y = r.y0; y <= r.y1; ++y)
        for (int32_t x = r.x0; x <= r.x1; ++x)
          ASSERT_EQ(out[(y - r.y0) * r.width() + (x - r.x0)], ref.at(x, y))
              << "level " << level << " region " << r.x0 << "," << r.y0 << " at " << x << "," << y;
    }
  }
}

TEST(SubbandTree, StripsAssembledThroughOverlapsEqualADirectFill) {
  const int32_t w = 40, h = 64, n = 3;
  const auto bands = randomSubbands(w, h, n, 21);
  // The strips share no pixel, but the filters reach past a strip's edge, so their trees need some
  // of the same coefficients.
  const QXRect s{3, 0, 30, 15}, t{3, 16, 30, 31};
  auto current = buildRegionTree(w, h, 1, n, s, 0);
  fillLeaves(*current, bands);
  auto next = buildRegionTree(w, h, 1, n, t, 0);
  // Taken while the current tree still has its filled leaves; after synthesis there would be no
  // children left to share.
  auto overlap = overlapTree(*current, *next);
  ASSERT_NE(overlap, nullptr);
  // What the next strip needs beyond the overlap. The two copies below have to cover each leaf of
  // the next tree between them.
  auto fresh = restrictTree(*next, *overlap);
  fillLeaves(*fresh, bands);
  copyPlanes(*next, *fresh);
  copyPlanes(*next, *overlap);
  auto direct = buildRegionTree(w, h, 1, n, t, 0);
  fillLeaves(*direct, bands);
  const auto a = leavesOf(*next), b = leavesOf(*direct), f = leavesOf(*fresh);
  bool someRestricted = false;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i]->region(), b[i]->region());
    // Shows that something was really reused: at least one fresh leaf is empty or starts at a
    // later row. Otherwise a restriction that removed nothing would pass as well.
    someRestricted = someRestricted || !f[i]->hasRegion() || f[i]->region().y0 > b[i]->region().y0;
    const size_t count = static_cast<size_t>(a[i]->width()) * static_cast<size_t>(a[i]->height());
    for (size_t k = 0; k < count; ++k) ASSERT_EQ(a[i]->planes().plane(0)[k], b[i]->planes().plane(0)[k]) << i;
  }
  EXPECT_TRUE(someRestricted);
}

TEST(SubbandTree, TreeOperationsRefuseTreesThatDoNotFit) {
  auto a = buildRegionTree(40, 40, 1, 2, QXRect{0, 0, 9, 9}, 0);
  auto shallow = buildRegionTree(40, 40, 1, 2, QXRect{0, 0, 9, 9}, 1);
  auto below = buildRegionTree(40, 40, 1, 2, QXRect{0, 10, 9, 19}, 0);
  auto otherColumns = buildRegionTree(40, 40, 1, 2, QXRect{20, 0, 29, 9}, 0);
  // Only this tree gets coefficients, as it is the one the overlaps are taken from.
  fillLeaves(*a, randomSubbands(40, 40, 2, 1));
  EXPECT_EQ(codeOf([&] { overlapTree(*a, *shallow); }), QXError::kKV2OverlapDepth);
  EXPECT_EQ(codeOf([&] { restrictTree(*a, *shallow); }), QXError::kKV2RestrictDepth);
  EXPECT_EQ(codeOf([&] { copyPlanes(*a, *shallow); }), QXError::kKV2CopyShape);
  // Against a root without children both depth and shape differ: a
  // restriction names the shape, an overlap the depth.
  auto leafOnly = buildRegionTree(40, 40, 1, 2, QXRect{0, 0, 9, 9}, 2);
  EXPECT_EQ(codeOf([&] { restrictTree(*a, *leafOnly); }), QXError::kKV2RestrictShape);
  EXPECT_EQ(codeOf([&] { overlapTree(*a, *leafOnly); }), QXError::kKV2OverlapDepth);
  // Columns apart: the leaves below the root share nothing.
  EXPECT_EQ(codeOf([&] { overlapTree(*a, *otherColumns); }), QXError::kKV2RegionRows);
  // Same columns and adjoining rows, so this overlap exists; it then serves to show that a tree
  // with other columns refuses it.
  auto overlap = overlapTree(*a, *below);
  ASSERT_NE(overlap, nullptr);
  EXPECT_EQ(codeOf([&] { restrictTree(*otherColumns, *overlap); }), QXError::kKV2RegionRows);
  EXPECT_EQ(codeOf([&] { copyPlanes(*otherColumns, *overlap); }), QXError::kKV2SourceRows);
}


TEST(SubbandTree, InterruptDuringTheColumnPassStops) {
  auto tree = buildRegionTree(32, 32, 1, 2, QXRect{0, 0, 31, 31}, 0);
  fillLeaves(*tree, randomSubbands(32, 32, 2, 2));
  kv2test::StopAfter interrupt(5);
  QXDelegateHolder holder(nullptr, &interrupt);
  // An interrupted synthesis ends in the same code as an interrupted render of the whole stage.
  EXPECT_EQ(codeOf([&] { synthesizeTree(*tree, &holder); }), QXError::kKV2Interrupted);
}

}  // namespace
