/*
 * Checks a decoder that turns the bit-plane segments of one code block into signed coefficients,
 * mainly by coding random data with a test encoder and comparing what comes back. Segments go into
 * an in-memory source keyed by subband, position, band and part, collectSegments gathers them into
 * a table, and decodeInto writes each band through its own pointer. Collection has to succeed
 * before decoding, and the block geometry has to be set by the constructor or reset before either.
 * A second, deliberately plain decoder recomputes contexts from neighbours and serves as reference
 * for random bytes. The remaining tests cover how segment lists own and mark their slots, and the
 * arithmetic that maps an image region to subband and block rectangles.
 */
#include "raster/kv3/QXKV3CodeBlockDecoder.h"

#include "raster/kv3/QXKV3SubbandExtent.h"
#include "tests/raster/kv3/KV3CoderDoubles.h"
#include "tests/support/kv3/KV3BitPlaneEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using kv3coder::MemoryBlockSource;

// Density is the percentage of samples that get a drawn magnitude; the others stay 0, and a drawn
// magnitude can be 0 too. Magnitudes are non-negative before the sign is chosen, so negating is
// defined even for 0x7FFFFFFF.
std::vector<int32_t> randomBand(std::mt19937& rng, uint32_t w, uint32_t h, int32_t maxMagnitude, int density) {
  std::vector<int32_t> c(static_cast<size_t>(w) * h, 0);
  std::uniform_int_distribution<int32_t> mag(0, maxMagnitude);
  std::uniform_int_distribution<int> pick(0, 99);
  for (int32_t& v : c) {
    if (pick(rng) >= density) continue;
    // Mostly small values, some near the maximum.
    int32_t m = pick(rng) < 80 ? mag(rng) >> (pick(rng) % 20) : mag(rng);
    v = pick(rng) < 50 ? -m : m;
  }
  return c;
}

// Codes band b of a block into the source: the samples of rect (block
// coordinates) of the block's coefficients c (block width stride).
kv3test::BandParts putBand(MemoryBlockSource& src, uint8_t subband, uint32_t position, uint16_t band,
                           const std::vector<int32_t>& c, uint32_t blockWidth, const QXRect& rect, bool withValue16,
                           int lastPart = 31) {
  // The pointer moves to the first sample of rect while the stride stays the block width, so only
  // the rectangle is coded, not the samples around it.
  kv3test::BandParts parts = kv3test::encodeBlockBand(
      c.data() + static_cast<size_t>(rect.y0) * blockWidth + rect.x0, static_cast<uint32_t>(rect.width()),
      static_cast<uint32_t>(rect.height()), blockWidth, subband, lastPart);
  // A negative first part means the band gave no segments. The source then holds nothing for it,
  // which is how an all-zero band is represented here.
  for (int k = parts.first; parts.first >= 0 && k <= parts.last; ++k)
    src.put(subband, position, band, static_cast<uint8_t>(k), parts.parts[k], withValue16);
  return parts;
}

// One block geometry with the statistics of its random coefficients. The rectangle uses inclusive
// corners in block coordinates, so {16, 8, 16, 8} in a 17 x 9 block is the single sample in its
// last corner.
struct RoundTrip {
  const char* name;
  uint16_t width, height;
  QXRect rect;  // empty (default) for the whole block
  uint16_t bands;
  uint8_t subband;
  int32_t maxMagnitude;
  int density;
  uint32_t zeroBands;  // bit b: band b is all zero
  bool withValue16;
};

TEST(QXKV3CodeBlockDecoder, WriterCodedBlocksDecodeExactly) {
  const RoundTrip cases[] = {
      {"1x1", 1, 1, {}, 1, 0, 255, 100, 0, false},
      {"1x1 negative large", 1, 1, {}, 1, 5, (1 << 30), 100, 0, true},
      {"64x64 LL", 64, 64, {}, 1, 0, 4000, 90, 0, false},
      {"64x64 HL", 64, 64, {}, 2, 2, 300, 40, 0, true},
      {"64x64 LH", 64, 64, {}, 1, 3, 300, 40, 0, false},
      {"64x64 HH", 64, 64, {}, 3, 4, 300, 30, 0, false},
      {"odd 37x23 four bands", 37, 23, {}, 4, 8, 70000, 60, 0, true},
      {"one row", 64, 1, {}, 2, 6, 1000, 70, 0, false},
      {"one column", 1, 64, {}, 2, 7, 1000, 70, 0, false},
      {"edge block 13x7", 13, 7, {}, 3, 1, 2000, 80, 0, false},
      {"edge part of a block", 32, 32, {3, 5, 20, 30}, 2, 2, 5000, 80, 0, true},
      {"rect at the block's far edge", 17, 9, {16, 8, 16, 8}, 1, 4, 9, 100, 0, false},
      {"magnitudes up to 2^30", 19, 11, {}, 2, 3, (1 << 30), 90, 0, false},
      {"magnitudes up to 2^31 - 1", 8, 8, {}, 1, 2, 0x7FFFFFFF, 90, 0, true},
      {"all-zero band among others", 16, 16, {}, 3, 1, 800, 60, 0b010, false},
      {"every band zero", 16, 16, {}, 2, 0, 800, 60, 0b11, true},
      {"sparse", 64, 64, {}, 1, 8, 1 << 20, 3, 0, false},
  };
  std::mt19937 rng(7);
  // The decoder and the table live across all cases, whose sizes and band counts go up and down.
  // State left over from a larger case would therefore show up as a mismatch in a later one.
  QXKV3CodeBlockDecoder dec;
  QXKV3SegmentTable table;
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const QXRect rect = c.rect.width() > 0 ? c.rect : QXRect{0, 0, c.width - 1, c.height - 1};
    MemoryBlockSource src;
    const uint32_t position = 3;
    std::vector<std::vector<int32_t>> coeffs;
    for (uint16_t b = 0; b < c.bands; ++b) {
      coeffs.push_back(randomBand(rng, c.width, c.height, c.maxMagnitude, c.density));
      // The band is zeroed after it was drawn, so the mask does not shift the random sequence seen
      // by later bands and cases.
      if ((c.zeroBands >> b) & 1u) std::fill(coeffs[b].begin(), coeffs[b].end(), 0);
      putBand(src, c.subband, position, b, coeffs[b], c.width, rect, c.withValue16);
    }
    // A band of the neighbouring position must not be picked up.
    src.put(c.subband, position + 1, 0, 5, {0x12, 0x34});

    dec.reset(c.subband, position, c.width, c.height, rect, c.bands);
    ASSERT_EQ(dec.collectSegments(src, table), 0);
    // Decoded into a larger plane with a row stride, and again with an
    // element stride of 2 (interleaved), as the band buffers may be.
    std::vector<std::vector<int32_t>> planes(c.bands,
                                             std::vector<int32_t>(static_cast<size_t>(c.width + 3) * c.height, -7));
    std::vector<int32_t*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    // The pointers address the block's origin, not the corner of rect. With width 32 the row
    // stride is 35, so sample (3, 5) lands at 5 * 35 + 3 = 178.
    dec.decodeInto(table, ptrs.data(), 1, c.width + 3);
    // Each band owns a run of 2 * width * height elements, and its samples sit on the even offsets
    // of that run.
    std::vector<int32_t> inter(static_cast<size_t>(c.width) * c.height * 2 * c.bands, -7);
    std::vector<int32_t*> iptrs;
    for (uint16_t b = 0; b < c.bands; ++b)
      iptrs.push_back(inter.data() + b * static_cast<size_t>(c.width) * c.height * 2);
    dec.decodeInto(table, iptrs.data(), 2, 2 * c.width);
    for (uint16_t b = 0; b < c.bands; ++b) {
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          const bool inside = x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1;
          // Samples outside the rectangle have to keep the -7 they were filled with: decoding a
          // part of a block must not clear the rest of the caller's plane.
          const int32_t want = inside ? coeffs[b][y * c.width + x] : -7;
          ASSERT_EQ(planes[b][y * (c.width + 3) + x], want) << "band " << b << " at " << x << "," << y;
          ASSERT_EQ(iptrs[b][y * 2 * c.width + 2 * x], want) << "band " << b << " at " << x << "," << y;
        }
      }
    }
  }
}

// Bits 30 to 28 kept, the rest reconstructed as half the lowest kept step.
TEST(QXKV3CodeBlockDecoder, DroppedPlanesAreReconstructedHalfAStepUp) {
  // Part k carries magnitude bit 31 - k, so ending at part 3 keeps bits 30 to 28. The 12345 and
  // 999 are lost, and 77 has no kept bit at all, so it decodes to 0 and gets no offset.
  const std::vector<int32_t> c = {(1 << 30) | (1 << 28) | 12345, -((1 << 29) | 999), 0, 77, (1 << 28), -(1 << 30)};
  MemoryBlockSource src;
  kv3test::BandParts parts = putBand(src, 0, 0, 0, c, 3, QXRect{0, 0, 2, 1}, false, 3);
  ASSERT_EQ(parts.first, 1);
  QXKV3CodeBlockDecoder dec(0, 0, 3, 2, QXRect{0, 0, 2, 1}, 1);
  QXKV3SegmentTable table;
  ASSERT_EQ(dec.collectSegments(src, table), 0);
  EXPECT_EQ(table.list(0).firstSegment(), 1);
  EXPECT_EQ(table.list(0).lastPresent(), 3);
  std::vector<int32_t> out(6);
  int32_t* p = out.data();
  dec.decodeInto(table, &p, 1, 3);
  // Half of the lowest kept step, 1 << 28. The offset is added to the magnitude, so negative
  // values move away from zero as well.
  const int32_t r = 1 << 27;
  // Position index 0, 2, 4 even (r - 1), 1, 3, 5 odd (r).
  const std::vector<int32_t> want = {
      (1 << 30) + (1 << 28) + r - 1, -((1 << 29) + r), 0, 0, (1 << 28) + r - 1, -((1 << 30) + r)};
  EXPECT_EQ(out, want);
}

TEST(QXKV3CodeBlockDecoder, LossyOptionDecodesToTheReconstruction) {
  std::mt19937 rng(11);
  // Part 5 stands for bit 26, above any magnitude up to 1 << 24, so that run has no significant
  // bit to keep. Part 30 drops bit 0 alone, where the offset is 1 at odd indices and 0 at even
  // ones.
  for (int lastPart : {5, 12, 20, 28, 30}) {
    SCOPED_TRACE(lastPart);
    const uint16_t w = 21;
    const uint16_t h = 13;
    std::vector<int32_t> c = randomBand(rng, w, h, 1 << 24, 80);
    MemoryBlockSource src;
    kv3test::BandParts parts = putBand(src, 2, 0, 0, c, w, QXRect{0, 0, w - 1, h - 1}, false, lastPart);
    QXKV3CodeBlockDecoder dec(2, 0, w, h, QXRect{0, 0, w - 1, h - 1}, 1);
    QXKV3SegmentTable table;
    ASSERT_EQ(dec.collectSegments(src, table), 0);
    std::vector<int32_t> out(c.size());
    int32_t* p = out.data();
    dec.decodeInto(table, &p, 1, w);
    for (uint32_t i = 0; i < c.size(); ++i)
      ASSERT_EQ(out[i], kv3test::reconstructLossy(c[i], parts.first, parts.last, i)) << i;
  }
}

// Result of one collect and decode run, with the bands stored one after another. The values mean
// something only when status is 0.
struct Decoded {
  std::vector<int32_t> values;
  int32_t status;
};

Decoded decodeFrom(MemoryBlockSource& src, uint8_t subband, uint16_t w, uint16_t h, uint16_t bands) {
  QXKV3CodeBlockDecoder dec(subband, 0, w, h, QXRect{0, 0, w - 1, h - 1}, bands);
  QXKV3SegmentTable table;
  Decoded d;
  d.status = dec.collectSegments(src, table);
  // Filled with 99 rather than 0, so a band without segments passes only if the decoder really
  // writes its zeros.
  d.values.assign(static_cast<size_t>(w) * h * bands, 99);
  std::vector<int32_t*> ptrs;
  for (uint16_t b = 0; b < bands; ++b) ptrs.push_back(d.values.data() + static_cast<size_t>(b) * w * h);
  if (d.status == 0) dec.decodeInto(table, ptrs.data(), 1, w);
  return d;
}

// Band 1 is never stored, so its place in the result must be zeros between the two coded bands.
// The second half adds a part 0 to all three bands and expects identical output, also for band 1,
// which then has that part and nothing else.
TEST(QXKV3CodeBlockDecoder, StoredPartZeroChangesNothingAndBandsWithoutSegmentsAreZero) {
  std::mt19937 rng(3);
  const uint16_t w = 9;
  const uint16_t h = 6;
  std::vector<int32_t> c0 = randomBand(rng, w, h, 5000, 70);
  std::vector<int32_t> c2 = randomBand(rng, w, h, 5000, 70);
  MemoryBlockSource src;
  putBand(src, 1, 0, 0, c0, w, QXRect{0, 0, w - 1, h - 1}, false);
  putBand(src, 1, 0, 2, c2, w, QXRect{0, 0, w - 1, h - 1}, false);
  const Decoded plain = decodeFrom(src, 1, w, h, 3);
  ASSERT_EQ(plain.status, 0);
  std::vector<int32_t> want = c0;
  want.insert(want.end(), static_cast<size_t>(w) * h, 0);
  want.insert(want.end(), c2.begin(), c2.end());
  EXPECT_EQ(plain.values, want);

  // Part 0 of every band, and a band that has nothing but part 0.
  for (uint16_t b = 0; b < 3; ++b) src.put(1, 0, b, 0, {0x00, 0xFF, 0x90, 0x12, 0x80});
  const Decoded withPart0 = decodeFrom(src, 1, w, h, 3);
  ASSERT_EQ(withPart0.status, 0);
  EXPECT_EQ(withPart0.values, want);
}

// A block of the largest nominal size of which only a corner is decoded:
// the flag plane follows the corner, and the parity the block's width.
TEST(QXKV3CodeBlockDecoder, HugeNominalBlockDecodesItsCorner) {
  std::mt19937 rng(8);
  // Inclusive corners make this 7 x 5 samples. The encoder sees a tight 7-wide array, while the
  // decoder is told the block is 65535 wide and high, so working memory sized by the nominal block
  // would run to billions of samples.
  const QXRect corner{0, 0, 6, 4};
  std::vector<int32_t> c = randomBand(rng, 7, 5, 1 << 12, 90);
  MemoryBlockSource src;
  // Stopping at part 27 drops bits 3 to 0. A nonzero result is then raised by 8 at odd positions
  // and 7 at even ones, the position being y * 65535 + x instead of an index into the corner.
  kv3test::BandParts parts = putBand(src, 4, 0, 0, c, 7, corner, false, 27);
  QXKV3CodeBlockDecoder dec(4, 0, 65535, 65535, corner, 1);
  QXKV3SegmentTable table;
  ASSERT_EQ(dec.collectSegments(src, table), 0);
  std::vector<int32_t> out(7 * 5);
  int32_t* p = out.data();
  dec.decodeInto(table, &p, 1, 7);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 7; ++x)
      ASSERT_EQ(out[y * 7 + x], kv3test::reconstructLossy(c[y * 7 + x], parts.first, parts.last, y * 65535u + x));
}

TEST(QXKV3CodeBlockDecoder, CollectionStopsAtTheFirstGapAndPassesStatusesOn) {
  std::mt19937 rng(5);
  const uint16_t w = 8;
  const uint16_t h = 8;
  std::vector<int32_t> c = randomBand(rng, w, h, 1 << 12, 90);
  MemoryBlockSource src;
  kv3test::BandParts parts = putBand(src, 0, 0, 0, c, w, QXRect{0, 0, w - 1, h - 1}, true, 20);
  // Pins the end of the coded run, so that the stray part 25 stored next really lies behind a gap,
  // parts 21 to 24.
  ASSERT_EQ(parts.last, 20);
  // A stray part beyond a gap is not fetched.
  src.put(0, 0, 0, 25, {0x55});
  {
    QXKV3CodeBlockDecoder dec(0, 0, w, h, QXRect{0, 0, w - 1, h - 1}, 1);
    QXKV3SegmentTable table;
    ASSERT_EQ(dec.collectSegments(src, table), 0);
    EXPECT_EQ(table.list(0).lastPresent(), parts.last);
  }
  // Missing parts before the first one are not a gap: magnitudes up to 4096 have no bit above 12,
  // so the run starts at part 19 or later and must still be found. The probe just past the last
  // part can fail too, and its status has to surface instead of being read as the end of the run.
  for (int failExists : {parts.first, parts.last, parts.last + 1}) {
    src.failExistsAt = failExists;
    src.failStatus = 2001;
    EXPECT_EQ(decodeFrom(src, 0, w, h, 1).status, 2001);
  }
  // Existence failures are switched off first; otherwise collection would stop at a probe and the
  // read failures would not be reached.
  src.failExistsAt = -1;
  for (int failRead : {parts.first, parts.last}) {
    src.failReadAt = failRead;
    src.failStatus = 2010;
    EXPECT_EQ(decodeFrom(src, 0, w, h, 1).status, 2010);
  }
  // Part 0 is never probed nor read.
  src.failReadAt = 0;
  src.failExistsAt = 0;
  EXPECT_EQ(decodeFrom(src, 0, w, h, 1).status, 0);
}

// ---- A literal decoder: contexts recomputed from the neighbours ----

struct Literal {
  // Reference model of one band's decoding state, kept as plain per-sample arrays. It looks up all
  // neighbours afresh for each decision, which is slow but leaves no cached flags to get out of
  // step.
  uint32_t w, h;
  int kind;
  std::vector<int> sig;       // 0, 1 non-negative, -1 negative
  std::vector<uint8_t> diag;  // made significant in an arithmetic-coded pass
  std::vector<uint8_t> refined;
  std::vector<uint32_t> mag;

  Literal(uint32_t w_, uint32_t h_, uint32_t subband)
      : w(w_), h(h_), kind(kv3test::zeroCodingKind(subband)), sig(w * h), diag(w * h), refined(w * h), mag(w * h) {}
  // Neighbours outside the block count as insignificant. The signed 64-bit coordinates let callers
  // pass x - 1 or y - 1 at the edge without wrapping.
  int s(int64_t x, int64_t y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : sig[y * w + x]; }
  int dg(int64_t x, int64_t y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : diag[y * w + x]; }

  // decide(cx) answers one decision; cx -1 for a raw bit.
  template <class Decide>
  void pass(uint32_t bit, bool raw, Decide decide) {
    // One pass visits each sample once in row order and updates the state at once. Left and upper
    // neighbours are therefore seen as this plane left them, right and lower ones as the previous
    // plane did.
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const size_t i = y * w + x;
        const int hc = (s(x - 1, y) != 0) + (s(x + 1, y) != 0);
        const int vc = (s(x, y - 1) != 0) + (s(x, y + 1) != 0);
        // Diagonal neighbours count only if they became significant in an arithmetic-coded pass,
        // whereas horizontal and vertical ones count however they did.
        const int dc = dg(x - 1, y - 1) + dg(x + 1, y - 1) + dg(x - 1, y + 1) + dg(x + 1, y + 1);
        if (sig[i] == 0) {
          if (decide(raw ? -1 : kv3test::zeroCodingContext(kind, hc, vc, dc)) != 0) {
            auto clip = [](int v) { return v > 1 ? 1 : (v < -1 ? -1 : v); };
            // Two neighbours of equal sign sum to 2 or -2 and are clipped to 1 or -1; opposite
            // signs cancel to 0, the same as having no significant neighbour.
            const int hs = clip(s(x - 1, y) + s(x + 1, y));
            const int vs = clip(s(x, y - 1) + s(x, y + 1));
            // A raw pass drops the context but still applies the sign flip predicted from the
            // neighbours. The sign decision has to follow the significance decision directly,
            // since both come from the same stream.
            const int neg = decide(raw ? -1 : kv3test::signContext(hs, vs)) ^ kv3test::signXor(hs, vs);
            mag[i] |= bit;
            sig[i] = neg != 0 ? -1 : 1;
            diag[i] = raw ? 0 : 1;
          }
        } else {
          // Context 14 or 15 serves a sample's first refinement, depending on whether it has
          // counted neighbours, and 16 serves all later ones. The refined mark is set after this
          // choice, and in raw passes too.
          const int cx = refined[i] != 0 ? 16 : (hc + vc + dc == 0 ? 14 : 15);
          refined[i] = 1;
          if (decide(raw ? -1 : cx) != 0) mag[i] |= bit;
        }
      }
    }
  }
};

// Decodes a band of segments 1..n of the list the literal way (no
// reconstruction offset: the segments run to 31 or the test compares
// magnitudes and signs only through the same finalisation).
std::vector<int32_t> literalDecode(const QXKV3SegmentList& list, uint32_t w, uint32_t h, uint32_t subband) {
  Literal lit(w, h, subband);
  QXKV3MQDecoder mq;
  const int first = list.firstSegment();
  const int last = list.lastPresent();
  std::vector<int32_t> out(w * h, 0);
  if (first < 0) return out;
  // Part 0 is skipped even when the list has one, so the highest plane decoded is bit 30, for part
  // 1.
  for (int k = std::max(first, 1); k <= last; ++k) {
    const QXKV3SubblockSlot& slot = list.slot(static_cast<uint8_t>(k));
    if (!slot.loaded()) break;
    const uint32_t bit = 1u << (31 - k);
    if (slot.raw()) {
      uint64_t pos = 0;
      lit.pass(bit, true, [&](int) {
        // Raw bits are taken from the top of each byte down: position 10 is bit 5 of byte 1. Past
        // the end of the segment they read as 0.
        const int b = pos / 8 < slot.length ? (slot.data[pos / 8] >> (7 - pos % 8)) & 1 : 0;
        ++pos;
        return b;
      });
    } else {
      mq.initDecoder(slot.data, slot.length);
      lit.pass(bit, false, [&](int cx) { return mq.decode(static_cast<unsigned>(cx)); });
    }
  }
  for (uint32_t i = 0; i < w * h; ++i) {
    int64_t m = lit.mag[i];
    // The step follows the highest present segment, even if the loop broke off earlier. At part 31
    // nothing was dropped and 30 - last would be a negative shift, so that case is excluded.
    if (m != 0 && last != 31) m += (i & 1) != 0 ? (int64_t{1} << (30 - last)) : (int64_t{1} << (30 - last)) - 1;
    out[i] = static_cast<int32_t>(lit.sig[i] < 0 ? -m : m);
  }
  return out;
}

// Random bytes are not valid encoder output, but both decoders must still agree on them. This
// reaches short segments, raw segments and stuffing patterns that an encoder would not produce in
// such mixtures.
TEST(QXKV3CodeBlockDecoder, AgreesWithALiteralDecoderOnRandomSegments) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> byte(0, 255);
  QXKV3CodeBlockDecoder dec;
  for (int trial = 0; trial < 300; ++trial) {
    const uint16_t w = static_cast<uint16_t>(1 + rng() % 24);
    const uint16_t h = static_cast<uint16_t>(1 + rng() % 24);
    const uint8_t subband = static_cast<uint8_t>(rng() % 9);
    QXKV3SegmentTable table(1);
    QXKV3SegmentList& list = table.list(0);
    // A run can start at part 0, which both decoders must ignore. It ends at part 18 at the
    // latest, so the reconstruction offset always comes into play for nonzero samples.
    const int first = static_cast<int>(rng() % 8);
    const int last = std::min(31, first + static_cast<int>(rng() % 12));
    // The slots only borrow these bytes, so the store has to outlive decodeInto.
    std::vector<std::vector<uint8_t>> store(32);
    for (int k = first; k <= last; ++k) {
      store[k].resize(rng() % 40);
      // 0xFF is made far more frequent than chance because an MQ decoder treats the byte after it
      // specially, for bit stuffing and markers.
      for (uint8_t& b : store[k]) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : byte(rng));
      QXKV3SubblockSlot slot;
      slot.data = store[k].empty() ? nullptr : store[k].data();
      slot.length = store[k].size();
      slot.flags = QXKV3SubblockSlot::kLoaded | (rng() % 5 == 0 ? QXKV3SubblockSlot::kRaw : 0);
      // The reference decoder never looks at this flag, so the comparison also shows that it has
      // no effect on the coefficients.
      if (rng() % 3 == 0) slot.flags |= QXKV3SubblockSlot::kHasValue16;
      list.append(static_cast<uint8_t>(k), slot, false);
    }
    dec.reset(subband, 0, w, h, QXRect{0, 0, w - 1, h - 1}, 1);
    std::vector<int32_t> out(static_cast<size_t>(w) * h);
    int32_t* p = out.data();
    dec.decodeInto(table, &p, 1, w);
    ASSERT_EQ(out, literalDecode(list, w, h, subband)) << "trial " << trial;
  }
}

TEST(QXKV3CodeBlockDecoder, SegmentListMarksAndEmptySegments) {
  std::mt19937 rng(9);
  const uint16_t w = 12;
  const uint16_t h = 10;
  std::vector<int32_t> c = randomBand(rng, w, h, 1 << 16, 90);
  kv3test::BandParts parts = kv3test::encodeBlockBand(c.data(), w, h, w, 0);
  // Builds a one-band table from the first coded part through upTo. The slots point into parts,
  // which therefore must stay alive as long as the returned table is used.
  auto listOf = [&](int upTo) {
    auto t = std::make_unique<QXKV3SegmentTable>(1);
    for (int k = parts.first; k <= upTo; ++k) {
      QXKV3SubblockSlot slot;
      slot.data = parts.parts[k].empty() ? nullptr : parts.parts[k].data();
      slot.length = parts.parts[k].size();
      slot.flags = QXKV3SubblockSlot::kLoaded;
      t->list(0).append(static_cast<uint8_t>(k), slot, false);
    }
    return t;
  };
  auto decode = [&](const QXKV3SegmentTable& t) {
    QXKV3CodeBlockDecoder dec(0, 0, w, h, QXRect{0, 0, w - 1, h - 1}, 1);
    std::vector<int32_t> out(static_cast<size_t>(w) * h);
    int32_t* p = out.data();
    dec.decodeInto(t, &p, 1, w);
    return out;
  };
  // A segment marked present without data ends its band there, but the
  // reconstruction still counts up to the highest present segment.
  const int cut = parts.first + 3;
  auto marked = listOf(parts.last);
  {
    // Rebuild with the cut segment replaced by a mark.
    marked = std::make_unique<QXKV3SegmentTable>(1);
    for (int k = parts.first; k <= parts.last; ++k) {
      if (k == cut) {
        // The mark takes the place of the data, and later segments are still appended behind it.
        // They raise the highest present part but must not be decoded.
        marked->list(0).markWithoutData(static_cast<uint8_t>(k));
        continue;
      }
      QXKV3SubblockSlot slot;
      slot.data = parts.parts[k].data();
      slot.length = parts.parts[k].size();
      slot.flags = QXKV3SubblockSlot::kLoaded;
      marked->list(0).append(static_cast<uint8_t>(k), slot, false);
    }
  }
  EXPECT_EQ(marked->list(0).lastMarked(), cut);
  EXPECT_EQ(marked->list(0).firstSegment(), parts.first);
  EXPECT_EQ(decode(*marked), literalDecode(marked->list(0), w, h, 0));
  // If the first part is 15, the cut is 18 and this list ends at part 17, giving an offset of 8192
  // or 8191. The marked list has a higher last part and so a smaller offset or none, which is why
  // only zeros and signs are compared.
  std::vector<int32_t> upToCut = decode(*listOf(cut - 1));
  std::vector<int32_t> viaMark = decode(*marked);
  for (size_t i = 0; i < c.size(); ++i) {
    // Same planes decoded; only the reconstruction step differs.
    const int32_t a = upToCut[i];
    const int32_t b = viaMark[i];
    EXPECT_EQ(a == 0, b == 0) << i;
    EXPECT_EQ(a < 0, b < 0) << i;
  }

  // A first segment that is only marked: nothing present below it.
  QXKV3SegmentTable onlyMark(1);
  onlyMark.list(0).markWithoutData(4);
  // A mark alone does not count as a first segment, so the band is treated as empty and decodes to
  // zeros.
  EXPECT_EQ(onlyMark.list(0).firstSegment(), -1);
  EXPECT_EQ(decode(onlyMark), std::vector<int32_t>(c.size(), 0));

  // A present segment of length 0 decodes as the end filler alone.
  QXKV3SegmentTable empty(1);
  QXKV3SegmentTable filler(1);
  const uint8_t fill[] = {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F};
  for (uint8_t k = 1; k <= 4; ++k) {
    QXKV3SubblockSlot s;
    s.flags = QXKV3SubblockSlot::kLoaded;
    empty.list(0).append(k, s, false);
    QXKV3SubblockSlot f;
    // The slot holds a pointer to mutable bytes, hence the cast. Appending without ownership keeps
    // the list from claiming this constant array.
    f.data = const_cast<uint8_t*>(fill);
    f.length = sizeof fill;
    f.flags = QXKV3SubblockSlot::kLoaded;
    filler.list(0).append(k, f, false);
  }
  EXPECT_EQ(decode(empty), decode(filler));
}

TEST(QXKV3CodeBlockDecoder, SegmentListOwnership) {
  QXKV3SegmentList list;
  QXKV3SubblockSlot owned;
  owned.data = new uint8_t[3]{1, 2, 3};
  owned.length = 3;
  owned.flags = QXKV3SubblockSlot::kLoaded | QXKV3SubblockSlot::kOwnsData;
  // Passing true moves ownership: the list's copy gets the flag and the source slot loses it, so
  // just one of them is responsible for the allocation.
  list.append(2, owned, true);
  EXPECT_FALSE(owned.ownsData());
  EXPECT_TRUE(list.slot(2).ownsData());
  QXKV3SubblockSlot borrowed;
  uint8_t bytes[2] = {9, 9};
  borrowed.data = bytes;
  borrowed.length = 2;
  borrowed.flags = QXKV3SubblockSlot::kLoaded | QXKV3SubblockSlot::kOwnsData;
  // Without a transfer the list's copy must drop the ownership flag even though the source has it
  // set; here the bytes are a local array that must not be freed.
  list.append(5, borrowed, false);
  EXPECT_TRUE(borrowed.ownsData());
  EXPECT_FALSE(list.slot(5).ownsData());
  EXPECT_EQ(list.firstSegment(), 2);
  EXPECT_EQ(list.lastPresent(), 5);
  QXKV3SubblockSlot absent;
  // An absent slot carries no loaded flag, so appending it at 7 leaves the highest present part at
  // 5.
  list.append(7, absent, true);
  EXPECT_EQ(list.lastPresent(), 5);
  list.append(40, absent, true);  // beyond the capacity: ignored
  list.clear();
  EXPECT_EQ(list.firstSegment(), -1);
  EXPECT_EQ(list.lastPresent(), -1);
}

TEST(QXKV3SubbandExtent, EdgeBlocksDecodeTheirPartInsideTheValidArea) {
  // A 100 x 60 image of 2 levels: HL of the finest split is 50 x 30.
  int32_t s = 0;
  int32_t e = 0;
  qxKV3SubbandExtent(100, 0, 99, 0, false, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 99);
  qxKV3SubbandExtent(100, 0, 99, 1, true, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 49);
  // An odd length gives the extra sample to the low half: 101 splits into 51 low and 50 high, so
  // the last indices are 50 and 49. A second low split halves 51 to 26, ending at 25.
  qxKV3SubbandExtent(101, 0, 100, 1, true, s, e);
  EXPECT_EQ(e, 49);
  qxKV3SubbandExtent(101, 0, 100, 1, false, s, e);
  EXPECT_EQ(e, 50);
  qxKV3SubbandExtent(101, 0, 100, 2, false, s, e);
  EXPECT_EQ(e, 25);
  // A single sample has no high half, which is reported as an end below the start.
  qxKV3SubbandExtent(1, 0, 0, 1, true, s, e);
  EXPECT_LT(e, s);
  // Dividing by 4 maps 40 to 59 onto 10 to 14; the result is one sample wider on each side, the
  // margin that synthesis filtering needs from its neighbours.
  qxKV3SubbandExtent(100, 40, 59, 2, true, s, e);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(e, 15);
  EXPECT_EQ(qxKV3SubbandDepth(0, 3), 3u);
  EXPECT_EQ(qxKV3SubbandDepth(1, 3), 3u);
  EXPECT_EQ(qxKV3SubbandDepth(4, 3), 3u);
  EXPECT_EQ(qxKV3SubbandDepth(5, 3), 2u);
  EXPECT_EQ(qxKV3SubbandDepth(12, 3), 1u);
  EXPECT_EQ(qxKV3SubbandDepth(13, 3), 0u);
  // A depth beyond the width of a 32-bit integer must settle at the one remaining sample, so it
  // cannot be handled by a plain shift.
  qxKV3SubbandExtent(100, 0, 99, 40, false, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);

  // Whole image: every block of every subband decodes whole.
  const QXRect all{0, 0, 99, 59};
  EXPECT_EQ(qxKV3BlockDecodedRect(8, 2, 100, 60, all, 32, 0, 18, 30), (QXRect{0, 0, 17, 29}));
  EXPECT_EQ(qxKV3BlockDecodedRect(0, 2, 100, 60, all, 0, 0, 25, 15), (QXRect{0, 0, 24, 14}));
  // A crop to the left half: the HL block right of it keeps a margin only.
  const QXRect left{0, 0, 39, 59};
  // Columns 0 to 39 need 0 to 19 of this subband, plus one for the margin. The block starts at 16,
  // so it keeps 16 to 20, which is 0 to 4 in block coordinates. The next block starts at 32 and
  // gets the empty rectangle.
  EXPECT_EQ(qxKV3BlockDecodedRect(6, 2, 100, 60, left, 16, 0, 16, 30), (QXRect{0, 0, 4, 29}));
  const QXRect none = qxKV3BlockDecodedRect(6, 2, 100, 60, left, 32, 0, 18, 30);
  EXPECT_EQ(none.x0, 1);
  EXPECT_EQ(none.x1, 0);
}

}  // namespace
