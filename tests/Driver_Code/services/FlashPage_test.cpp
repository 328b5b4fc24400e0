// Page and field codes of the flash pages, against a bit-by-bit model of
// their definition.
#include "Driver_Code/services/FlashPage.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Page = std::array<uint8_t, kFlashPageSize>;

// The page code straight from its definition: each code bit is the
// complemented parity of the data bits whose row (or column) has bit i set
// (or clear).
uint32_t ModelPageCode(const uint8_t* page) {
  uint32_t code = 0;
  for (int i = 0; i < 6; ++i) {
    uint32_t rowSet = 0, rowClear = 0, colSet = 0, colClear = 0;
    for (int a = 0; a < 4096; ++a) {
      const uint32_t bit = (page[a >> 3] >> (a & 7)) & 1;
      const int row = a >> 6, col = a & 63;
      ((row >> i) & 1 ? rowSet : rowClear) ^= bit;
      ((col >> i) & 1 ? colSet : colClear) ^= bit;
    }
    code |= (rowSet ^ 1) << i | (rowClear ^ 1) << (6 + i) | (colSet ^ 1) << (12 + i) | (colClear ^ 1) << (18 + i);
  }
  return code;
}

Page RandomPage(std::mt19937& rng) {
  Page p{};
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  StorePageEcc(p.data());
  return p;
}

TEST(PageCode, KnownExampleAndErasedPages) {
  Page p{};
  p[0] = 'a', p[1] = 'b', p[2] = 'c';
  EXPECT_EQ(ComputePageEcc(p.data()), 0xD34FFFu);
  EXPECT_EQ(StorePageEcc(p.data()), 0xD34FFFu);
  EXPECT_EQ(p[512], 0xFF);
  EXPECT_EQ(p[513], 0x4F);
  EXPECT_EQ(p[514], 0xD3);
  EXPECT_EQ(p[515], 0x00);

  Page erased;
  erased.fill(0xFF);
  EXPECT_EQ(CheckPageEcc(erased.data()), 0);
  Page zero{};
  zero[512] = zero[513] = zero[514] = 0xFF;
  zero[515] = 0x5A;  // plays no part
  EXPECT_EQ(CheckPageEcc(zero.data()), 0);
  EXPECT_EQ(zero[515], 0x5A);
}

TEST(PageCode, AgreesWithItsDefinitionOnRandomPages) {
  std::mt19937 rng(7);
  for (int n = 0; n < 40; ++n) {
    Page p = RandomPage(rng);
    EXPECT_EQ(ComputePageEcc(p.data()), ModelPageCode(p.data())) << "page " << n;
  }
}

TEST(PageCode, EveryDataBitFlipIsCorrected) {
  std::mt19937 rng(11);
  const Page good = RandomPage(rng);
  for (int a = 0; a < 4096; ++a) {
    Page p = good;
    p[a >> 3] ^= static_cast<uint8_t>(1u << (a & 7));
    ASSERT_EQ(CheckPageEcc(p.data()), 2) << "bit " << a;
    ASSERT_EQ(p, good) << "bit " << a;
  }
}

TEST(PageCode, EveryCodeBitFlipRewritesTheCode) {
  std::mt19937 rng(12);
  Page good = RandomPage(rng);
  good[515] = 0x77;
  for (int b = 0; b < 24; ++b) {
    Page p = good;
    p[512 + b / 8] ^= static_cast<uint8_t>(1u << (b % 8));
    ASSERT_EQ(CheckPageEcc(p.data()), 1) << "code bit " << b;
    Page expected = good;
    expected[515] = 0;
    ASSERT_EQ(p, expected) << "code bit " << b;
  }
}

TEST(PageCode, TwoDataBitFlipsAreUncorrectableAndChangeNothing) {
  std::mt19937 rng(13);
  const Page good = RandomPage(rng);
  std::vector<std::pair<int, int>> pairs = {
      {64 * 5 + 3, 64 * 5 + 40},   // same row
      {64 * 2 + 17, 64 * 50 + 17},  // same column
      {0, 4095},
  };
  for (int n = 0; n < 200; ++n) {
    const int a = static_cast<int>(rng() % 4096), b = static_cast<int>(rng() % 4096);
    if (a != b) pairs.emplace_back(a, b);
  }
  for (const auto& [a, b] : pairs) {
    Page p = good;
    p[a >> 3] ^= static_cast<uint8_t>(1u << (a & 7));
    p[b >> 3] ^= static_cast<uint8_t>(1u << (b & 7));
    const Page damaged = p;
    ASSERT_EQ(CheckPageEcc(p.data()), 3) << a << " " << b;
    ASSERT_EQ(p, damaged) << a << " " << b;
  }
}

std::array<uint8_t, 4> Field(uint32_t word) {
  std::array<uint8_t, 4> f{};
  WriteLe32(f.data(), word);
  return f;
}

TEST(ProtectedField, Cases) {
  EXPECT_EQ(Field(ComputeFieldCheck(0)), (std::array<uint8_t, 4>{0x00, 0x00, 0xF0, 0x3F}));
  EXPECT_EQ(Field(ComputeFieldCheck(1)), (std::array<uint8_t, 4>{0x01, 0x00, 0xF0, 0x01}));

  const uint32_t good = ComputeFieldCheck(0xA5C3E);
  struct Case {
    const char* what;
    uint32_t stored;
    int check;
    uint32_t after;
  };
  const uint32_t p = 20;
  const uint32_t pastValue = (p | ((~p & 0x1F) << 5)) << 20;  // a syndrome naming position 20
  const Case cases[] = {
      {"erased", 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"clean", good, 0, good},
      {"value bit 19", good ^ (1u << 19), 2, good},
      {"value bit 0", good ^ 1u, 2, good},
      {"check bit 20", good ^ (1u << 20), 1, good},
      {"check bit 29", good ^ (1u << 29), 1, good},
      {"position past the value", good ^ pastValue, 3, good ^ pastValue},
      {"two value bits", good ^ 3u, 3, good ^ 3u},
  };
  for (const Case& c : cases) {
    auto f = Field(c.stored);
    EXPECT_EQ(CheckProtectedField(f.data()), c.check) << c.what;
    EXPECT_EQ(ReadLe32(f.data()), c.after) << c.what;
  }

  auto f = Field(0xFFFFFFFF);
  EXPECT_EQ(AccessProtectedField(0, 0, f.data()), 0xFFFFF);
  f = Field(good ^ (1u << 19));
  EXPECT_EQ(AccessProtectedField(0, 0, f.data()), 0xA5C3E);
  f = Field(good ^ 3u);
  EXPECT_EQ(AccessProtectedField(0, 0, f.data()), -1);
  f = Field(0x12345678);
  EXPECT_EQ(AccessProtectedField(1, 0x100000, f.data()), -2);
  EXPECT_EQ(AccessProtectedField(1, -1, f.data()), -2);
  EXPECT_EQ(AccessProtectedField(2, 5, f.data()), -3);
  EXPECT_EQ(ReadLe32(f.data()), 0x12345678u);
  EXPECT_EQ(AccessProtectedField(1, 0xFFFFF, f.data()), 0xFFFFF);
  EXPECT_EQ(ReadLe32(f.data()), ComputeFieldCheck(0xFFFFF));

  Page page{};
  EXPECT_EQ(AccessProtectedField516(1, 7, page.data()), 7);
  EXPECT_EQ(AccessProtectedField520(1, 9, page.data()), 9);
  EXPECT_EQ(AccessProtectedField516(0, 0, page.data()), 7);
  EXPECT_EQ(AccessProtectedField520(0, 0, page.data()), 9);
}

TEST(FlashAddress, PageAndBlock) {
  EXPECT_EQ(FlashPageIndex(0x0001E300), 3u);
  EXPECT_EQ(FlashBlockOfAddress(0x0001E300), 0x0001E000u);
  EXPECT_EQ(0x0001E000u >> 13, 15u);
  EXPECT_EQ(FlashPageAddress(15, 3), 0x0001E300u);
}

}  // namespace
