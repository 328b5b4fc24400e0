// The flash builder lays out recorders as the flash map says: checked by
// walking its chains page by page in the simulated flash.
#include "tests/support/recorder/FlashBuilder.h"

#include "Driver_Code/services/FlashPage.h"

#include <gtest/gtest.h>

namespace {

using namespace zvotest;

// Follows a chain from `address`, checking every page's code, type and back
// link, and answers the payloads in chain order and the pages visited.
FlashBytes WalkChain(const RecorderCommandSet& r, uint32_t address, uint8_t type, std::vector<uint32_t>* pages) {
  FlashBytes record;
  uint32_t prev = kFlashNoLink;
  while (address != kFlashNoLink) {
    FlashBytes p = r.flashPage(address >> 13, FlashPageIndex(address));
    EXPECT_EQ(CheckPageEcc(p.data()), 0) << std::hex << address;
    EXPECT_EQ(p[kPageRecordType], type) << std::hex << address;
    EXPECT_EQ(ReadLe32(p.data() + kPagePrevLink), prev) << std::hex << address;
    EXPECT_EQ(AccessProtectedField516(0, 0, p.data()), 1);
    EXPECT_EQ(AccessProtectedField520(0, 0, p.data()), 0);
    record.insert(record.end(), p.begin() + 16, p.begin() + 512);
    if (pages) pages->push_back(address);
    prev = address;
    address = ReadLe32(p.data() + kPageNextLink);
    if (pages && pages->size() > 100000) break;
  }
  return record;
}

TEST(FlashBuilder, LaysOutEachFlashSizeAsTheMapSays) {
  struct Size {
    uint8_t code;
    uint32_t blocks, tablePages;
  };
  for (const Size s : {Size{0x27, 256, 1}, Size{0x73, 1024, 3}, Size{0x79, 8192, 17}}) {
    SCOPED_TRACE(s.blocks);
    FlashLayout l;
    l.deviceCode = s.code;
    l.badBlocks = {24, 30, s.blocks - 1};
    l.userData.assign(20000, 0);
    for (size_t i = 0; i < l.userData.size(); ++i) l.userData[i] = static_cast<uint8_t>(i * 3);
    l.allocation.maxSignal = 100;
    l.allocation.maxTimer = 50;
    l.allocation.signalRecorded = 2;
    l.allocation.signalSlots = {FlashPageAddress(40, 0), FlashPageAddress(41, 0)};
    FlashBuilder builder(l);
    RecorderCommandSet r;
    builder.build(r);
    EXPECT_EQ(r.flashBlocks(), s.blocks);

    // Status table.
    std::vector<uint32_t> pages;
    const FlashBytes table = WalkChain(r, 0, kRecordBlockStatus, &pages);
    EXPECT_EQ(pages.size(), 32u);
    EXPECT_EQ(GetLe32(table, 0), s.blocks - 3);
    EXPECT_EQ(table[4 + 24], 0xFF);
    EXPECT_EQ(table[4 + 25], 0x00);
    EXPECT_EQ(table[4 + s.blocks - 1], 0xFF);
    EXPECT_LE(4 + s.blocks, s.tablePages * 496);

    // Calibration chain of one block: the date on page 0, the record on 1-2.
    pages.clear();
    const FlashBytes cal = WalkChain(r, FlashPageAddress(3, 0), kRecordCalibration, &pages);
    EXPECT_EQ(pages.size(), 32u);
    EXPECT_EQ(cal[4], 0x14);
    EXPECT_EQ(GetLe32(cal, 496), 992u);

    // Head block and allocation record.
    pages.clear();
    const FlashBytes head = WalkChain(r, FlashPageAddress(4, 0), kRecordSetupPointers, &pages);
    EXPECT_EQ(pages[32], FlashPageAddress(5, 0));
    const FlashBytes alloc(head.begin() + 15872, head.end());
    EXPECT_EQ(GetLe32(alloc, 4), s.blocks);
    EXPECT_EQ(GetLe32(alloc, 8), 100u);
    EXPECT_EQ(GetLe32(alloc, 12), 2u);
    EXPECT_EQ(GetLe32(alloc, 16), 50u);
    EXPECT_EQ(GetLe32(alloc, 0) % 15872, 0u);
    EXPECT_EQ(alloc[496 + 23], 0x9F);
    EXPECT_EQ(alloc[496 + 24], 0xFF);
    EXPECT_EQ(GetLe32(alloc, 496 + s.blocks), FlashPageAddress(40, 0));
    EXPECT_EQ(GetLe32(alloc, 496 + s.blocks + 8), 0x000FFFFFu);
    EXPECT_EQ(GetLe32(alloc, 496 + s.blocks + 400), 0x000FFFFFu);  // first timer slot

    // Setup record and user data, skipping the bad block 24.
    pages.clear();
    const FlashBytes att = WalkChain(r, FlashPageAddress(23, 0), kRecordUserAttachment, &pages);
    ASSERT_EQ(pages.size(), 64u);  // 3972 + 20000 bytes: two blocks
    EXPECT_EQ(pages[32], FlashPageAddress(25, 0));
    EXPECT_EQ(GetLe32(att, 0), 2 * 15872u);
    EXPECT_EQ(GetLe32(att, 4), 3968u);
    EXPECT_EQ(GetLe32(att, 3968), 20000u);
    EXPECT_TRUE(std::equal(l.userData.begin(), l.userData.end(), att.begin() + 3972));
  }
}

TEST(FlashBuilder, IdentityPointersAndStatus) {
  FlashLayout l;
  l.deviceCode = 0x73;
  l.unitType = 0x0103;
  l.texts = {"ABCDEFGHIJKLMNOP", "twelve chars", "x", ""};
  l.status = 0x05, l.level = 101, l.optionalHardware = 0x81;
  FlashBuilder(l).build(*std::make_shared<RecorderCommandSet>());
  const FlashBytes id = BuildIdentityRecord(l);
  EXPECT_EQ(std::string(id.begin() + 2, id.begin() + 18), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(id[2 + 52], 0x03);
  EXPECT_EQ(id[2 + 53], 0x01);
  EXPECT_EQ(id[2 + 55], 0x73);
}

TEST(FlashBuilder, SetupRecordSumsTheEnabledChannels) {
  SetupFields f;
  f.channels[0] = {true, 0, 0, 0, 1, 2, 3, 4};
  f.channels[1] = {false, 0, 0, 0, 10, 10, 10, 10};
  f.channels[2] = {true, 0, 0, 0, 1, 0, 1, 1};
  const FlashBytes r = BuildSetupRecord(f, 15872);
  EXPECT_EQ(GetLe32(r, SetupRecordOffsets::kSignalSampleWords), 2u);
  EXPECT_EQ(GetLe32(r, SetupRecordOffsets::kSignalEventWords), 2u);
  EXPECT_EQ(GetLe32(r, SetupRecordOffsets::kTimerSampleWords), 4u);
  EXPECT_EQ(GetLe32(r, SetupRecordOffsets::kTimerEventWords), 5u);
  EXPECT_EQ(GetLe32(r, SetupRecordOffsets::kChannels + 32 + 16), 10u);
}

TEST(FlashBuilder, DamageHelpers) {
  FlashBuilder b;
  RecorderCommandSet r;
  b.build(r);
  FlashBuilder::FlipBit(r, 3, 1, 40, 2);
  FlashBytes p = r.flashPage(3, 1);
  EXPECT_EQ(CheckPageEcc(p.data()), 2);
  FlashBuilder::Spoil(r, 3, 2);
  p = r.flashPage(3, 2);
  EXPECT_EQ(CheckPageEcc(p.data()), 3);
  FlashBuilder::SetType(r, 3, 4, 7, true);
  p = r.flashPage(3, 4);
  EXPECT_EQ(CheckPageEcc(p.data()), 0);
  EXPECT_EQ(p[kPageRecordType], 7);
  FlashBuilder::SetNextLink(r, 3, 5, 0x00012300, false);
  p = r.flashPage(3, 5);
  EXPECT_EQ(ReadLe32(p.data() + kPageNextLink), 0x00012300u);
  EXPECT_NE(CheckPageEcc(p.data()), 0) << "the old code no longer fits";
  FlashBuilder::ErasePage(r, 3, 6);
  EXPECT_EQ(r.flashPage(3, 6), FlashBytes(528, 0xFF));
}

}  // namespace
