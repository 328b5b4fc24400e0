#include "raster/kv2/QXKV2EntropyDecoder.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2HuffmanTable.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <vector>

namespace {

using kv2test::HuffmanDesc;
using kv2test::Token;

using kv2test::codeOf;

// A coded code-block of the given samples, followed by a marker as the file
// would have it (the two bytes fetched past the code-block's length).
struct Coded {
  HuffmanDesc desc;
  std::vector<uint8_t> bytes;
};

Coded codeTokens(const std::vector<Token>& tokens) {
  Coded c;
  c.desc = kv2test::huffmanFor(tokens);
  c.bytes = kv2test::encodeCodeBlock(tokens, c.desc);
  c.bytes.push_back(0xFF);
  c.bytes.push_back(0xAA);
  return c;
}

Coded codeSamples(const std::vector<int32_t>& samples) {
  return codeTokens(kv2test::tokenize(samples.data(), samples.size()));
}

// Decodes rows [r0, r1] and columns [c0, c1] of a w-wide code-block at
// (ox, oy) in subband coordinates.
std::vector<int32_t> decodeRect(const Coded& c, int32_t w, int32_t h, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                                const QXKV2DecodeState* state = nullptr, std::optional<QXKV2DecodeState>* after = nullptr,
                                int32_t ox = 7, int32_t oy = 3) {
  QXKV2HuffmanTable table(c.desc.counts.data(), c.desc.symbols.data(), static_cast<uint32_t>(c.desc.symbols.size()));
  std::vector<int32_t> out(static_cast<size_t>(c1 - c0 + 1) * (r1 - r0 + 1), 0);
  auto s = decodeKV2CodeBlock(table, c.bytes, out.data(), ox, oy, ox + w - 1, oy + h - 1, ox + c0, oy + r0, ox + c1,
                              oy + r1, state);
  if (after) *after = s;
  return out;
}

std::vector<int32_t> crop(const std::vector<int32_t>& all, int32_t w, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
  std::vector<int32_t> out;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) out.push_back(all[static_cast<size_t>(r) * w + c]);
  return out;
}

TEST(KV2CanonicalCodes, FollowTheCountsInOrderOfLength) {
  // Two codes of length 2, one of 3, two of 4.
  const uint8_t counts[16] = {0, 2, 1, 2};
  uint8_t sizes[256];
  uint16_t codes[256];
  ASSERT_EQ(canonicalHuffmanCodes(counts, sizes, codes), 5);
  const uint8_t wantSizes[] = {2, 2, 3, 4, 4};
  const uint16_t wantCodes[] = {0b00, 0b01, 0b100, 0b1010, 0b1011};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sizes[i], wantSizes[i]) << i;
    EXPECT_EQ(codes[i], wantCodes[i]) << i;
  }
}

TEST(KV2HuffmanTable, TreeHoldsEveryCodeAndMarksUnusedChildren) {
  const uint8_t counts[16] = {1, 1};  // codes 0 and 10; 11 reaches nothing
  const uint8_t symbols[] = {42, 7};
  QXKV2HuffmanTable table(counts, symbols, 2);
  EXPECT_EQ(table.zeroChild(0), QXKV2HuffmanTable::kLeaf + 42);
  const uint16_t inner = table.oneChild(0);
  ASSERT_LT(inner, QXKV2HuffmanTable::kLeaf);
  EXPECT_EQ(table.zeroChild(inner), QXKV2HuffmanTable::kLeaf + 7);
  EXPECT_EQ(table.oneChild(inner), QXKV2HuffmanTable::kEmpty);
  EXPECT_EQ(table.nodeCount(), 2u);
}

// The lookahead of every 8-bit value is where its bits walk the tree: the
// leaf, empty child or node after eight bits, and the bits taken. Tables
// complete and not, shallow and deep, from random valid counts.
TEST(KV2HuffmanTable, LookaheadIsTheWalkOfEveryEightBits) {
  std::mt19937 rng(21);
  std::vector<std::array<uint8_t, 16>> countSets = {
      {1, 1}, {2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}};
  for (int t = 0; t < 60; ++t) {
    // Lengths drawn one by one while the Kraft sum stays within one.
    std::array<uint8_t, 16> counts{};
    uint32_t used = 0, total = 0;  // in units of 2^-16
    std::uniform_int_distribution<int> length(1, 16);
    for (int i = 0; i < 200 && total < 256; ++i) {
      const int l = length(rng);
      const uint32_t share = 1u << (16 - l);
      if (used + share > 65536u) continue;
      used += share;
      ++counts[static_cast<size_t>(l - 1)];
      ++total;
    }
    countSets.push_back(counts);
  }
  for (const auto& counts : countSets) {
    uint32_t n = 0;
    for (uint8_t c : counts) n += c;
    std::vector<uint8_t> symbols(n);
    for (uint32_t i = 0; i < n; ++i) symbols[i] = static_cast<uint8_t>(i * 7);
    const QXKV2HuffmanTable table(counts.data(), symbols.data(), n);
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t node = 0, bits = 0;
      uint16_t entry;
      do {
        entry = ((v >> (7 - bits)) & 1) ? table.oneChild(node) : table.zeroChild(node);
        ++bits;
        node = entry;
      } while (entry < QXKV2HuffmanTable::kLeaf && bits < 8);
      ASSERT_EQ(table.lookaheadEntry(v), entry) << v;
      ASSERT_EQ(table.lookaheadBits(v), bits) << v;
    }
  }
}

TEST(KV2HuffmanTable, RefusesMalformedCounts) {
  std::vector<uint8_t> symbols(300, 1);
  struct Case {
    const char* what;
    std::array<uint8_t, 16> counts;
    uint32_t symbolCount;
  };
  std::array<uint8_t, 16> overfull{};
  overfull[0] = 3;  // three 1-bit codes
  std::array<uint8_t, 16> tooMany{};
  tooMany[15] = 255;
  tooMany[14] = 2;  // 257 symbols
  std::array<uint8_t, 16> deepTree{};
  deepTree[0] = 1;
  deepTree[15] = 255;  // a valid prefix code needing 263 nodes
  std::array<uint8_t, 16> ok{};
  ok[1] = 4;
  const Case cases[] = {{"over-subscribed", overfull, 3},
                        {"more than 256 symbols", tooMany, 257},
                        {"tree above 256 nodes", deepTree, 256},
                        {"count and sum differ", ok, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(codeOf([&] { QXKV2HuffmanTable t(c.counts.data(), symbols.data(), c.symbolCount); }),
              QXError::kKV2HuffmanTable)
        << c.what;
  }
}

TEST(KV2Writer, HuffmanLengthsStayWithin16BitsAndComplete) {
  // Fibonacci frequencies make the deepest unbounded Huffman trees.
  std::vector<uint64_t> freq(256, 0);
  uint64_t a = 1, b = 1;
  for (int i = 0; i < 40; ++i) {
    freq[i * 3] = a;
    const uint64_t n = a + b;
    a = b;
    b = n;
  }
  const HuffmanDesc desc = kv2test::buildHuffman(freq);
  EXPECT_EQ(desc.symbols.size(), 40u);
  uint64_t kraft = 0;  // in units of 2^-16
  for (int l = 1; l <= 16; ++l) kraft += uint64_t{desc.counts[l - 1]} << (16 - l);
  EXPECT_EQ(kraft, 1u << 16);
  QXKV2HuffmanTable table(desc.counts.data(), desc.symbols.data(), 40);
}

// Samples that exercise every symbol of the alphabet at its boundaries.
std::vector<int32_t> boundarySamples() {
  std::vector<int32_t> s;
  auto run = [&s](int n) { s.insert(s.end(), n, 0); };
  auto value = [&s](int32_t v) { s.push_back(v); };
  const int32_t values[] = {1, -1, -73, 75, -74, 76, 100, -100, 255, -255, 256, -256, 32767, -32767, -32768, 32768};
  const int runs[] = {1, 99, 100, 101, 255, 256, 65535, 65536, 70000};
  for (int32_t v : values) {
    value(v);
    run(1);
  }
  for (int n : runs) {
    run(n);
    value(3);
  }
  run(100);  // a trailing run
  return s;
}

TEST(KV2EntropyDecoder, RoundTripsEverySymbolBoundary) {
  const std::vector<int32_t> samples = boundarySamples();
  // Widths that put the long runs across many rows and within one row.
  for (int32_t w : {1, 7, 64, 1000}) {
    std::vector<int32_t> padded = samples;
    const int32_t h = static_cast<int32_t>((padded.size() + w - 1) / w);
    padded.resize(static_cast<size_t>(w) * h, 0);
    const Coded cw = codeSamples(padded);
    EXPECT_EQ(decodeRect(cw, w, h, 0, 0, w - 1, h - 1), padded) << "width " << w;
  }
}

TEST(KV2EntropyDecoder, CodesLongerThanEightBitsRoundTripAndResume) {
  // Skewed frequencies over every literal give codes up to 16 bits long.
  std::vector<int32_t> samples;
  for (int32_t v = -73; v <= 75; ++v) {
    const int32_t a = v < 0 ? -v : v;
    const int repeat = a < 14 ? (1 << (14 - a)) / 64 + 1 : 1;
    samples.insert(samples.end(), repeat, v);
  }
  std::mt19937 rng(77);
  std::shuffle(samples.begin(), samples.end(), rng);
  const int32_t w = 37;
  const int32_t h = static_cast<int32_t>((samples.size() + w - 1) / w);
  samples.resize(static_cast<size_t>(w) * h, 0);
  const Coded c = codeSamples(samples);
  int longest = 0;
  for (int l = 1; l <= 16; ++l)
    if (c.desc.counts[l - 1]) longest = l;
  ASSERT_GT(longest, 8);
  EXPECT_EQ(decodeRect(c, w, h, 0, 0, w - 1, h - 1), samples);
  for (int32_t split = 0; split + 1 < h; split += 3) {
    std::optional<QXKV2DecodeState> s1;
    decodeRect(c, w, h, 0, 0, w - 1, split, nullptr, &s1);
    EXPECT_EQ(decodeRect(c, w, h, 3, split + 1, w - 5, h - 1, &*s1), crop(samples, w, 3, split + 1, w - 5, h - 1));
  }
}

TEST(KV2EntropyDecoder, TokensCoverTheAlphabetTheWayTheyShould) {
  // The boundary values and runs map to the symbols that carry them.
  struct Case {
    std::vector<int32_t> samples;
    std::vector<uint8_t> symbols;
  };
  const Case cases[] = {
      {{-73}, {107}},
      {{75}, {255}},
      {{76}, {101}},
      {{-74}, {102}},
      {{256}, {103}},
      {{-32768}, {103}},
      {{32768}, {104}},
      {std::vector<int32_t>(100, 0), {100}},
      {std::vector<int32_t>(101, 0), {105}},
      {std::vector<int32_t>(256, 0), {106}},
      {std::vector<int32_t>(65536, 0), {106, 1}},
  };
  for (const Case& c : cases) {
    const auto tokens = kv2test::tokenize(c.samples.data(), c.samples.size());
    std::vector<uint8_t> symbols;
    for (const Token& t : tokens) symbols.push_back(t.symbol);
    EXPECT_EQ(symbols, c.symbols) << c.samples.size() << " samples, first " << c.samples[0];
  }
}

TEST(KV2EntropyDecoder, SixteenBitLiteralsTakeTheirSign) {
  // 0x8000 and above: negative through 103, positive through 104.
  const std::vector<Token> tokens = {{103, 16, 0x8000}, {104, 16, 0x8000}, {103, 16, 0xFFFF}, {104, 16, 0xFFFE},
                                     {0, 0, 0},          {180, 0, 0}};
  const Coded c = codeTokens(tokens);
  EXPECT_EQ(decodeRect(c, 5, 1, 0, 0, 4, 0), (std::vector<int32_t>{-32768, 32768, -1, 2, 0}));
}

TEST(KV2EntropyDecoder, SymbolZeroAdvancesNothing) {
  const Coded c = codeTokens({{0, 0, 0}, {0, 0, 0}, {185, 0, 0}, {2, 0, 0}, {0, 0, 0}, {174, 0, 0}});
  EXPECT_EQ(decodeRect(c, 4, 1, 0, 0, 3, 0), (std::vector<int32_t>{5, 0, 0, -6}));
}

TEST(KV2EntropyDecoder, StuffedBytesRoundTrip) {
  // 8-bit literals of 255 put FF bytes into the data.
  std::vector<int32_t> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(i % 3 ? 255 : -255);
  const Coded c = codeSamples(samples);
  bool stuffed = false;
  for (size_t i = 2; i + 1 < c.bytes.size() - 2; ++i) stuffed |= c.bytes[i] == 0xFF && c.bytes[i + 1] == 0x00;
  ASSERT_TRUE(stuffed);
  EXPECT_EQ(decodeRect(c, 8, 8, 0, 0, 7, 7), samples);
}

TEST(KV2EntropyDecoder, SubRectanglesAndResumedDecodesMatchOnePass) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, 99);
  const int32_t w = 13, h = 11;
  std::vector<int32_t> samples(w * h);
  for (int32_t& v : samples) {
    const int p = pick(rng);
    v = p < 60 ? 0 : p < 80 ? p - 70 : p < 95 ? (p - 87) * 40 : (p - 97) * 9000;
  }
  // A long run across rows in the middle.
  std::fill(samples.begin() + 30, samples.begin() + 75, 0);
  const Coded c = codeSamples(samples);
  for (int32_t c0 = 0; c0 < w; c0 += 4) {
    for (int32_t c1 = c0; c1 < w; c1 += 5) {
      for (int32_t split = 0; split + 1 < h; ++split) {
        std::optional<QXKV2DecodeState> s1, s2;
        const auto top = decodeRect(c, w, h, c0, 0, c1, split, nullptr, &s1);
        ASSERT_TRUE(s1);
        const auto bottom = decodeRect(c, w, h, c0, split + 1, c1, h - 1, &*s1, &s2);
        EXPECT_EQ(top, crop(samples, w, c0, 0, c1, split));
        EXPECT_EQ(bottom, crop(samples, w, c0, split + 1, c1, h - 1)) << c0 << ".." << c1 << " split " << split;
      }
    }
  }
  // Three pieces, the middle one a single row.
  std::optional<QXKV2DecodeState> s1, s2, s3;
  decodeRect(c, w, h, 0, 0, w - 1, 3, nullptr, &s1);
  const auto mid = decodeRect(c, w, h, 2, 4, 9, 4, &*s1, &s2);
  const auto rest = decodeRect(c, w, h, 0, 5, w - 1, h - 1, &*s2, &s3);
  EXPECT_EQ(mid, crop(samples, w, 2, 4, 9, 4));
  EXPECT_EQ(rest, crop(samples, w, 0, 5, w - 1, h - 1));
}

TEST(KV2EntropyDecoder, RunAcrossTheWantedRowEndFillsZerosAndContinues) {
  // Row 0: 4, then a run of 6 zeros (3 in row 0, 3 in row 1), then 9.
  const std::vector<int32_t> samples = {4, 0, 0, 0, 0, 0, 0, 9};
  const Coded c = codeSamples(samples);
  std::optional<QXKV2DecodeState> s;
  EXPECT_EQ(decodeRect(c, 4, 2, 0, 0, 3, 0, nullptr, &s), (std::vector<int32_t>{4, 0, 0, 0}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->position, 7u);  // the run carried the position into row 1
  EXPECT_EQ(decodeRect(c, 4, 2, 0, 1, 3, 1, &*s), (std::vector<int32_t>{0, 0, 0, 9}));
}

TEST(KV2EntropyDecoder, EmptyCodeBlockWritesNothing) {
  Coded c;
  c.desc = kv2test::huffmanFor({{181, 0, 0}});
  c.bytes = {0xFF, 0xA3, 0xFF, 0xAA};
  QXKV2HuffmanTable table(c.desc.counts.data(), c.desc.symbols.data(), 1);
  std::vector<int32_t> out(4, 0);
  EXPECT_FALSE(decodeKV2CodeBlock(table, c.bytes, out.data(), 0, 0, 1, 1, 0, 0, 1, 1, nullptr));
  EXPECT_EQ(out, std::vector<int32_t>(4, 0));
}

TEST(KV2EntropyDecoder, MalformedDataFailsWithItsCode) {
  const std::vector<int32_t> samples = {5, -3, 0, 0, 300, 7, 0, 1};
  const Coded good = codeSamples(samples);
  const size_t dataEnd = good.bytes.size() - 2;  // without the following marker

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  std::vector<uint8_t> noMarker = good.bytes;
  noMarker[1] = 0xA4;
  std::vector<uint8_t> truncated(good.bytes.begin(), good.bytes.begin() + 3);
  std::vector<uint8_t> markerInside(good.bytes.begin(), good.bytes.begin() + 3);
  markerInside.push_back(0xFF);
  markerInside.push_back(0xD9);
  std::vector<uint8_t> endsOnFF(good.bytes.begin(), good.bytes.begin() + static_cast<long>(dataEnd - 1));
  endsOnFF.push_back(0xFF);
  const Case cases[] = {
      {"no FF A3", noMarker, QXError::kKV2CodeBlockMarker},
      {"two bytes only", {0xFF}, QXError::kKV2CodeBlockMarker},
      {"symbols end with the bytes", truncated, QXError::kKV2SymbolsExhausted},
      {"symbols end at a marker", markerInside, QXError::kKV2SymbolsExhausted},
      {"a lone FF at the end", endsOnFF, QXError::kKV2SymbolsExhausted},
  };
  for (const Case& c : cases) {
    Coded bad = good;
    bad.bytes = c.bytes;
    EXPECT_EQ(codeOf([&] { decodeRect(bad, 4, 2, 0, 0, 3, 1); }), c.code) << c.what;
  }
}

TEST(KV2EntropyDecoder, HandCodedBytesDecode) {
  // Code-blocks coded by hand, bit by bit, independently of the test writer:
  // codes and extra bits most significant first, a 00 stuffed after every FF
  // data byte, the last byte padded with 1 bits, the next structure's marker
  // behind the data.
  struct Case {
    const char* what;
    std::array<uint8_t, 16> counts;
    std::vector<uint8_t> symbols;
    int32_t width, height;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> want;
    std::vector<Token> tokens;  // what the bytes code, for the writer's side
  };
  const Case cases[] = {
      // Codes 00 01 10 11 for 101, 103, 105, 181. Bits:
      // 00 11111111 | 01 1111111111111110 | 10 00000011 | 11 | 01 1000000000000001 | 11 | 1111
      // = 3F DF FF(00) E8 0F 60 00 7F: the FF lies inside a 16-bit extra field.
      {"8- and 16-bit extras, an 8-bit run",
       {0, 4},
       {101, 103, 105, 181},
       8,
       1,
       {0xFF, 0xA3, 0x3F, 0xDF, 0xFF, 0x00, 0xE8, 0x0F, 0x60, 0x00, 0x7F, 0xFF, 0xAA},
       {255, -2, 0, 0, 0, 1, -32767, 1},
       {{101, 8, 0xFF}, {103, 16, 0xFFFE}, {105, 8, 3}, {181, 0, 0}, {103, 16, 0x8001}, {181, 0, 0}}},
      // Codes 0 10 110 111 for 181, 104, 106, 107. Bits:
      // 111 111 111 | 110 0000000000000011 | 10 1000000000000000 | 0 | 111 | 111111
      // = FF(00) E0 00 3A 00 01 FF(00): the first data byte is a stuffed FF, a
      // code runs across it, and the padded last byte is FF.
      {"codes across a stuffed FF, a 16-bit run, 0x8000 through 104",
       {1, 1, 2},
       {181, 104, 106, 107},
       3,
       3,
       {0xFF, 0xA3, 0xFF, 0x00, 0xE0, 0x00, 0x3A, 0x00, 0x01, 0xFF, 0x00, 0xFF, 0xD9},
       {-73, -73, -73, 0, 0, 0, 32768, 1, -73},
       {{107, 0, 0}, {107, 0, 0}, {107, 0, 0}, {106, 16, 3}, {104, 16, 0x8000}, {181, 0, 0}, {107, 0, 0}}},
      // Codes 0 1 for 102, 2. Bits: 0 10000000 | 1 | 0 00000001 | 11111 = 40 40 3F.
      {"8-bit negative extras and a short run",
       {2},
       {102, 2},
       4,
       1,
       {0xFF, 0xA3, 0x40, 0x40, 0x3F, 0xFF, 0xAC},
       {-128, 0, 0, -1},
       {{102, 8, 0x80}, {2, 0, 0}, {102, 8, 1}}},
  };
  for (const Case& c : cases) {
    Coded coded;
    std::copy(c.counts.begin(), c.counts.end(), coded.desc.counts.begin());
    coded.desc.symbols = c.symbols;
    coded.bytes = c.bytes;
    // The writer codes the same tokens into the same bytes.
    const std::vector<uint8_t> data(c.bytes.begin(), c.bytes.end() - 2);
    EXPECT_EQ(kv2test::encodeCodeBlock(c.tokens, coded.desc), data) << c.what;
    EXPECT_EQ(decodeRect(coded, c.width, c.height, 0, 0, c.width - 1, c.height - 1), c.want) << c.what;
    // Row by row, each call resuming where the last stopped.
    std::optional<QXKV2DecodeState> state;
    for (int32_t r = 0; r < c.height; ++r) {
      std::optional<QXKV2DecodeState> after;
      const auto row = decodeRect(coded, c.width, c.height, 0, r, c.width - 1, r, state ? &*state : nullptr, &after);
      EXPECT_EQ(row, crop(c.want, c.width, 0, r, c.width - 1, r)) << c.what << " row " << r;
      ASSERT_TRUE(after) << c.what;
      state = after;
    }
  }
}

TEST(KV2EntropyDecoder, BitsThatReachNoSymbolAreRefused) {
  // One code, "0"; the data byte 0x80 starts with a 1 bit.
  Coded c;
  c.desc.counts[0] = 1;
  c.desc.symbols = {181};
  c.bytes = {0xFF, 0xA3, 0x80, 0xFF, 0xAA};
  EXPECT_EQ(codeOf([&] { decodeRect(c, 2, 1, 0, 0, 1, 0); }), QXError::kKV2InvalidCode);
}

TEST(KV2EntropyDecoder, WantedRectangleOutsideTheCodeBlockIsRefused) {
  const Coded c = codeSamples({1, 2, 3, 4});
  QXKV2HuffmanTable table(c.desc.counts.data(), c.desc.symbols.data(), static_cast<uint32_t>(c.desc.symbols.size()));
  std::vector<int32_t> out(16, 0);
  EXPECT_EQ(codeOf([&] { decodeKV2CodeBlock(table, c.bytes, out.data(), 0, 0, 1, 1, 0, 0, 2, 1, nullptr); }),
            QXError::kKV2BlockGeometry);
  EXPECT_EQ(codeOf([&] { decodeKV2CodeBlock(table, c.bytes, out.data(), 0, 0, 1, 1, 1, 0, 0, 1, nullptr); }),
            QXError::kKV2BlockGeometry);
}

TEST(KV2EntropyDecoder, NeverReadsPastTheBytesEvenWhenFedGarbage) {
  // Random bytes behind a valid marker: every decode ends with a result or
  // one of the decoder's codes; the sanitizers catch any over-read.
  std::mt19937 rng(99);
  const Coded base = codeSamples({1, 0, 0, 2, 0, 3, -4, 0, 0, 0, 0, 5});
  QXKV2HuffmanTable table(base.desc.counts.data(), base.desc.symbols.data(),
                          static_cast<uint32_t>(base.desc.symbols.size()));
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<uint8_t> bytes = {0xFF, 0xA3};
    const int n = trial % 12;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng()));
    std::vector<uint8_t> exact(bytes);  // heap block of exactly this size
    std::vector<int32_t> out(12, 0);
    const int32_t code = codeOf([&] { decodeKV2CodeBlock(table, exact, out.data(), 0, 0, 3, 2, 0, 0, 3, 2, nullptr); });
    EXPECT_TRUE(code == 0 || code == QXError::kKV2SymbolsExhausted || code == QXError::kKV2InvalidCode) << code;
  }
}

}  // namespace
