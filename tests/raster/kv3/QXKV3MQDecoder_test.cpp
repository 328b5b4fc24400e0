#include "raster/kv3/QXKV3MQDecoder.h"

#include "tests/support/kv3/KV3MqEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The published MQ test sequence: 256 decisions in one context starting in
// state 0, MPS 0, and their 30 coded bytes (the last two a terminating
// marker).
const std::vector<uint8_t> kDecisionBytes = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                             0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                             0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const std::vector<uint8_t> kCoded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                                     0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                                     0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

int decision(size_t i) { return (kDecisionBytes[i / 8] >> (7 - i % 8)) & 1; }

// Context 1 starts in state 0 with MPS 0, as the sequence wants.
std::vector<int> decodeSequence(const uint8_t* data, size_t length, size_t count) {
  QXKV3MQDecoder mq;
  mq.initDecoder(data, length);
  std::vector<int> out;
  for (size_t i = 0; i < count; ++i) out.push_back(mq.decode(1));
  return out;
}

std::vector<int> expectedDecisions() {
  std::vector<int> out;
  for (size_t i = 0; i < 256; ++i) out.push_back(decision(i));
  return out;
}

TEST(QXKV3MQDecoder, DecodesThePublishedSequenceFromAllBytesAndWithoutTheMarker) {
  EXPECT_EQ(decodeSequence(kCoded.data(), kCoded.size(), 256), expectedDecisions());
  EXPECT_EQ(decodeSequence(kCoded.data(), 28, 256), expectedDecisions());
}

TEST(QXKV3MQDecoder, OurEncoderProducesThePublishedBytes) {
  kv3test::MqEncoder enc;
  kv3test::MqContext cx;
  for (size_t i = 0; i < 256; ++i) enc.encode(decision(i), cx);
  EXPECT_EQ(enc.flush(), std::vector<uint8_t>(kCoded.begin(), kCoded.begin() + 28));
}

TEST(QXKV3MQDecoder, ProbabilityTableAndInitialContexts) {
  EXPECT_EQ(kQXKV3MQTable[0].qe, 0x5601);
  EXPECT_EQ(kQXKV3MQTable[4].qe, 0x0521);
  EXPECT_EQ(kQXKV3MQTable[46].nlps, 46);
  EXPECT_EQ(kQXKV3MQTable[46].nmps, 46);
  // Column order: NLPS before NMPS (state 1 moves to 6 on an LPS, to 2 on an MPS).
  EXPECT_EQ(kQXKV3MQTable[1].nlps, 6);
  EXPECT_EQ(kQXKV3MQTable[1].nmps, 2);
  int switches = 0;
  for (const QXKV3MQState& s : kQXKV3MQTable) {
    switches += s.switchMps;
    EXPECT_EQ(s.zero, 0);
    EXPECT_LT(s.nlps, kQXKV3MQStateCount);
    EXPECT_LT(s.nmps, kQXKV3MQStateCount);
  }
  EXPECT_EQ(switches, 3);  // states 0, 6 and 14

  QXKV3MQDecoder mq;
  EXPECT_EQ(mq.context(0).state, 4);
  EXPECT_EQ(mq.context(0).qe, 0x0521);
  for (unsigned cx = 1; cx <= 16; ++cx) EXPECT_EQ(mq.context(cx).state, 0) << cx;
  EXPECT_EQ(mq.context(17).state, 3);
  EXPECT_EQ(mq.context(18).state, 46);
  for (unsigned cx = 0; cx < 19; ++cx) EXPECT_EQ(mq.context(cx).mps, 0);
}

TEST(QXKV3MQDecoder, QeFollowsTheStateAndResetRestoresIt) {
  QXKV3MQDecoder mq;
  const uint8_t bytes[] = {0x00, 0x00, 0x00, 0x00};
  mq.initDecoder(bytes, sizeof bytes);
  for (int i = 0; i < 20; ++i) mq.decode(0);
  EXPECT_NE(mq.context(0).state, 4);
  EXPECT_EQ(mq.context(0).qe, kQXKV3MQTable[mq.context(0).state].qe);
  mq.resetContexts();
  EXPECT_EQ(mq.context(0).state, 4);
  EXPECT_EQ(mq.context(0).qe, 0x0521);
}

// A segment cut short reads on as if followed by 1 bits: the filler
// 0xFF, 0x7F, 0xFF ... after a byte other than 0xFF, 0x7F, 0xFF ... after 0xFF.
TEST(QXKV3MQDecoder, PastTheEndReadsOneBits) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> filler;
  };
  const Case cases[] = {
      {{}, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
      {{0x84}, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
      {{0x84, 0xC7, 0x3B}, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
      {{0x84, 0xC7, 0xFF}, {0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF}},
      {{0xFF}, {0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> longer = c.bytes;
    for (int i = 0; i < 8; ++i) longer.insert(longer.end(), c.filler.begin(), c.filler.end());
    // Decisions in the fastest-adapting context, so that many bits are read.
    for (unsigned cx : {1u, 0u, 18u}) {
      QXKV3MQDecoder a;
      QXKV3MQDecoder b;
      a.initDecoder(c.bytes.data(), c.bytes.size());
      b.initDecoder(longer.data(), longer.size());
      for (int i = 0; i < 200; ++i) ASSERT_EQ(a.decode(cx), b.decode(cx)) << c.bytes.size() << " " << cx << " " << i;
    }
  }
}

// 0xFF followed by 0x90 is data: the bytes after it still steer the
// decisions (a decoder that stopped at a marker would read 1 bits there).
TEST(QXKV3MQDecoder, FFThen90IsDecodedAsData) {
  std::vector<uint8_t> marker = {0x12, 0xFF, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> ended = {0x12, 0xFF};
  std::vector<uint8_t> other = {0x12, 0xFF, 0x90, 0x7F, 0x55, 0xAA, 0x01, 0x33, 0x00};
  auto run = [](const std::vector<uint8_t>& b) {
    QXKV3MQDecoder mq;
    mq.initDecoder(b.data(), b.size());
    std::vector<int> out;
    for (int i = 0; i < 120; ++i) out.push_back(mq.decode(18));
    return out;
  };
  EXPECT_NE(run(marker), run(ended));
  EXPECT_NE(run(marker), run(other));
}

// Round trip of random decisions over several contexts, segment by segment
// with contexts kept, as the bit-plane pass uses the coder.
TEST(QXKV3MQDecoder, RoundTripsWithOurEncoderAcrossSegments) {
  uint32_t seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  kv3test::MqContext ecx[19];
  kv3test::resetMqContexts(ecx);
  QXKV3MQDecoder dec;
  for (int segment = 0; segment < 6; ++segment) {
    std::vector<std::pair<int, unsigned>> decisions;
    kv3test::MqEncoder enc;
    const unsigned bias = 1 + rnd() % 15;
    for (int i = 0; i < 3000; ++i) {
      const unsigned cx = rnd() % 19;
      const int d = (rnd() % 16) < bias ? 1 : 0;
      decisions.emplace_back(d, cx);
      enc.encode(d, ecx[cx]);
    }
    const std::vector<uint8_t> bytes = enc.flush();
    dec.initDecoder(bytes.data(), bytes.size());
    for (size_t i = 0; i < decisions.size(); ++i)
      ASSERT_EQ(dec.decode(decisions[i].second), decisions[i].first) << segment << " " << i;
  }
}

}  // namespace
