// The calibration and user-attachment readers against builder-made
// recorders.
#include "tests/Driver_Code/services/ServicesFixture.h"

#include <array>

namespace {

using namespace zvotest;
using Services = ServicesTest;

// An OLE date counts days, with the time of day as the fraction. Midnight gives a whole number, so
// the tests can compare these doubles exactly.
double Date(int y, int mo, int d) { return COleDateTime(y, mo, d, 0, 0, 0).m_dt; }

// The record is 992 bytes, the data of two pages at 496 bytes each. The date goes into bytes 4 to
// 6 as day, month and year in BCD, over a filler that repeats only after 256 bytes.
FlashBytes CalibrationRecord(std::array<uint8_t, 3> date) {
  FlashBytes r(992);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 11 + 3);
  std::copy(date.begin(), date.end(), r.begin() + 4);
  return r;
}

TEST_F(Services, CalibrationWordsAtTheirIndices) {
  FlashLayout l;
  // BCD 30, 11, 27 reads as 30 November 2027.
  l.calibrationRecord = CalibrationRecord({0x30, 0x11, 0x27});
  build(l);
  // One element more than the last index the reader may reach, so that words[232] shows a write
  // past the end.
  std::array<LONG, 233> words;
  words.fill(-12345);
  double date = -1;
  ASSERT_EQ(zvo_._CalibrationInformation(&date, words.data()), -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(date, Date(2027, 11, 30));
  for (int i = 0; i < 233; ++i) {
    // Words 1-3, 24-62 and 232 must keep the marker. Word 1 is where the date bytes lie, and the
    // date is handed out through its own argument.
    const bool handedOut = i == 0 || (i >= 4 && i <= 23) || (i >= 63 && i <= 231);
    // Word i is the little-endian value at byte 4 * i. Word 4 covers bytes 16-19, which hold B3 BE
    // C9 D4, and so reads 0xD4C9BEB3.
    const LONG expected = handedOut ? static_cast<LONG>(GetLe32(l.calibrationRecord, 4 * i)) : -12345;
    EXPECT_EQ(words[i], expected) << "word " << i;
  }
  EXPECT_EQ(countCommands(kFlashRead), 1);
}

TEST_F(Services, CalibrationDateFallBacks) {
  struct Case {
    std::array<uint8_t, 3> bcd;  // day, month, year
    double expected;
  };
  // Each BCD byte is decoded nibble by nibble, so 0x1A gives 10 + 0 = 10. A month of 13 or a zero
  // day and month makes the whole date 1 January 2000, and the call still succeeds.
  const Case cases[] = {
      {{0x00, 0x00, 0x00}, Date(2000, 1, 1)}, {{0x31, 0x05, 0x10}, Date(2000, 1, 1)},
      {{0x30, 0x05, 0x10}, Date(2010, 5, 30)}, {{0x15, 0x13, 0x10}, Date(2000, 1, 1)},
      {{0x1A, 0x05, 0x10}, Date(2010, 5, 10)},  // a nibble above 9 counts as 0
      {{0x01, 0x01, 0xA0}, Date(2000, 1, 1)},   // year 2000 + 0
  };
  for (const Case& c : cases) {
    FlashLayout l;
    l.calibrationRecord = CalibrationRecord(c.bcd);
    build(l);
    std::array<LONG, 232> words{};
    double date = -1;
    ASSERT_EQ(zvo_._CalibrationInformation(&date, words.data()), -1);
    EXPECT_EQ(date, c.expected) << std::hex << int(c.bcd[0]) << " " << int(c.bcd[1]) << " " << int(c.bcd[2]);
  }
  EXPECT_EQ(zvo_._CalibrationInformation(nullptr, nullptr), 0);
}

TEST_F(Services, CalibrationFailsWhenTheChainEnds) {
  // In a clean block and in one with an uncorrectable page: a missing next
  // link ends the chain either way (the walk cannot go on from it).
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    build(FlashLayout{});
    if (damaged) FlashBuilder::Spoil(*recorder_, 3, 20);
    // The record goes on past page 1, so the walk needs this link to finish. The spoiled page 20
    // only makes the block count as damaged.
    FlashBuilder::SetNextLink(*recorder_, 3, 1, kFlashNoLink, true);
    std::array<LONG, 232> words;
    words.fill(-1);
    double date = -1;
    EXPECT_EQ(zvo_._CalibrationInformation(&date, words.data()), 0);
    // Both outputs keep their start values: nothing is handed out until the whole record has been
    // read.
    EXPECT_EQ(date, -1);
    EXPECT_EQ(words[0], -1);
    EXPECT_EQ(messages().size(), 1u);
  }
}

// The i >> 8 term shifts the sequence by one every 256 bytes: byte 0 is 1 and byte 256 is 2.
// Without it, data copied from 256 bytes too far on would look right.
FlashBytes Pattern(size_t n) {
  FlashBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
  return b;
}

TEST_F(Services, UserAttachmentLengthAndData) {
  FlashLayout l;
  l.userData = Pattern(30000);  // two blocks
  build(l);
  struct Case {
    int lengthOnly;
    LONG wanted, returned;
    int blockReads;
  };
  // The data starts on page 8 of its first block, behind the header and a four-byte length. That
  // page gives 492 bytes and the 23 after it 496 each, together 11900, so byte 11901 costs a
  // second read. The next block adds 15872, to 27772, and the rest of the 30000 needs a third. A
  // wanted length of zero or less copies nothing, and one above the stored length is cut to it.
  const Case cases[] = {
      {1, 100, 0, 1}, {0, 0, 0, 1}, {0, -5, 0, 1},   {0, 492, 492, 1},
      {0, 493, 493, 1}, {0, 11900, 11900, 1}, {0, 11901, 11901, 2}, {0, 40000, 30000, 3},
  };
  for (const Case& c : cases) {
    forget();
    // Larger than the biggest request, so the guard byte just behind the copied data is inside the
    // buffer in each case.
    FlashBytes data(40010, 0xEE);
    // `length` works both ways: it carries the wanted count in and the stored length out, so it
    // has to be set again before each call.
    LONG length = c.wanted, returned = -1;
    ASSERT_EQ(zvo_._RetrieveUserAttachment(c.lengthOnly, &length, &returned, data.data()), -1) << c.wanted;
    EXPECT_EQ(length, 30000) << c.wanted;
    EXPECT_EQ(returned, c.returned) << c.wanted;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.returned, l.userData.begin())) << c.wanted;
    EXPECT_EQ(data[c.returned], 0xEE) << "copied past what was wanted or stored: " << c.wanted;
    EXPECT_EQ(countCommands(kFlashRead), c.blockReads) << c.wanted;
  }
  LONG length = 10, returned = 0;
  forget();
  // A missing buffer or length is refused before a command goes to the recorder.
  EXPECT_EQ(zvo_._RetrieveUserAttachment(0, &length, &returned, nullptr), 0);
  EXPECT_EQ(zvo_._RetrieveUserAttachment(0, nullptr, &returned, nullptr), 0);
  EXPECT_TRUE(recorder_->commands().empty());
  length = 10;
  EXPECT_EQ(zvo_._RetrieveUserAttachment(1, &length, &returned, nullptr), -1) << "the length alone needs no buffer";
}

TEST_F(Services, UserAttachmentPastAMissingLinkFails) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    FlashLayout l;
    l.userData = Pattern(2000);
    build(l);
    if (damaged) FlashBuilder::Spoil(*recorder_, 23, 30);
    // The 2000 bytes begin on page 8, so the cut behind page 10 leaves three pages within reach.
    FlashBuilder::SetNextLink(*recorder_, 23, 10, kFlashNoLink, true);
    FlashBytes data(2000, 0);
    LONG length = 2000, returned = 0;
    EXPECT_EQ(zvo_._RetrieveUserAttachment(0, &length, &returned, data.data()), 0);
    // Page 8 gives 492 bytes, pages 9 and 10 give 496 each: 1484. Unlike the calibration reader,
    // this one keeps and counts what it copied before the failure.
    EXPECT_EQ(returned, 492 + 496 * 2) << "what was copied before the break";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + returned, l.userData.begin()));
  }
}

// ---- The attachment's header and block-table records --------------------------------

TEST_F(Services, UserAttachmentHeaderRecord) {
  FlashLayout l;
  l.setup.maxSignal = 1234;
  l.setup.maxTimer = 77;
  l.setup.channels[0] = {true, 0, 0, 0, 1, 0, 1, 0};
  l.setup.channels[1] = {true, 0, 0, 0, 2, 0, 0, 0};
  l.userData = Pattern(100);
  build(l);
  FlashBytes header(3968, 0xEE), block(kFlashBlockSize);
  DWORD trailing = 0, offset = 0;
  // This reader answers 0 for success and a positive code for each kind of refusal, unlike the
  // exports, where 0 means failure.
  ASSERT_EQ(ReadUserAttachmentRecord(FlashPageAddress(23, 0), header.data(), block.data(), &trailing, &offset), 0);
  // The output starts with a byte count, which is the header length 3968 less the record's first 8
  // bytes.
  EXPECT_EQ(GetLe32(header, 0), 3960u);
  // Eight record bytes are dropped and four count bytes put in front, so an offset in the output
  // is the record offset less 4.
  EXPECT_EQ(GetLe32(header, 100), 1234u) << "record offset 104";
  EXPECT_EQ(GetLe32(header, 112), 3u) << "record offset 116: signal words per sample instant";
  EXPECT_EQ(GetLe32(header, 148), 1u) << "record offset 152: timer words per sample instant";
  const FlashBytes record = builder_->attachmentRecord();
  EXPECT_TRUE(std::equal(header.begin() + 4, header.begin() + 3964, record.begin() + 8));
  EXPECT_EQ(trailing, 100u) << "the user-data length follows the header";
  // The offset is relative to the block buffer and points at the trailing length itself. The 3968
  // header bytes fill the 496 data bytes of pages 0 to 7, so the length is the first data of page
  // 8, behind that page's 16-byte head.
  EXPECT_EQ(offset, 8 * 528u + 16);
  EXPECT_EQ(countCommands(kFlashRead), 1);
}

TEST_F(Services, UserAttachmentHeaderRecordRefusals) {
  struct Case {
    const char* what;
    std::function<void(RecorderCommandSet&)> damage;
    int code;
  };
  // The code tells which check failed and whether it was on the first page or a later one; only a
  // wrong type gives 4 on both. The header ends on page 7 and its trailing word is on page 8, so
  // damage on page 9 does not matter.
  const Case cases[] = {
      {"first page uncorrectable", [](RecorderCommandSet& r) { FlashBuilder::Spoil(r, 23, 0); }, 2},
      {"first page linked back", [](RecorderCommandSet& r) { FlashBuilder::SetPrevLink(r, 23, 0, 0x2000, true); }, 3},
      {"first page of another type", [](RecorderCommandSet& r) { FlashBuilder::SetType(r, 23, 0, 3, true); }, 4},
      {"a next link out of the block",
       [](RecorderCommandSet& r) { FlashBuilder::SetNextLink(r, 23, 2, FlashPageAddress(30, 3), true); }, 6},
      {"a later page uncorrectable", [](RecorderCommandSet& r) { FlashBuilder::Spoil(r, 23, 5); }, 7},
      {"a later page linked wrongly",
       [](RecorderCommandSet& r) { FlashBuilder::SetPrevLink(r, 23, 4, FlashPageAddress(23, 1), true); }, 8},
      {"a later page of another type", [](RecorderCommandSet& r) { FlashBuilder::SetType(r, 23, 7, 2, true); }, 4},
      {"a page past the header may be damaged", [](RecorderCommandSet& r) { FlashBuilder::Spoil(r, 23, 9); }, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a new recorder, so the damage of one does not reach the next.
    build(FlashLayout{});
    c.damage(*recorder_);
    FlashBytes header(3968), block(kFlashBlockSize);
    DWORD trailing = 0, offset = 0;
    EXPECT_EQ(ReadUserAttachmentRecord(FlashPageAddress(23, 0), header.data(), block.data(), &trailing, &offset),
              c.code)
        << c.what;
  }
  // Header lengths outside 12-3968.
  for (uint32_t length : {11u, 3969u, 0xFFFFFFFFu}) {
    FlashLayout l;
    l.setupRecord = BuildSetupRecord(l.setup, 15872);
    // The header length is the word at byte 4 of the record. 11 and 3969 lie one step outside the
    // accepted range at either end.
    PutLe32(l.setupRecord, 4, length);
    build(l);
    FlashBytes header(3968), block(kFlashBlockSize);
    DWORD trailing = 0, offset = 0;
    EXPECT_EQ(ReadUserAttachmentRecord(FlashPageAddress(23, 0), header.data(), block.data(), &trailing, &offset), 5)
        << length;
  }
  // A short header: its trailing u32 stands right behind it.
  FlashLayout l;
  l.setupRecord = FlashBytes(3968, 0);
  PutLe32(l.setupRecord, 4, 500);
  PutLe32(l.setupRecord, 500, 0xCAFEF00D);  // crosses from page 1 into page 2
  build(l);
  FlashBytes header(3968, 0xEE), block(kFlashBlockSize);
  DWORD trailing = 0, offset = 0;
  ASSERT_EQ(ReadUserAttachmentRecord(FlashPageAddress(23, 0), header.data(), block.data(), &trailing, &offset), 0);
  EXPECT_EQ(GetLe32(header, 0), 492u);
  EXPECT_EQ(trailing, 0xCAFEF00Du);
  // Record byte 500 is 4 bytes into page 1, whose data starts at record byte 496. In the raw block
  // that is 528 + 16 + 4 = 548.
  EXPECT_EQ(offset, 1 * 528u + 16 + 4);
  // 500 - 8 = 492 header bytes follow the four count bytes, so index 496 is the first that must
  // stay untouched.
  EXPECT_EQ(header[4 + 492], 0xEE) << "written past the header bytes";
}

TEST_F(Services, LinkedRecordBlockGivesTheAllocationTable) {
  for (uint8_t code : {uint8_t{0x73}, uint8_t{0x79}}) {
    FlashLayout l;
    l.deviceCode = code;
    // Two bad blocks give the table entries that differ from an undamaged recorder's.
    l.badBlocks = {40, 41};
    build(l);
    FlashBytes table(8192, 0xEE);
    DWORD count = 0;
    ASSERT_EQ(ReadLinkedRecordBlock(FlashPageAddress(4, 0), table.data(), &count), 0) << int(code);
    const FlashBytes expected = builder_->workingTable();
    EXPECT_EQ(count, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), table.begin()));
    // The table runs on from block 4 into block 5, at one read each.
    EXPECT_EQ(countCommands(kFlashRead), 2);
  }
  // A 256-block recorder's count is refused.
  build(FlashLayout{});
  FlashBytes table(8192);
  DWORD count = 0;
  EXPECT_EQ(ReadLinkedRecordBlock(FlashPageAddress(4, 0), table.data(), &count), 4);
  // Page 31 of the head block without its link, or the linked page's back link wrong.
  FlashLayout l;
  l.deviceCode = 0x73;
  build(l);
  FlashBuilder::SetNextLink(*recorder_, 4, 31, kFlashNoLink, true);
  EXPECT_EQ(ReadLinkedRecordBlock(FlashPageAddress(4, 0), table.data(), &count), 2);
  // Building again removes the previous damage, so that each refusal below has one cause.
  build(l);
  // The right back link is page 31 of block 4; page 30 is off by one page.
  FlashBuilder::SetPrevLink(*recorder_, 5, 0, FlashPageAddress(4, 30), true);
  EXPECT_EQ(ReadLinkedRecordBlock(FlashPageAddress(4, 0), table.data(), &count), 3);
  build(l);
  FlashBuilder::Spoil(*recorder_, 5, 2);
  EXPECT_EQ(ReadLinkedRecordBlock(FlashPageAddress(4, 0), table.data(), &count), 5);
}

}  // namespace
