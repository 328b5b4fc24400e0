// The calling frame of the service exports, the linked page reading, and
// the page-code export.
#include "tests/Driver_Code/services/RecorderFreeGTest.h"
#include "tests/Driver_Code/services/ServicesFixture.h"

#include "Driver_Code/link/CDebugLog.h"

#include <functional>

namespace {

using namespace zvotest;
using Services = ServicesTest;

// Every export of this part with arguments that would do work.
std::vector<std::pair<const char*, std::function<int()>>> EveryExport(CApi_ZvoHighLevel& zvo, CApi_ZvoTest& test) {
  // The returned lambdas run after this function has ended and use these variables without
  // capturing them, so they must be static. p1 to p4 exist because _StatusAndID takes the address
  // of each text pointer.
  static char t1[17], t2[13], t3[13], t4[13];
  static char *p1 = t1, *p2 = t2, *p3 = t3, *p4 = t4;
  static int connected;
  static double d1, d2;
  static LONG values[232], length = 10, returned;
  static LONG_PTR count, ids[16];
  static unsigned char data[64];
  return {
      {"_SelectInstrument", [&zvo] { return zvo._SelectInstrument(0, &count, ids); }},
      {"_PopupErrorControl", [&zvo] { return zvo._PopupErrorControl(1); }},
      {"_InitiateComm", [&zvo] { return zvo._InitiateComm(); }},
      {"_StatusAndID", [&zvo] { return zvo._StatusAndID(&connected, &p1, &p2, &p3, &p4, &d1, &d2, values); }},
      {"_UnitClock", [&zvo] { return zvo._UnitClock(0, &d1); }},
      {"_StartStop", [&zvo] { return zvo._StartStop(1, 1); }},
      {"_EndSession", [&zvo] { return zvo._EndSession(3); }},
      {"_OptionalHardware", [&zvo] { return zvo._OptionalHardware(values); }},
      {"_CalibrationInformation", [&zvo] { return zvo._CalibrationInformation(&d1, values); }},
      {"_RetrieveUserAttachment", [&zvo] { return zvo._RetrieveUserAttachment(0, &length, &returned, data); }},
      {"_TestEccUpdateBlock", [&test] { return test._TestEccUpdateBlock(0x2000); }},
  };
}

TEST_F(Services, EveryExportAnswersZeroWhileNotStartedWithoutACommand) {
  theApp._StopDLL();
  // Clears what stopping the driver may have recorded, so that the checks see only the export
  // calls.
  forget();
  // _PopupErrorControl is called with mode 1 in the list, so a switch that starts at 0 shows
  // whether the call took effect.
  g_bErrorPopupsOn = 0;
  for (auto& [name, call] : EveryExport(zvo_, test_)) EXPECT_EQ(call(), 0) << name;
  EXPECT_TRUE(recorder_->commands().empty());
  EXPECT_TRUE(sim_.trace().empty());
  EXPECT_EQ(g_bErrorPopupsOn, 0) << "_PopupErrorControl changed the switch while not started";
  EXPECT_TRUE(messages().empty());
}

// The steps the Windows build is held to as well: the switch seen at work
// through a failure's message box.
TEST_F(Services, PopupErrorControlModes) {
  recorderfree::Results r = GTestResults();
  recorderfree::checkPopups(MemberExports(zvo_), r);
  EXPECT_EQ(g_bErrorPopupsOn, 0);
  EXPECT_TRUE(recorder_->commands().empty());
}

TEST_F(Services, FailuresGoToTheLogAndTheMessageBox) {
  // The test owns this log object and removes it at the end.
  g_pDebugLog = new CDebugLog();
  g_pDebugLog->SetFileName((folder_.path() + "\\bin\\zarvoii.csv").c_str());
  g_bDebugLogOn = 1;
  // 4 is not a valid function code, which makes the call fail without any fault in the recorder.
  EXPECT_EQ(zvo_._EndSession(4), 0);
  // A log line holds the class text, the method and the message, separated by commas and ended by
  // CR LF. The box shows the same parts, with class and method joined by :: in its caption.
  EXPECT_EQ(readFile(folder_.binFile("zarvoii.csv")),
            "Api_ZvoHighLevel,_EndSession,Error: Invalid 'EndSession' function code.\r\n");
  auto boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error: Invalid 'EndSession' function code.");
  EXPECT_EQ(boxes[0].caption, "Api_ZvoHighLevel::_EndSession");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(boxes[0].owner, nullptr);

  // The test object reports with the same class text.
  forget();
  CApi_ZvoTest::m_ReportError("text", "_TestEccUpdateBlock");
  boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Api_ZvoHighLevel::_TestEccUpdateBlock");

  // With both switches off a failure still answers 0 but leaves no trace: the log keeps its two
  // earlier lines and no box opens.
  g_bDebugLogOn = 0;
  g_bErrorPopupsOn = 0;
  forget();
  EXPECT_EQ(zvo_._EndSession(-1), 0);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(readFile(folder_.binFile("zarvoii.csv")),
            "Api_ZvoHighLevel,_EndSession,Error: Invalid 'EndSession' function code.\r\n"
            "Api_ZvoHighLevel,_TestEccUpdateBlock,text\r\n");
  delete g_pDebugLog;
  // The pointer is global, so it must not go on pointing at the deleted log.
  g_pDebugLog = nullptr;
}

// ---- Linked page reading ------------------------------------------------------

struct Walk {
  // The cursor stores pointers to the other members. They are declared before it, so the block
  // buffer already exists when block.data() is taken. A copied Walk would still point into the
  // first one, so use it in place.
  explicit Walk(BYTE type) : cursor{0, &current, block.data(), &page, type, &bad} {}
  std::vector<BYTE> block = std::vector<BYTE>(kFlashBlockSize);
  // Starting without a current page means the first fetch has no buffered block to draw on and
  // must read one.
  DWORD current = kFlashNoLink, bad = 0;
  BYTE* page = nullptr;
  FlashPageCursor cursor;
  // Sets the target itself, whereas next() leaves it to the link stored in the current page.
  bool first(DWORD address) {
    cursor.targetAddress = address;
    return CApi_ZvoHighLevel::m_Flash_RetrievePage(cursor);
  }
  bool next() { return CApi_ZvoHighLevel::m_Flash_RetrieveNextPage(cursor); }
};

FlashLayout TwoUserBlocks() {
  FlashLayout l;
  // The first block has room for 11900 bytes of user data, so 15000 run over into block 24.
  l.userData.assign(15000, 0x5A);
  return l;
}

TEST_F(Services, AWalkReadsEachBlockOnce) {
  build(TwoUserBlocks());
  Walk w(kRecordUserAttachment);
  ASSERT_TRUE(w.first(FlashPageAddress(23, 0)));
  for (int i = 1; i < 32; ++i) {
    ASSERT_TRUE(w.next()) << i;
    EXPECT_EQ(w.current, FlashPageAddress(23, i));
    // The page is a pointer into the block buffer and not a copy, so it is good only until the
    // next block is read into the same buffer.
    EXPECT_EQ(w.page, w.block.data() + 528 * i);
  }
  EXPECT_EQ(countCommands(kFlashRead), 1);
  // Page 31 links to page 0 of block 24, which is not in the buffer, so this step costs the second
  // read.
  ASSERT_TRUE(w.next());
  EXPECT_EQ(w.current, FlashPageAddress(24, 0));
  EXPECT_EQ(countCommands(kFlashRead), 2);
  EXPECT_EQ(recorder_->commands().back().address, FlashPageAddress(24, 0));
  EXPECT_EQ(recorder_->commands().back().count, 32);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Services, ACleanBlockIsNotTestedForLinksOrTypes) {
  // Passing true as the last argument keeps the page's code matching its changed bytes. The block
  // therefore still counts as clean, and the wrong type and link go unnoticed.
  FlashBuilder::SetType(*recorder_, 23, 3, kRecordCalibration, true);
  FlashBuilder::SetPrevLink(*recorder_, 23, 4, 0x12345600, true);
  Walk w(kRecordUserAttachment);
  ASSERT_TRUE(w.first(FlashPageAddress(23, 0)));
  for (int i = 1; i < 8; ++i) ASSERT_TRUE(w.next()) << i;
  EXPECT_TRUE(messages().empty());
}

TEST_F(Services, ADamagedBlockHasItsLinksAndTypesTested) {
  // One uncorrectable page is enough to turn on the link and type tests for the other pages of the
  // block, even though the walk does not reach page 10.
  FlashBuilder::Spoil(*recorder_, 23, 10);
  FlashBuilder::SetPrevLink(*recorder_, 23, 3, 0x12345600, true);
  FlashBuilder::SetType(*recorder_, 23, 5, kRecordCalibration, true);
  Walk w(kRecordUserAttachment);
  EXPECT_TRUE(w.first(FlashPageAddress(23, 0)));
  // The count covers the whole block, so the damage on page 10 shows already at page 0.
  EXPECT_EQ(w.bad, 1u);
  EXPECT_TRUE(w.next());
  EXPECT_TRUE(w.next());
  EXPECT_TRUE(messages().empty()) << "pages with the right links are handed over unreported";
  // Page 3 should link back to page 2, address 0x2E200: block 23 from bit 13 up, page 2 from bit 8
  // up.
  EXPECT_FALSE(w.next());
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Flash Memory Error - 'previous page' link does not \nmatch the address of the previous "
                            "page.\n     Previous page link = 0x12345600.\n     Previous page address = 0x2E200."});
  // The reader goes on with the page as read.
  EXPECT_EQ(w.current, FlashPageAddress(23, 3));
  EXPECT_EQ(w.page, w.block.data() + 528 * 3);
  forget();
  // Page 4 is fetched normally, which shows that the cursor really moved on to page 3 despite the
  // false answer.
  EXPECT_TRUE(w.next());
  EXPECT_FALSE(w.next());
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Flash Memory Error - curremt data type does not match the target data type.     Current "
                            "data type = 0x2.\n     Target data type = 0x4"});
  // The commands were cleared after page 3, and pages 4 and 5 came out of the block already in the
  // buffer.
  EXPECT_EQ(countCommands(kFlashRead), 0);
}

TEST_F(Services, AMissingNextLinkFailsAndLeavesTheCursor) {
  FlashBuilder::SetNextLink(*recorder_, 23, 5, kFlashNoLink, true);
  Walk w(kRecordUserAttachment);
  ASSERT_TRUE(w.first(FlashPageAddress(23, 0)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.next());
  BYTE* page = w.page;
  // Here there is no page to move to, so the cursor stays on page 5, target address included. A
  // wrong back link or type, by contrast, also answers false but moves the cursor on.
  EXPECT_FALSE(w.next());
  EXPECT_EQ(w.current, FlashPageAddress(23, 5));
  EXPECT_EQ(w.page, page);
  EXPECT_EQ(w.cursor.targetAddress, FlashPageAddress(23, 5));
  EXPECT_EQ(messages(), std::vector<std::string>{"Flash Memory Error - 'next page' link indicates there is no next "
                                                 "page.     Current page address = 0x2E500.\n     Next page link = "
                                                 "0xFFFFFFFF"});
}

TEST_F(Services, AFailedBlockReadFailsTheFetchAndKeepsTheCursor) {
  build(TwoUserBlocks());
  Walk w(kRecordUserAttachment);
  ASSERT_TRUE(w.first(FlashPageAddress(23, 0)));
  // Brings the walk to the last page of block 23, so that the next step must read block 24 and
  // meets the fault.
  for (int i = 1; i < 32; ++i) ASSERT_TRUE(w.next());
  g_bErrorPopupsOn = 0;
  recorder_->injectFault(RecorderCommandSet::Fault::Truncate, 100);
  BYTE* page = w.page;
  EXPECT_FALSE(w.next());
  // A failed transfer is not counted as damaged pages, so a caller can tell the two apart.
  EXPECT_EQ(w.bad, 0u);
  EXPECT_EQ(w.current, FlashPageAddress(23, 31));
  EXPECT_EQ(w.page, page);
  // A retry reads the block again.
  EXPECT_TRUE(w.next());
  EXPECT_EQ(w.current, FlashPageAddress(24, 0));
}

TEST_F(Services, RetrieveDataCountsUncorrectablePages) {
  FlashBuilder::Spoil(*recorder_, 3, 4);
  FlashBuilder::Spoil(*recorder_, 3, 9);
  // A single flipped bit can be corrected, so page 2 is not among the pages counted below.
  FlashBuilder::FlipBit(*recorder_, 3, 2, 17, 1);
  std::vector<BYTE> block(kFlashBlockSize);
  // A start value other than zero shows that the count is set and not added to.
  DWORD bad = 99;
  // This lower-level read answers false for uncorrectable pages without a message; the count is
  // what tells the caller why. m_Flash_RetrievePage answers true for a page of such a block if its
  // link and type are right.
  EXPECT_FALSE(CApi_ZvoHighLevel::m_Flash_RetrieveData(FlashPageAddress(3, 0), 32, block.data(), &bad));
  EXPECT_EQ(bad, 2u);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(CApi_ZvoHighLevel::m_Flash_RetrieveData(0, 32, nullptr, &bad));
  EXPECT_EQ(messages(), std::vector<std::string>{"Resource Error - pbyRawData is NULL."});
  EXPECT_EQ(standin::winman::messageBoxes()[0].caption, "Api_ZvoHighLevel::m_Flash_RetrieveData");
}

// ---- Regenerating a block's codes ---------------------------------------------

TEST_F(Services, EccUpdateLeavesADamagedBlockVerifyingClean) {
  FlashBuilder::Spoil(*recorder_, 3, 1);
  FlashBuilder::FlipBit(*recorder_, 3, 7, 200, 6);
  // Bytes 512 to 515 of a page hold its code, so this damage is in the code while the data is
  // intact.
  FlashBuilder::FlipBit(*recorder_, 3, 9, 513, 0);  // the code itself
  // With false as the last argument the link changes and the code stays as it was, so the two no
  // longer match.
  FlashBuilder::SetNextLink(*recorder_, 3, 20, 0x00012300, false);
  FlashBuilder::FlipBit(*recorder_, 3, 0, 3, 3);
  FlashBuilder::FlipBit(*recorder_, 3, 31, 511, 7);
  // Taken after the damage, because the update is expected to keep the damaged bytes as they are.
  std::vector<FlashBytes> before;
  for (uint32_t p = 0; p < 32; ++p) before.push_back(recorder_->flashPage(3, p));

  EXPECT_EQ(test_._TestEccUpdateBlock(static_cast<LONG>(FlashPageAddress(3, 0))), -1);
  for (uint32_t p = 0; p < 32; ++p) {
    FlashBytes page = recorder_->flashPage(3, p);
    EXPECT_EQ(CheckPageEcc(page.data()), 0) << p;
    // Only bytes 512 to 515 may change. The new code is made to fit the data as it stands in
    // flash, so flipped bits are neither corrected nor lost.
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + 512, before[p].begin())) << p;
    EXPECT_TRUE(std::equal(page.begin() + 516, page.end(), before[p].begin() + 516)) << p;
  }
  // One read, one buffer write of the whole block, one copy.
  int reads = 0, copies = 0;
  // `at` is where the next buffer write must start. With the total checked below, this proves the
  // writes cover the 16896 bytes without a gap or an overlap.
  uint32_t written = 0, at = 0;
  for (const auto& c : recorder_->commands()) {
    if (c.code != 7) continue;
    if (c.function == 0x00) {
      ++reads;
      EXPECT_EQ(c.count, 32);
    }
    if (c.function == 0x44) {
      ++copies;
      EXPECT_EQ(c.address, FlashPageAddress(3, 0));
    }
    if (c.function == 0x33) {
      EXPECT_EQ(c.address, at);
      at += c.count, written += c.count;
    }
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(written, kFlashBlockSize);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Services, EccUpdateFailsWhenTheReadFails) {
  g_bErrorPopupsOn = 0;
  recorder_->injectFault(RecorderCommandSet::Fault::Truncate, 1000);
  EXPECT_EQ(test_._TestEccUpdateBlock(static_cast<LONG>(FlashPageAddress(3, 0))), 0);
  // Neither the buffer write (0x33) nor the copy to flash (0x44) may go out, so a block that could
  // not be read keeps its old contents.
  EXPECT_EQ(countCommands(0x0733) + countCommands(0x0744), 0);
}

}  // namespace
