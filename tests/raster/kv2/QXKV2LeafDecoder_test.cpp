/*
 * Encodes known images, decodes regions of them and compares the result with the encoder's
 * reconstruction, with other ways of decoding the same samples, or with values worked out by hand.
 * A region becomes a tree of subband nodes; decodeLeaves fills its leaves with dequantised
 * coefficients and synthesizeTree turns those into samples at the root, so the two have to run in
 * that order. Code-blocks that run on below a region leave their decode state in a pending list,
 * from which the next strip resumes. That list is tested by itself as well. Most comparisons are
 * exact, so a change in the order of float operations can fail them.
 */
#include "raster/kv2/QXKV2LeafDecoder.h"

#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/framework/io/QXStreamHandle.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Dequantise.h"
#include "raster/kv2/QXKV2IndexedDecoder.h"
#include "raster/kv2/QXKV2PlainDecoder.h"
#include "raster/kv2/QXKV2SubbandNode.h"
#include "raster/kv2/QXKV2Synthesis.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2TestStream.h"

#include "tests/raster/kv2/KV2TestDelegates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <utility>

namespace {

using kv2test::Plane;

// The decoder goes on reading after the local handle is gone, and access has begun by the time it
// is returned, so tests can decode at once. The dither argument has to match the encoder's option
// wherever samples are compared with the encoder's reconstruction.
std::unique_ptr<QXKV2Decoder> openDecoder(const std::vector<uint8_t>& bytes, bool indexed, bool dither = true) {
  QXStreamHandle stream(new kv2test::TestStream(bytes));
  std::unique_ptr<QXKV2Decoder> d;
  if (indexed)
    d = std::make_unique<QXKV2IndexedDecoder>(stream, nullptr, dither, true, false);
  else
    d = std::make_unique<QXKV2PlainDecoder>(stream, nullptr, dither, true, false);
  d->beginAccess();
  return d;
}

// Band b of the region at the level, decoded in one tree.
Plane decodeRegion(QXKV2Decoder& decoder, const QXRect& r, int32_t level, int32_t band = 0,
                   QXKV2PendingList* pending = nullptr, QXDelegateHolder* holder = nullptr) {
  // Without a list from the caller, the states left by unfinished code-blocks end with this call,
  // so every such decode starts its code-blocks from their beginning.
  QXKV2PendingList own;
  auto tree = buildRegionTree(static_cast<int32_t>(decoder.width()), static_cast<int32_t>(decoder.height()),
                              static_cast<int32_t>(decoder.bands()), static_cast<int32_t>(decoder.levels()), r, level);
  decodeLeaves(*tree, decoder, level, pending ? *pending : own, holder);
  synthesizeTree(*tree, holder);
  // Rectangles include both corners, so {0, 0, 44, 37} gives 45 x 38 samples. The root's plane has
  // exactly the region's width per row, which is why one straight copy is enough.
  Plane out(r.width(), r.height());
  const float* p = tree->planes().plane(band);
  std::copy(p, p + out.samples.size(), out.samples.begin());
  return out;
}

TEST(PendingList, BehavesAsAMapThroughGrowthRemovalsAndClears) {
  // Keys from a small space, so that runs of colliding slots form and
  // removals have to move later entries up.
  using Tuple = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
  std::mt19937 rng(5);
  QXKV2PendingList list;
  std::map<Tuple, uint32_t> model;
  for (int round = 0; round < 3; ++round) {
    for (int op = 0; op < 4000; ++op) {
      // The braces fix the order of the four draws from left to right, so the fixed seed gives the
      // same keys on each run.
      const Tuple t{rng() % 3, rng() % 5, rng() % 4, rng() % 40};
      const QXKV2PendingList::Key key{std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t)};
      const uint32_t what = rng() % 3;
      // Many removals name a key that isn't held; they have to leave the list as it is, just as
      // erase leaves the map.
      if (what == 0) {
        list.remove(key);
        model.erase(t);
      } else {
        const uint32_t v = rng();
        list.store(key, QXKV2PendingList::Entry{QXKV2DecodeState{v, 0, 0, 0}, static_cast<int32_t>(v % 100)});
        model[t] = v;
      }
      ASSERT_EQ(list.size(), model.size());
    }
    // Looks up all 3 x 5 x 4 x 40 = 2400 possible keys, so an entry lost by a removal and one that
    // should be gone are both noticed.
    for (uint32_t a = 0; a < 3; ++a)
      for (uint32_t b = 0; b < 5; ++b)
        for (uint32_t c = 0; c < 4; ++c)
          for (uint32_t d = 0; d < 40; ++d) {
            const QXKV2PendingList::Entry* e = list.find({a, b, c, d});
            const auto it = model.find(Tuple{a, b, c, d});
            ASSERT_EQ(e != nullptr, it != model.end()) << a << " " << b << " " << c << " " << d;
            if (e) {
              EXPECT_EQ(e->state.consumed, it->second);
            }
          }
    // The next round goes on with the same list, so clearing has to leave it fit for use and not
    // merely empty.
    list.clear();
    model.clear();
    EXPECT_EQ(list.find({0, 0, 0, 0}), nullptr);
  }
}

TEST(PendingList, NewKeysBeyondTheLimitAreNotStored) {
  QXKV2PendingList list;
  const auto entry = [](uint32_t v) { return QXKV2PendingList::Entry{QXKV2DecodeState{v, 0, 0, 0}, 0}; };
  for (uint32_t j = 0; j < 10; ++j) ASSERT_TRUE(list.store({0, 0, 0, j}, entry(j)));
  const uint64_t table = list.heapBytes();
  ASSERT_GT(table, 0u);
  // Room for the table it has: it fills to half, then refuses new keys but
  // still replaces the entries of keys it holds.
  list.setLimit(table);
  EXPECT_EQ(list.size(), 10u);
  // Keys 0 to 9 are held, so this is both the next new key and the number of entries; when the
  // loop ends it names the first key refused.
  uint32_t stored = 10;
  while (list.store({0, 0, 0, stored}, entry(stored))) ++stored;
  EXPECT_GT(stored, 10u);
  EXPECT_EQ(list.size(), stored);
  EXPECT_EQ(list.heapBytes(), table);
  EXPECT_EQ(list.find({0, 0, 0, stored}), nullptr);
  EXPECT_TRUE(list.store({0, 0, 0, 3}, entry(99)));
  EXPECT_EQ(list.find({0, 0, 0, 3})->state.consumed, 99u);
  // A removal makes room again.
  list.remove({0, 0, 0, 4});
  EXPECT_TRUE(list.store({0, 0, 0, stored}, entry(stored)));
  // A limit below the table lets it go.
  list.setLimit(table - 1);
  EXPECT_EQ(list.heapBytes(), 0u);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.find({0, 0, 0, 3}), nullptr);
  // Key 3 was held before, but its entry went with the table, so it now counts as new and there is
  // no room for it.
  EXPECT_FALSE(list.store({0, 0, 0, 3}, entry(3)));
  // Growing needs room for the old table and the new one together.
  for (const uint64_t limit : {3 * table - 1, 3 * table}) {
    QXKV2PendingList growing;
    growing.setLimit(limit);
    uint32_t n = 0;
    while (growing.store({0, 0, 0, n}, entry(n))) ++n;
    // Doubling holds table + 2 x table bytes for a moment. One byte less than that keeps the list
    // at its first table; exactly that much lets it double once, and the next doubling would need
    // 6 x table.
    EXPECT_EQ(growing.heapBytes(), limit < 3 * table ? table : 2 * table) << limit;
  }
}

TEST(LeafDecoding, LevelZeroGivesBackTheQuantisedImage) {
  for (const auto& [bands, dither] : {std::pair{1u, true}, std::pair{3u, true}, std::pair{3u, false}}) {
    const kv2test::SourceImage image = kv2test::patternImage(45, 38, bands, 3);
    kv2test::EncodeOptions options;
    options.levels = 3;
    options.step = 2.0f;
    options.dither = dither;
    // The sizes don't divide evenly: the finest subbands are 23 or 22 columns by 19 rows, and a
    // block of 12 rows holds code-blocks of 5, 5 and 2, so cut-off blocks and cells are decoded
    // too.
    options.tiles.blockWidth = 16;
    options.tiles.blockHeight = 12;
    options.tiles.codeBlockWidth = 8;
    options.tiles.codeBlockHeight = 5;
    const kv2test::EncodedImage encoded = kv2test::encodeImage(image, options);
    for (uint32_t s = 0; s < encoded.coefficients.size(); ++s)
      for (uint32_t b = 0; b < bands; ++b) {
        const Plane& c = encoded.coefficients[s][b];
        const Plane& q = encoded.reconstruction[s][b];
        // Index 0 stands for 0 and index 1 for 1 - 0.44 + 0.5 = 1.06 steps, while later indices
        // follow one step apart. The widest gap is therefore 1.06 steps, and the nearest value is
        // at most 0.53 away. The factor 1.0001 allows for float rounding.
        const float gainStep = options.step / kv2test::subbandGain(static_cast<int32_t>(s), 3);
        for (size_t i = 0; i < c.samples.size(); ++i)
          ASSERT_LE(std::fabs(c.samples[i] - q.samples[i]), 0.53f * gainStep * 1.0001f) << s << " " << i;
      }
    auto decoder = openDecoder(kv2test::writeKV2(encoded.desc), true, dither);
    const std::vector<Plane> source = kv2test::decoderSpacePlanes(image);
    for (uint32_t b = 0; b < bands; ++b) {
      // Puts this band's plane of every subband through the test support's own synthesis, so the
      // expected samples don't depend on the code under test.
      std::vector<Plane> subbands;
      for (const auto& perBand : encoded.reconstruction) subbands.push_back(perBand[b]);
      const Plane expected = kv2test::synthesise(subbands, 45, 38, 3);
      const Plane decoded = decodeRegion(*decoder, QXRect{0, 0, 44, 37}, 0, static_cast<int32_t>(b));
      double squares = 0;
      for (size_t i = 0; i < decoded.samples.size(); ++i) {
        ASSERT_EQ(decoded.samples[i], expected.samples[i]) << "band " << b << " at " << i;
        const double e = decoded.samples[i] - source[b].samples[i];
        squares += e * e;
      }
      // The transform is close to orthonormal: the error's power stays that
      // of the coefficients', at most (0.53 step)^2.
      EXPECT_LT(std::sqrt(squares / static_cast<double>(decoded.samples.size())), 0.53 * options.step);
    }
  }
}

TEST(LeafDecoding, FinestStepGivesBackEverySampleWithinAFractionOfOne) {
  // Dithered and not: the quantiser chooses its indices for the
  // reconstruction the decoder makes either way.
  for (bool dither : {true, false}) {
    const kv2test::SourceImage image = kv2test::patternImage(64, 50, 3, 4);
    kv2test::EncodeOptions options;
    options.levels = 4;
    options.dither = dither;
    auto decoder = openDecoder(kv2test::encodeKV2(image, options), true, dither);
    const std::vector<Plane> source = kv2test::decoderSpacePlanes(image);
    for (int32_t b = 0; b < 3; ++b) {
      const Plane decoded = decodeRegion(*decoder, QXRect{0, 0, 63, 49}, 0, b);
      float worst = 0;
      for (size_t i = 0; i < decoded.samples.size(); ++i)
        worst = std::max(worst, std::fabs(decoded.samples[i] - source[static_cast<size_t>(b)].samples[i]));
      EXPECT_LT(worst, 0.15f) << "band " << b << (dither ? " dithered" : "");
    }
  }
}

TEST(LeafDecoding, PlainAndIndexedDecodersAgreeOnEveryRegionAndLevel) {
  const kv2test::SourceImage image = kv2test::patternImage(40, 33, 1, 8);
  kv2test::EncodeOptions options;
  options.levels = 2;
  options.step = 0.5f;
  options.tiles.blockWidth = 10;
  options.tiles.blockHeight = 7;
  options.tiles.codeBlockWidth = 4;
  options.tiles.codeBlockHeight = 3;
  options.tiles.brick = true;
  const std::vector<uint8_t> bytes = kv2test::encodeKV2(image, options);
  auto indexed = openDecoder(bytes, true);
  auto plain = openDecoder(bytes, false);
  for (int32_t level : {-2, -1, 0, 1, 2}) {
    // Sizes round up when halved, so 33 rows become 17 and then 9; level -2 gives 160 x 132.
    const int32_t w = level < 0 ? 40 << -level : (level == 0 ? 40 : (level == 1 ? 20 : 10));
    const int32_t h = level < 0 ? 33 << -level : (level == 0 ? 33 : (level == 1 ? 17 : 9));
    const Plane full = decodeRegion(*indexed, QXRect{0, 0, w - 1, h - 1}, level);
    // Three single corner pixels, the fourth corner, an inner rectangle and a single row up to the
    // right edge. At level 2, with 10 x 9 samples, the last two are still valid: {3, 2, 5, 6} and
    // {3, 4, 9, 4}.
    const QXRect regions[] = {{0, 0, 0, 0},         {w - 1, h - 1, w - 1, h - 1}, {w - 1, 0, w - 1, 0},
                              {0, h - 1, 0, h - 1}, {3, 2, w / 2, h - 3},         {w / 3, h / 2, w - 1, h / 2}};
    for (const QXRect& r : regions)
      for (QXKV2Decoder* d : {indexed.get(), plain.get()}) {
        // The full image came from the indexed decoder, so the plain one is checked against it as
        // well as for its own regions.
        const Plane part = decodeRegion(*d, r, level);
        for (int32_t y = r.y0; y <= r.y1; ++y)
          for (int32_t x = r.x0; x <= r.x1; ++x)
            ASSERT_EQ(part.at(x - r.x0, y - r.y0), full.at(x, y)) << "level " << level << " at " << x << "," << y;
      }
  }
}

TEST(LeafDecoding, ConstantImageStaysConstantAtEveryLevel) {
  const kv2test::SourceImage image = kv2test::constantImage(37, 29, 1, 173);
  kv2test::EncodeOptions options;
  options.levels = 3;
  auto decoder = openDecoder(kv2test::encodeKV2(image, options), true);
  for (int32_t level = -3; level <= 3; ++level) {
    // Rounds up when reducing: at level 3, 37 x 29 becomes 5 x 4, and at level -3 it becomes 296 x
    // 232.
    const int32_t w = level <= 0 ? 37 << -level : ((37 - 1) >> level) + 1;
    const int32_t h = level <= 0 ? 29 << -level : ((29 - 1) >> level) + 1;
    const Plane p = decodeRegion(*decoder, QXRect{0, 0, w - 1, h - 1}, level);
    for (float v : p.samples) ASSERT_NEAR(v, 173.0f, 0.3f) << "level " << level;
  }
}

TEST(LeafDecoding, CodeBlocksResumedInTheNextStripDecodeAsInOnePass) {
  const kv2test::SourceImage image = kv2test::patternImage(32, 40, 1, 5);
  kv2test::EncodeOptions options;
  options.levels = 2;
  options.step = 0.25f;
  options.tiles.blockWidth = 32;
  options.tiles.blockHeight = 40;
  options.tiles.codeBlockWidth = 16;
  // Code-blocks of 16 x 40 are as large as or larger than any subband here, the finest being 16 x
  // 20. Each subband is thus a single code-block over its full height, which the strip boundary
  // cuts through.
  options.tiles.codeBlockHeight = 40;
  auto decoder = openDecoder(kv2test::encodeKV2(image, options), true);
  QXKV2PendingList pending;
  auto build = [](const QXRect& r) { return buildRegionTree(32, 40, 1, 2, r, 0); };
  for (int32_t split : {9, 16, 23}) {
    pending.clear();
    auto current = build(QXRect{2, 0, 29, split});
    decodeLeaves(*current, *decoder, 0, pending, nullptr);
    EXPECT_GT(pending.size(), 0u) << "code-blocks run on below the first strip";
    auto next = build(QXRect{2, split + 1, 29, 39});
    // Synthesis needs coefficients from beyond a strip's own rows, so neighbouring strips share
    // some. The overlap stands for those the first strip already decoded, and the restricted tree
    // for what is left to decode.
    auto overlap = overlapTree(*current, *next);
    ASSERT_NE(overlap, nullptr);
    auto fresh = restrictTree(*next, *overlap);
    // This needs the list the first strip filled: the code-blocks go on from their stored states.
    // The tree called next is never decoded itself; the two copies below fill its leaves.
    decodeLeaves(*fresh, *decoder, 0, pending, nullptr);
    copyPlanes(*next, *fresh);
    copyPlanes(*next, *overlap);
    EXPECT_EQ(pending.size(), 0u) << "every code-block ends in the second strip";
    auto direct = build(QXRect{2, split + 1, 29, 39});
    // An empty list makes the direct decode read each code-block from its first row, which gives
    // the reference for the resumed one.
    QXKV2PendingList none;
    decodeLeaves(*direct, *decoder, 0, none, nullptr);
    // Both trees cover the same region, so their leaves come in the same order and can be compared
    // pairwise, as coefficients and before any synthesis.
    std::vector<QXKV2SubbandNode*> a, b;
    next->collectLeaves(a);
    direct->collectLeaves(b);
    for (size_t i = 0; i < a.size(); ++i) {
      const size_t n = static_cast<size_t>(a[i]->width()) * static_cast<size_t>(a[i]->height());
      for (size_t k = 0; k < n; ++k)
        ASSERT_EQ(a[i]->planes().plane(0)[k], b[i]->planes().plane(0)[k]) << "split " << split << " leaf " << i;
    }
  }
}


TEST(LeafDecoding, TwoByTwoImageOfOneLevelDecodesToValuesWorkedOutByHandAtEveryLevel) {
  // One index per subband, every step 1. Gains: 1.1496044^2 = 1.3215904
  // for the low-pass subband, 0.8698644 x 1.1496044 = 1 (in single
  // precision) for the two mixed ones, 0.8698644^2 = 0.7566641 for the
  // high-high one. Dequantised: 10 -> 9.56 / 1.3215904 + 0.5 / 1.3215904 =
  // 7.612041, -2 -> -2.06, 3 -> 3.06, 1 -> 0.56 / 0.7566641 + 0.5 / 0.7566641
  // = 1.4008858. Columns, then rows, each two-sample signal (l, h) by
  // e = l - 2 x 0.44350684 h, o = h - 2 x 0.8829111 e, e += 2 x 0.052980117 o,
  // o += 2 x 1.5861344 e; at level 1 the low-pass value alone, its step
  // 1 / 1.5133282 / 1.3215904.
  kv2test::ImageDesc desc = kv2test::makeImage(2, 2, 1, 1);
  const int32_t indices[4] = {10, -2, 3, 1};
  for (uint32_t s = 0; s < 4; ++s)
    desc.subbands[s] = kv2test::tileSubband(1, 1, {&indices[s]}, {1.0f}, kv2test::tiling(1, 1, 1, 1));
  // Dither is off because it would shift the dequantised values away from those worked out above.
  auto decoder = openDecoder(kv2test::writeKV2(desc), true, false);
  const Plane level0 = decodeRegion(*decoder, QXRect{0, 0, 1, 1}, 0);
  // A cross-check: the right column's mean is 4.0 against 6.06 on the left, 2.06 less, as index -2
  // in subband 1 gives; the lower row's mean is 6.56 against 3.5, 3.06 more, as index 3 in subband
  // 2 gives.
  const float expected[4] = {5.059999942779541f, 1.9400005340576172f, 7.060000419616699f, 6.060001373291016f};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(level0.samples[static_cast<size_t>(i)], expected[i]) << i;
  // This agrees with the mean of the four samples above: (5.06 + 1.94 + 7.06 + 6.06) / 4 = 5.03.
  EXPECT_EQ(decodeRegion(*decoder, QXRect{0, 0, 0, 0}, 1).samples[0], 5.03000020980835f);
  // Level -1: the root's gain 1 / 1.3215904 makes its low-pass child's gain
  // 1 again, the steps grow by 1.5133282 (10 -> 11.519516), the 2 x 2 image
  // of those values is synthesised as above, then lifted to 4 x 4 with zero
  // detail: four-sample signals (l0, 0, l1, 0) mirrored at both ends.
  const Plane magnified = decodeRegion(*decoder, QXRect{0, 0, 3, 3}, -1);
  const float expectedMagnified[16] = {
      5.216976165771484f, 3.454871654510498f, 1.2722676992416382f, 0.8517699241638184f,
      6.136806488037109f, 4.956390380859375f, 3.4942877292633057f, 3.2126007080078125f,
      7.276134490966797f, 6.816222190856934f, 6.246557712554932f,  6.136807441711426f,
      7.495638847351074f, 7.174538612365723f, 6.776809215545654f,  6.700183868408203f};
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(magnified.samples[static_cast<size_t>(i)], expectedMagnified[i]) << "magnified " << i;
}

TEST(LeafDecoding, DitherReachesEveryCodeBlockSampleOfBandZeroEmptyCodeBlocksToo) {
  // One level, 16 x 8: the low-pass subband is 8 x 4, cut into two
  // code-blocks of 4 x 4; the left one holds only zeros and is written
  // empty, the right one has one index. Both are dequantised: their zeros
  // take the dither too.
  const uint32_t w = 16, h = 8;
  kv2test::ImageDesc desc = kv2test::makeImage(w, h, 1, 1);
  for (uint32_t s = 0; s < desc.subbands.size(); ++s) {
    const kv2test::Extent e = kv2test::subbandSize(w, h, 1, s);
    std::vector<int32_t> zeros(size_t{e.width} * e.height, 0);
    // Row 2, column 6 of the 8 x 4 subband, entry 22, which falls in the right code-block (columns
    // 4 to 7).
    if (s == 0) zeros[2 * e.width + 6] = 3;
    desc.subbands[s] = kv2test::tileSubband(e.width, e.height, {zeros.data()}, {1.5f}, kv2test::tiling(8, 4, 4, 4));
    // Two different offsets that aren't zero, so that leaving them out or swapping them shows:
    // sample (0, 0) takes row 9, column 5 of the dither table.
    desc.subbands[s].ditherColumn = 5;
    desc.subbands[s].ditherRow = 9;
  }
  kv2test::Layout layout;
  const std::vector<uint8_t> bytes = kv2test::writeKV2(desc, &layout);
  // Were the left code-block not written empty, the test would pass without covering the case it
  // is for.
  ASSERT_EQ(layout.subbands[0].blocks[0].bands[0].codeBlockSizes[0], 2u) << "the left code-block is empty";
  for (bool dither : {true, false}) {
    auto decoder = openDecoder(bytes, true, dither);
    auto tree = buildRegionTree(16, 8, 1, 1, QXRect{0, 0, 15, 7}, 0);
    QXKV2PendingList pending;
    decodeLeaves(*tree, *decoder, 0, pending, nullptr);
    const QXKV2SubbandNode& leaf = *tree->child(0, 0);
    ASSERT_EQ(leaf.leafNumber(), 0);
    ASSERT_EQ(leaf.region(), (QXRect{0, 0, 7, 3}));
    // The leaf's gain at one level is 1.1496044 for each low-pass axis.
    const float step = 1.5f * 1.0f / (1.1496044f * 1.1496044f);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t k = (x == 6 && y == 2) ? 3 : 0;
        // Index 3 becomes (3 - 0.44 + 0.5) = 3.06 steps, about 3.473 with a step of about 1.135.
        // The dither is then subtracted in units of that step, from zeros as well.
        const float value = k == 0 ? 0.0f : (3.0f - 0.44f) * step + step / 2.0f;
        const float d = dither ? QXKV2DitherTable::values()[(y + 9) % 128][(x + 5) % 128] : 0.0f;
        EXPECT_EQ(leaf.planes().plane(0)[y * 8 + x], value - step * d) << x << "," << y << (dither ? " dithered" : "");
      }
  }
}

TEST(LeafDecoding, InterruptStopsTheLeafDecode) {
  auto decoder = openDecoder(kv2test::encodeKV2(kv2test::patternImage(30, 30, 1), {}), true);
  kv2test::StopAfter stop(3);
  QXDelegateHolder holder(nullptr, &stop);
  QXKV2PendingList pending;
  auto tree = buildRegionTree(30, 30, 1, 3, QXRect{0, 0, 29, 29}, 0);
  try {
    // No synthesis follows, so the interrupt has to come out of the leaf decode itself. Returning
    // normally reaches FAIL, and an exception of another type isn't caught here.
    decodeLeaves(*tree, *decoder, 0, pending, &holder);
    FAIL() << "no interrupt";
  } catch (const QXUtilException& e) {
    EXPECT_EQ(e.code(), QXError::kKV2Interrupted);
  }
}

TEST(LeafDecoding, CellsCoverTheBlockInCodeBlockOrder) {
  std::vector<QXKV2CodeBlockCell> cells;
  layoutCodeBlockCells(10, 7, 4, 3, cells);
  // Columns of 4, 4 and 2 by rows of 3, 3 and 1 give nine cells, numbered along each row first:
  // cell 2 is the narrow one ending the first row, cell 3 starts the second, and cell 8 is the
  // corner.
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(cells[2].x, 8u);
  EXPECT_EQ(cells[2].width, 2u);
  EXPECT_EQ(cells[3].y, 3u);
  EXPECT_EQ(cells[8].height, 1u);
  // Blocks wider than 65535 samples keep their offsets.
  layoutCodeBlockCells(70000, 1, 65536, 1, cells);
  // The reused vector holds just the new layout, not the nine cells from before. The second cell
  // starts at 65536, which 16 bits would turn into 0, and is 4464 wide.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].x, 65536u);
  EXPECT_EQ(cells[1].width, 70000u - 65536u);
}

}  // namespace
