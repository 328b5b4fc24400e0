#include "raster/kv2/QXKV2Workspace.h"

#include "raster/kv2/QXKV2SubbandNode.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(QXKV2Workspace, BlocksComeBackAndAreReusedBestFit) {
  QXKV2Workspace w;
  float* small;
  float* large;
  {
    QXKV2FloatBlock a = w.acquire(100);
    QXKV2FloatBlock b = w.acquire(1000);
    small = a.data();
    large = b.data();
    EXPECT_GE(a.capacity(), 100u);
    EXPECT_EQ(w.keptBlocks(), 0u);
  }
  EXPECT_EQ(w.keptBlocks(), 2u);
  // The smallest block that fits, not the first or the largest.
  QXKV2FloatBlock c = w.acquire(50);
  EXPECT_EQ(c.data(), small);
  QXKV2FloatBlock d = w.acquire(500);
  EXPECT_EQ(d.data(), large);
  EXPECT_EQ(w.keptBlocks(), 0u);
}

TEST(QXKV2Workspace, TrimFreesOnlyBlocksNotTakenSinceTheLastTrim) {
  QXKV2Workspace w;
  { QXKV2FloatBlock a = w.acquire(10), b = w.acquire(20); }
  // Nothing fits: a new block, the kept ones stay.
  { QXKV2FloatBlock big = w.acquire(5000); EXPECT_GE(big.capacity(), 5000u); }
  EXPECT_EQ(w.keptBlocks(), 3u);
  EXPECT_EQ(w.keptFloats(), 10u + 20u + 5000u);
  // Taken since the last trim (every one was): all stay.
  w.trim();
  EXPECT_EQ(w.keptBlocks(), 3u);
  // The next round takes two of them; the trim after it frees the third.
  { QXKV2FloatBlock a = w.acquire(15), b = w.acquire(4000); }
  w.trim();
  EXPECT_EQ(w.keptBlocks(), 2u);
  EXPECT_EQ(w.keptFloats(), 20u + 5000u);
  // A block on loan over a trim is kept once it comes back.
  QXKV2FloatBlock held = w.acquire(20);
  w.trim();
  EXPECT_EQ(w.keptBlocks(), 0u);
  // Moving a block keeps one loan; releasing it early hands it back once.
  QXKV2FloatBlock moved = std::move(held);
  EXPECT_EQ(held.data(), nullptr);
  moved.release();
  moved.release();
  EXPECT_EQ(w.keptBlocks(), 1u);
}

TEST(QXKV2Workspace, TreesDerivedFromARootShareItsWorkspaceAndReturnTheirPlanes) {
  QXKV2Workspace w;
  {
    auto a = buildRegionTree(256, 256, 1, 3, QXRect{0, 0, 255, 63}, 0, &w);
    auto b = buildRegionTree(256, 256, 1, 3, QXRect{0, 48, 255, 127}, 0, &w);
    std::vector<QXKV2SubbandNode*> leaves;
    a->collectLeaves(leaves);
    for (QXKV2SubbandNode* leaf : leaves) {
      EXPECT_EQ(leaf->workspace(), &w);
      leaf->allocatePlanes();
      // Zeroed on request even when the block is a reused one.
      EXPECT_EQ(leaf->planes().plane(0)[leaf->width() * leaf->height() - 1], 0.0f);
    }
    auto overlap = overlapTree(*a, *b);
    ASSERT_TRUE(overlap);
    auto rest = restrictTree(*b, *overlap);
    EXPECT_EQ(overlap->workspace(), &w);
    EXPECT_EQ(rest->child(1, 1)->workspace(), &w);
  }
  const size_t kept = w.keptBlocks();
  EXPECT_GT(kept, 0u);
  // The same work again takes its planes from what was kept.
  {
    auto a = buildRegionTree(256, 256, 1, 3, QXRect{0, 0, 255, 63}, 0, &w);
    std::vector<QXKV2SubbandNode*> leaves;
    a->collectLeaves(leaves);
    for (QXKV2SubbandNode* leaf : leaves) leaf->allocatePlanes();
  }
  EXPECT_EQ(w.keptBlocks(), kept);
}

TEST(QXKV2Workspace, NodesFreedOnAnotherThreadAreRecycledThereAndFreedWithIt) {
  // Nodes keep their memory on the freeing thread's list; a thread that
  // ends frees its list. Under the sanitizers a node handed to the wrong
  // heap, or freed twice, shows.
  auto tree = buildRegionTree(512, 512, 3, 4, QXRect{0, 0, 511, 127}, 0);
  std::thread([&] {
    tree.reset();
    auto again = buildRegionTree(512, 512, 3, 4, QXRect{0, 100, 511, 227}, 0);
    EXPECT_TRUE(again->hasChildren());
  }).join();
  auto here = buildRegionTree(512, 512, 3, 4, QXRect{0, 0, 511, 127}, 0);
  std::vector<QXKV2SubbandNode*> leaves;
  here->collectLeaves(leaves);
  EXPECT_EQ(leaves.size(), 13u);
}

}  // namespace
