// The block-status table, block allocation and the record writers against
// builder-made recorders.
#include "Driver_Code/services/FlashRecords.h"

#include <set>

#include "tests/Driver_Code/services/ServicesFixture.h"
#include "tests/support/recorder/FlashDiff.h"

namespace {

using namespace zvotest;
using Records = ServicesTest;
using B = FlashMapBlocks;

TEST(RecordHelpers, Converters) {
  EXPECT_EQ(ConvertIntToBcd(45), 0x45);
  EXPECT_EQ(ConvertIntToBcd(99), 0x99);
  EXPECT_EQ(ConvertIntToBcd(100), 0x99);
  EXPECT_EQ(ConvertIntToBcd(7), 0x07);
  BYTE b[4];
  ConvertDwordTo4Bytes(0x11223344, b);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(ConvertBytesToDword(b), 0x11223344u);
  ConvertLongTo4Bytes(-2, b);
  EXPECT_EQ(ConvertBytesToDword(b), 0xFFFFFFFEu);

  struct Case {
    LONG bytes, blocks;
  } cases[] = {{0, 0},
               {11900, 0},
               {11901, 1},
               {27772, 1},
               {27773, 2},
               {11900 + 15872 * 100, 100},
               {11900 + 15872 * 100 + 1, 101},
               {0xA00000 + 524288, 693}};
  for (const Case& c : cases) EXPECT_EQ(CalcExtraUserBlocks(c.bytes), c.blocks) << c.bytes;

  const BYTE field[] = {'a', 'b', 0, 'c', 0, 'd'};
  EXPECT_EQ(FieldTextLength(6, field, 0), 2);
  EXPECT_EQ(FieldTextLength(6, field, 3), 4);
  EXPECT_EQ(FieldTextLength(6, field, 5), 6);
  EXPECT_EQ(FieldTextLength(4, field, 3), 4);

  const BYTE table[] = {0x1F, 0x7F, 0xE1, 0xFF, 0xE0, 0x9F, 0x7F};
  EXPECT_EQ(FindBlockTableEntry(table, 7, 0, 7), 4);  // 0xE1 and 0xFF are no free blocks
  EXPECT_EQ(FindBlockTableEntry(table, 3, 0, 7), 1);
  EXPECT_EQ(FindBlockTableEntry(table, 3, 2, 7), 6);
  EXPECT_EQ(FindBlockTableEntry(table, 4, 6, 7), 7);
  EXPECT_EQ(FindBlockTableEntry(table, 0, 0, 7), 0);
  EXPECT_EQ(BlockCountOfDeviceCode(0x27), 256);
  EXPECT_EQ(BlockCountOfDeviceCode(0x79), 8192);
  EXPECT_EQ(BlockCountOfDeviceCode(0x73), 1024);
  EXPECT_EQ(BlockCountOfDeviceCode(0x11), 1024);
}

TEST(RecordHelpers, GeneratorRangeAndSeed) {
  ZvoSeedRandom(7);
  std::vector<int> a;
  for (int i = 0; i < 2000; ++i) a.push_back(ZvoRandom());
  EXPECT_GE(*std::min_element(a.begin(), a.end()), 0);
  EXPECT_LE(*std::max_element(a.begin(), a.end()), 32767);
  EXPECT_GT(*std::max_element(a.begin(), a.end()), 30000);
  ZvoSeedRandom(7);
  EXPECT_EQ(ZvoRandom(), a[0]);
  ZvoSeedRandom(8);
  EXPECT_NE(ZvoRandom(), a[0]);
}

TEST_F(Records, StatusTablePagesByDeviceCode) {
  struct Case {
    uint8_t code;
    int pages;
  } cases[] = {{0x27, 1}, {0x73, 3}, {0x79, 17}};
  for (const Case& c : cases) {
    FlashLayout l;
    l.deviceCode = c.code;
    l.badBlocks = {30, 200, BlocksOfDeviceCode(c.code) - 1};
    build(l);
    std::vector<BYTE> table(8193, 0x55);
    DWORD good = 0;
    ASSERT_EQ(ReadBlockStatusTable(FlashPageAddress(0, 0), c.code, table.data(), &good), 0);
    EXPECT_EQ(good, builder_->goodBlocks());
    const uint32_t n = BlocksOfDeviceCode(c.code);
    for (uint32_t b = 0; b < n; ++b) {
      const bool bad = b == 30 || b == 200 || b == n - 1;
      ASSERT_EQ(table[b] != 0, bad) << "block " << b;
    }
    EXPECT_EQ(table[n], 0x55);  // nothing past the table
    ASSERT_EQ(recorder_->commands().size(), 1u);
    EXPECT_EQ(recorder_->commands()[0].count, c.pages);

    // One wrong bit is corrected (block 31's byte, record offset 35).
    FlashBuilder::FlipBit(*recorder_, 0, 0, 16 + 4 + 31, 0);
    ASSERT_EQ(ReadBlockStatusTable(FlashPageAddress(0, 0), c.code, table.data(), &good), 0);
    EXPECT_EQ(table[31], 0);
    FlashBuilder::FlipBit(*recorder_, 0, 0, 16 + 4 + 31, 0);
    FlashBuilder::Spoil(*recorder_, 0, static_cast<uint32_t>(c.pages - 1));
    EXPECT_EQ(ReadBlockStatusTable(FlashPageAddress(0, 0), c.code, table.data(), &good), 2);
  }
  sim_.addFault(FaultRule{});  // the read request fails
  std::vector<BYTE> table(8192);
  DWORD good = 0;
  EXPECT_EQ(ReadBlockStatusTable(0, 0x79, table.data(), &good), 1);
}

// The allocation record as the map gives it, for the start block written.
FlashBytes ExpectedAllocation(const FlashBytes& table, uint32_t signal, uint32_t timer, uint32_t start) {
  const uint32_t n = static_cast<uint32_t>(table.size());
  const uint32_t size = (n + 4 * (signal + timer) + 496 + 15871) / 15872 * 15872;
  FlashBytes r(size, 0);
  uint32_t first = n, last = 0;
  for (uint32_t b = 0; b < n; ++b)
    if (table[b] == 0xE0) first = std::min(first, b), last = b;
  const uint32_t words[] = {size,       n,           signal,      0,           timer,      0, first << 13,
                            last << 13, start << 13, start << 13, start << 13, 0xFFFFFFFF, 0};
  for (size_t k = 0; k < std::size(words); ++k) PutLe32(r, 4 * k, words[k]);
  std::copy(table.begin(), table.end(), r.begin() + 496);
  for (size_t at = 496 + n; at < size; at += 4) {
    r[at] = 0xFF, r[at + 1] = 0xFF, r[at + 2] = 0x0F, r[at + 3] = 0x00;
  }
  return r;
}

TEST_F(Records, AllocationRecordsByteForByte) {
  struct Case {
    uint8_t code;
    uint32_t signal, timer, payloads;
  } cases[] = {{0x27, 20, 10, 1}, {0x73, 2500, 1500, 2}, {0x79, 45000, 15000, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payloads);
    FlashLayout l;
    l.deviceCode = c.code;
    l.badBlocks = {24, 40};
    build(l);
    const FlashBytes table = builder_->workingTable();
    const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
    ASSERT_EQ(AllocateFlashBlocks(static_cast<LONG>(table.size()), table.data(), FlashPageAddress(B::kHead, 0),
                                  c.signal, c.timer),
              0);
    const FlashSnapshot after = TakeFlashSnapshot(*recorder_);
    std::vector<uint32_t> blocks;
    for (uint32_t i = 0; i < c.payloads; ++i) blocks.push_back(B::kAllocationFirst + i);
    // The start block the record names, then the whole record against it.
    const uint32_t start = ReadLe32(SnapshotPage(after, B::kAllocationFirst, 0).data() + 16 + 32) >> 13;
    if (c.code == 0x27) {
      EXPECT_EQ(start, 25u);  // the first free block (24 is bad)
      EXPECT_EQ(table[start], 0xE0);
    }
    // On the larger flashes the start is drawn between the first and the last
    // free block and may land on one that is not free (the bad block 40 among
    // them): the recorder then records from the next free block.
    EXPECT_GE(start, 25u);
    EXPECT_LT(start, table.size());
    const FlashBytes expected = ExpectedAllocation(table, c.signal, c.timer, start);
    EXPECT_EQ(expected.size(), c.payloads * 15872u);
    const auto faults =
        CheckWrittenChain(before, after, blocks, kRecordSetupPointers, expected, FlashPageAddress(B::kHead, 31));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    // Only the record's blocks changed (the rest of 5-22 keeps the old record).
    std::vector<uint32_t> changed = ChangedBlocks(before, after);
    if (c.payloads == 1) {
      EXPECT_EQ(changed, blocks);
    }
    for (uint32_t b : changed) EXPECT_LT(b, B::kAllocationFirst + c.payloads);
    EXPECT_FALSE(changed.empty());
  }
}

TEST_F(Records, AllocationStartBlock) {
  // Only the last block is free: first = last = that block, on 1024 blocks.
  FlashLayout l;
  l.deviceCode = 0x73;
  build(l);
  FlashBytes table = builder_->workingTable();
  for (size_t b = 24; b + 1 < table.size(); ++b)
    if (table[b] == 0xE0) table[b] = 0xFF;
  ASSERT_EQ(AllocateFlashBlocks(1024, table.data(), FlashPageAddress(B::kHead, 0), 10, 10), 0);
  EXPECT_EQ(ReadLe32(recorder_->flashPage(B::kAllocationFirst, 0).data() + 16 + 32), FlashPageAddress(1023, 0));
  EXPECT_EQ(ReadLe32(recorder_->flashPage(B::kAllocationFirst, 0).data() + 16 + 24), FlashPageAddress(1023, 0));
  EXPECT_EQ(ReadLe32(recorder_->flashPage(B::kAllocationFirst, 0).data() + 16 + 28), FlashPageAddress(1023, 0));

  // Seeded: within first .. last, and varying with the seed.
  for (uint8_t code : {uint8_t{0x73}, uint8_t{0x79}}) {
    l.deviceCode = code;
    l.badBlocks = {BlocksOfDeviceCode(code) - 1};
    build(l);
    table = builder_->workingTable();
    std::set<uint32_t> starts;
    for (long long seed = 1; seed <= 6; ++seed) {
      ZvoSetAllocationSeed(seed);
      ASSERT_EQ(
          AllocateFlashBlocks(static_cast<LONG>(table.size()), table.data(), FlashPageAddress(B::kHead, 0), 10, 10), 0);
      const uint32_t start = ReadLe32(recorder_->flashPage(B::kAllocationFirst, 0).data() + 16 + 32) >> 13;
      EXPECT_GE(start, 24u);
      EXPECT_LE(start, table.size() - 2);
      starts.insert(start);
      ZvoSetAllocationSeed(seed);
      ASSERT_EQ(
          AllocateFlashBlocks(static_cast<LONG>(table.size()), table.data(), FlashPageAddress(B::kHead, 0), 10, 10), 0);
      EXPECT_EQ(ReadLe32(recorder_->flashPage(B::kAllocationFirst, 0).data() + 16 + 32) >> 13, start);
    }
    EXPECT_GT(starts.size(), 3u);

    // The draw's ends give the first and the last free block, and a draw r
    // in between first + (last - first) x r / 32767.
    auto seedDrawing = [](int wanted) {
      for (long long seed = 0;; ++seed) {
        ZvoSeedRandom(static_cast<unsigned>(seed));
        if (ZvoRandom() == wanted) return seed;
      }
    };
    const uint32_t first = 24, last = static_cast<uint32_t>(table.size()) - 2;
    for (const int r : {0, 32767, 12345}) {
      ZvoSetAllocationSeed(seedDrawing(r));
      ASSERT_EQ(
          AllocateFlashBlocks(static_cast<LONG>(table.size()), table.data(), FlashPageAddress(B::kHead, 0), 10, 10), 0);
      EXPECT_EQ(ReadLe32(recorder_->flashPage(B::kAllocationFirst, 0).data() + 16 + 32) >> 13,
                first + (last - first) * static_cast<uint32_t>(r) / 32767)
          << "draw " << r;
    }
  }
  ZvoSetAllocationSeed(-1);
}

TEST_F(Records, AllocationErrors) {
  // 2 (no last free block) cannot arise once a first one was found.
  enum class Setup { None, NoFree, SilentRead, SpoiledPage31, WrongLink, NoKind3After, FewKind3, FailedWrite };
  struct Case {
    const char* name;
    uint32_t blocks;
    uint32_t signal, timer;
    Setup setup;
    int code;
  } cases[] = {
      {"no free block", 1024, 10, 10, Setup::NoFree, 1},
      {"too large", 8192, 40000, 40000, Setup::None, 3},
      {"too large, just", 8192, 0, (317440 - 8192 - 496) / 4 + 1, Setup::None, 3},
      {"negative", 1024, 10, static_cast<uint32_t>(-20), Setup::None, 3},
      {"block count", 512, 10, 10, Setup::None, 4},
      {"page 31 not read", 1024, 10, 10, Setup::SilentRead, 5},
      {"page 31 spoiled", 1024, 10, 10, Setup::SpoiledPage31, 6},
      {"page 31 links elsewhere", 1024, 10, 10, Setup::WrongLink, 7},
      {"no kind-3 block after", 1024, 10, 10, Setup::NoKind3After, 7},
      {"too few kind-3 blocks", 1024, 3000, 2000, Setup::FewKind3, 8},
      {"write fails", 1024, 10, 10, Setup::FailedWrite, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashLayout l;
    l.deviceCode = 0x79;
    build(l);
    FlashBytes table = builder_->workingTable();
    table.resize(c.blocks, 0xE0);
    switch (c.setup) {
      case Setup::NoFree:
        std::replace(table.begin(), table.end(), uint8_t{0xE0}, uint8_t{0xFF});
        break;
      case Setup::SilentRead:
        sim_.addFault(FaultRule{});
        break;
      case Setup::SpoiledPage31:
        FlashBuilder::Spoil(*recorder_, B::kHead, 31);
        break;
      case Setup::WrongLink:
        FlashBuilder::SetNextLink(*recorder_, B::kHead, 31, FlashPageAddress(6, 0), true);
        break;
      case Setup::NoKind3After:
        std::fill(table.begin() + 5, table.begin() + 23, uint8_t{0xE0});
        break;
      case Setup::FewKind3:
        std::fill(table.begin() + 6, table.begin() + 23, uint8_t{0xE0});
        break;
      case Setup::FailedWrite: {
        FaultRule rule;
        rule.kind = TraceEntry::Kind::Write;
        sim_.addFault(rule);
        break;
      }
      case Setup::None:
        break;
    }
    const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
    EXPECT_EQ(AllocateFlashBlocks(static_cast<LONG>(c.blocks), table.data(), FlashPageAddress(B::kHead, 0),
                                  static_cast<LONG>(c.signal), static_cast<LONG>(c.timer)),
              c.code);
    if (c.code != 0) {
      EXPECT_TRUE(ChangedBlocks(before, TakeFlashSnapshot(*recorder_)).empty() || c.setup == Setup::FailedWrite);
    }
    sim_.clearFaults();
  }
}

TEST_F(Records, RecordAcrossBlocksFollowsTheChainRules) {
  FlashLayout l;
  l.deviceCode = 0x73;
  l.badBlocks = {25};
  l.userData = FlashBytes(20000, 0x33);
  build(l);
  // The table's kind-4 blocks: 23, then 26 and 30 (not 24, which is free).
  FlashBytes table = builder_->workingTable();
  std::replace(table.begin(), table.end(), uint8_t{0x9F}, uint8_t{0xE0});
  table[23] = table[26] = table[30] = table[31] = 0x9F;
  // An undecodable count on one page, a damaged-but-correctable one on another.
  FlashBytes junk{0x12, 0x34, 0x56, 0x0F};
  FlashBytes p = recorder_->flashPage(26, 5);
  std::copy(junk.begin(), junk.end(), p.begin() + kPageWriteCount);
  recorder_->setFlashPage(26, 5, p);
  ASSERT_EQ(AccessProtectedField516(0, 0, p.data()), -1);
  // Counts of a block rewritten before: the second is kept, or becomes
  // 200000 when it does not decode.
  p = recorder_->flashPage(23, 3);
  AccessProtectedField516(1, 5, p.data());
  AccessProtectedField520(1, 37, p.data());
  recorder_->setFlashPage(23, 3, p);
  p = recorder_->flashPage(23, 4);
  std::copy(junk.begin(), junk.end(), p.begin() + kPageAuxCount);
  recorder_->setFlashPage(23, 4, p);
  ASSERT_EQ(AccessProtectedField520(0, 0, p.data()), -1);

  FlashBytes header(3968);
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i * 13 + 5);
  FlashBytes data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + (i >> 9));
  const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
  const double t0 = COleDateTime::GetCurrentTime().m_dt;
  ASSERT_EQ(WriteRecordAcrossBlocks(1024, table.data(), static_cast<LONG>(data.size()), data.data(),
                                    FlashPageAddress(23, 0), header.data()),
            0);
  const double t1 = COleDateTime::GetCurrentTime().m_dt;
  const FlashSnapshot after = TakeFlashSnapshot(*recorder_);
  // The pages are stamped with the time of writing.
  const FlashBytes first = SnapshotPage(after, 23, 0);
  auto bcd = [&](int k) { return (first[kPageDateStamp + k] >> 4) * 10 + (first[kPageDateStamp + k] & 15); };
  const double stamp = COleDateTime(2000 + bcd(5), bcd(4), bcd(3), bcd(2), bcd(1), bcd(0)).m_dt;
  EXPECT_GE(stamp, t0 - 1e-9);
  EXPECT_LE(stamp, t1 + 1e-9);
  FlashBytes record = header;
  PutLe32(record, 3968, static_cast<uint32_t>(data.size()));
  record.insert(record.end(), data.begin(), data.end());
  const std::vector<uint32_t> blocks{23, 26, 30};  // 44972 bytes: three payloads
  EXPECT_EQ(ChangedBlocks(before, after), blocks);
  const auto faults = CheckWrittenChain(before, after, blocks, kRecordUserAttachment, record, kFlashNoLink);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  FlashBytes written = SnapshotPage(after, 26, 5);
  EXPECT_EQ(AccessProtectedField516(0, 0, written.data()), 200000);
  written = SnapshotPage(after, 23, 0);
  EXPECT_EQ(AccessProtectedField516(0, 0, written.data()), 2);
  EXPECT_EQ(AccessProtectedField520(0, 0, written.data()), 0);
  written = SnapshotPage(after, 23, 3);
  EXPECT_EQ(AccessProtectedField516(0, 0, written.data()), 6);
  EXPECT_EQ(AccessProtectedField520(0, 0, written.data()), 37);
  written = SnapshotPage(after, 23, 4);
  EXPECT_EQ(AccessProtectedField516(0, 0, written.data()), 2);
  EXPECT_EQ(AccessProtectedField520(0, 0, written.data()), 200000);
  written = SnapshotPage(after, 30, 0);  // erased before
  EXPECT_EQ(AccessProtectedField516(0, 0, written.data()), 1);

  // Too few kind-4 blocks: nothing written.
  table[30] = table[31] = 0xE0;
  EXPECT_EQ(WriteRecordAcrossBlocks(1024, table.data(), static_cast<LONG>(data.size()), data.data(),
                                    FlashPageAddress(23, 0), header.data()),
            3);
  EXPECT_TRUE(ChangedBlocks(after, TakeFlashSnapshot(*recorder_)).empty());
}

TEST_F(Records, RepeatFunction5) {
  EXPECT_FALSE(RepeatSysControlFunction5(0));
  EXPECT_EQ(recorder_->systemFunctionCount(5), 0);
  EXPECT_FALSE(RepeatSysControlFunction5(3));
  EXPECT_EQ(recorder_->systemFunctionCount(5), 3);
  FaultRule rule;
  rule.kind = TraceEntry::Kind::Write;
  rule.after = 1;
  sim_.addFault(rule);
  EXPECT_TRUE(RepeatSysControlFunction5(4));
  EXPECT_EQ(recorder_->systemFunctionCount(5), 4);  // one more went through, then it stopped
}

}  // namespace
