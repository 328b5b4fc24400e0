/*
 * Rebuilds the expected contexts from neighbour counts and compares them with the decoder's lookup
 * tables over 256 flag patterns each. The zero-coding tables are checked through row ranges and a
 * small search, the sign tables through clipped contributions of opposite neighbours, and the
 * refinement table directly. A further test pins which zero-coding table a subband index selects.
 */
#include "raster/kv3/QXKV3ContextTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The zero-coding table as the standard prints it: ranges of the
// horizontal, vertical and diagonal counts and the context.
struct ZeroRow {
  // Both ends of each range are inclusive. Within one table the rows do not overlap and together
  // cover the possible counts, so their order has no effect on the result.
  int h0, h1, v0, v1, d0, d1, cx;
};

const std::vector<ZeroRow> kLowAndLH = {
    {2, 2, 0, 2, 0, 4, 8}, {1, 1, 1, 2, 0, 4, 7}, {1, 1, 0, 0, 1, 4, 6}, {1, 1, 0, 0, 0, 0, 5}, {0, 0, 2, 2, 0, 4, 4},
    {0, 0, 1, 1, 0, 4, 3}, {0, 0, 0, 0, 2, 4, 2}, {0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0},
};
// The first table with the horizontal and vertical counts exchanged: h = 0, v = 2 gives 8 here and
// 4 there.
const std::vector<ZeroRow> kHL = {
    {0, 2, 2, 2, 0, 4, 8}, {1, 2, 1, 1, 0, 4, 7}, {0, 0, 1, 1, 1, 4, 6}, {0, 0, 1, 1, 0, 0, 5}, {2, 2, 0, 0, 0, 4, 4},
    {1, 1, 0, 0, 0, 4, 3}, {0, 0, 0, 0, 2, 4, 2}, {0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0},
};
// HH: h0..h1 is the range of the horizontal plus vertical count.
const std::vector<ZeroRow> kHH = {
    {0, 4, 0, 0, 3, 4, 8}, {1, 4, 0, 0, 2, 2, 7}, {0, 0, 0, 0, 2, 2, 6}, {2, 4, 0, 0, 1, 1, 5}, {1, 1, 0, 0, 1, 1, 4},
    {0, 0, 0, 0, 1, 1, 3}, {2, 4, 0, 0, 0, 0, 2}, {1, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0},
};

// For HH the two direct counts are added and the v columns ignored, so h = 1, v = 1, d = 1
// searches for 2 and finds context 5. The answer -1 is no valid context and exposes a gap in the
// rows.
int lookup(const std::vector<ZeroRow>& rows, bool hh, int h, int v, int d) {
  for (const ZeroRow& r : rows) {
    const int a = hh ? h + v : h;
    const bool vOk = hh || (v >= r.v0 && v <= r.v1);
    if (a >= r.h0 && a <= r.h1 && vOk && d >= r.d0 && d <= r.d1) return r.cx;
  }
  return -1;
}

TEST(QXKV3ContextTables, ZeroCodingTablesEqualTheStandardsTables) {
  struct Kind {
    QXKV3ZeroCodingKind kind;
    const std::vector<ZeroRow>* rows;
    bool hh;
  };
  for (const Kind& k : {Kind{QXKV3ZeroCodingKind::LowOrLH, &kLowAndLH, false},
                        Kind{QXKV3ZeroCodingKind::HL, &kHL, false}, Kind{QXKV3ZeroCodingKind::HH, &kHH, true}}) {
    const QXKV3ContextTables::Table& t = QXKV3ContextTables::zeroCoding(k.kind);
    for (uint32_t f = 0; f < 256; ++f) {
      const int h = ((f & QXKV3Flags::kSigE) != 0) + ((f & QXKV3Flags::kSigW) != 0);
      const int v = ((f & QXKV3Flags::kSigN) != 0) + ((f & QXKV3Flags::kSigS) != 0);
      const int d = ((f & QXKV3Flags::kSigNE) != 0) + ((f & QXKV3Flags::kSigNW) != 0) +
                    ((f & QXKV3Flags::kSigSE) != 0) + ((f & QXKV3Flags::kSigSW) != 0);
      ASSERT_EQ(t[f], lookup(*k.rows, k.hh, h, v, d)) << static_cast<int>(k.kind) << " flags " << f;
    }
  }
}

TEST(QXKV3ContextTables, SubbandIndicesChooseTheirTable) {
  EXPECT_EQ(QXKV3ContextTables::kindOf(0), QXKV3ZeroCodingKind::LowOrLH);
  // After subband 0 the kinds repeat in groups of four, so subband 6 has index (6 - 1) % 4 = 1 and
  // uses HL.
  const QXKV3ZeroCodingKind perGroup[4] = {QXKV3ZeroCodingKind::LowOrLH, QXKV3ZeroCodingKind::HL,
                                           QXKV3ZeroCodingKind::LowOrLH, QXKV3ZeroCodingKind::HH};
  for (uint32_t s = 1; s <= 20; ++s) EXPECT_EQ(QXKV3ContextTables::kindOf(s), perGroup[(s - 1) % 4]) << s;
}

// The sign table as the standard prints it: horizontal and vertical
// contributions, context and XOR bit.
TEST(QXKV3ContextTables, SignTablesEqualTheStandardsTable) {
  struct SignRow {
    int h, v, cx, x;
  };
  // Negating both contributions keeps the context and flips the XOR bit: (1, -1) is 11 with 0,
  // (-1, 1) is 11 with 1.
  const SignRow rows[] = {{1, 1, 13, 0},  {1, 0, 12, 0},  {1, -1, 11, 0}, {0, 1, 10, 0},  {0, 0, 9, 0},
                          {0, -1, 10, 1}, {-1, 1, 11, 1}, {-1, 0, 12, 1}, {-1, -1, 13, 1}};
  // The sign flag of a neighbour that is not significant is ignored, so table slots with such
  // combinations must hold the same value as those without the flag.
  auto contribution = [](uint32_t f, uint32_t sig, uint32_t pos) {
    if ((f & sig) == 0) return 0;
    return (f & pos) != 0 ? 1 : -1;
  };
  // Two positive neighbours sum to 2 and count as 1; a positive and a negative one cancel to 0, as
  // if neither were there.
  auto clip = [](int s) { return s > 1 ? 1 : (s < -1 ? -1 : s); };
  using namespace QXKV3Flags;
  for (uint32_t i = 0; i < 256; ++i) {
    // The sign tables are indexed by the flags shifted down four bits, so the index is shifted
    // back up before flags are tested.
    const uint32_t f = i << 4;
    const int h = clip(contribution(f, kSigE, kPosE) + contribution(f, kSigW, kPosW));
    const int v = clip(contribution(f, kSigN, kPosN) + contribution(f, kSigS, kPosS));
    bool found = false;
    for (const SignRow& r : rows) {
      if (r.h != h || r.v != v) continue;
      found = true;
      EXPECT_EQ(QXKV3ContextTables::kSignContext[i], r.cx) << i;
      EXPECT_EQ(QXKV3ContextTables::kSignXor[i], r.x) << i;
    }
    EXPECT_TRUE(found);
  }
}

TEST(QXKV3ContextTables, RefinementTableEqualsTheStandardsTable) {
  // Not refined before: 14 when no neighbour is significant, else 15 (a
  // sample refined before uses 16 whatever its neighbours).
  for (uint32_t f = 0; f < 256; ++f) EXPECT_EQ(QXKV3ContextTables::kRefinement[f], f == 0 ? 14 : 15) << f;
}

}  // namespace
