// The raw command exports against a started driver with one simulated
// recorder attached and selected.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/CApi_ZvoRoot.h"
#include "Driver_Code/link/CDebugLog.h"
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "tests/support/recorder/RecorderCommandSet.h"
#include "tests/support/recorder/ScopedTimeouts.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <winman_standin.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using zvotest::RecorderCommandSet;
using zvotest::TraceEntry;
using Bytes = std::vector<uint8_t>;

// The exports' entries: in the DLL the plain names (_SRAMAccess) and the
// decorated ones name these members, which use no object state.
CApi_ZvoRoot zvo;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return b;
}

class RawExports : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<RecorderCommandSet>(2);
    zvotest::RecorderSetup setup;
    setup.behaviour = recorder_;
    device_ = sim_.plug(setup);
    std::string path = folder_.path();
    ASSERT_EQ(theApp._StartDLL(path.data()), -1);
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    ASSERT_TRUE(zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }));
    ASSERT_TRUE(g_pZvoCollection->SelectZvo(ids[0], &count, ids));
    g_bErrorPopupsOn = 1;
    standin::winman::clearMessageBoxes();
    recorder_->clearCommands();
    sim_.clearTrace();
  }

  void TearDown() override {
    g_bErrorPopupsOn = 0;
    theApp._StopDLL();
  }

  static std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& box : standin::winman::messageBoxes()) texts.push_back(box.text);
    return texts;
  }

  // IN requests that reached the kernel driver, with the length each asked.
  std::vector<DWORD> inLengths() const {
    std::vector<DWORD> lengths;
    for (const auto& e : sim_.trace())
      if (e.kind == TraceEntry::Kind::IoControl || e.kind == TraceEntry::Kind::Read)
        if (e.lengthAsked > 0) lengths.push_back(e.lengthAsked);
    return lengths;
  }

  zvotest::TempFolder folder_;
  zvotest::SimulatedKernelDriver sim_;
  std::shared_ptr<RecorderCommandSet> recorder_;
  zvotest::SimDeviceId device_ = -1;
};

TEST_F(RawExports, IdentityComesBackWithItsLengthAnd56DataBytes) {
  const Bytes identity = pattern(58, 0x21);
  recorder_->setSystemRecord(0x06, identity);
  Bytes data(64, 0xEE);
  LONG count = -7;
  ASSERT_EQ(zvo._SystemControl(0x06, 58, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 58);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 56, identity.begin() + 2));
  EXPECT_EQ(data[56], 0xEE) << "more than L - 2 bytes copied";
  EXPECT_TRUE(messages().empty());
}

TEST_F(RawExports, StatusKeepsTheOptionalHardwareByte) {
  recorder_->setSystemRecord(0x09, {0x00, 0x5A, 0x01, 0x02});
  Bytes data(4, 0);
  LONG count = 0;
  ASSERT_EQ(zvo._SystemControl(0x09, 4, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(data[0], 0x01);
  EXPECT_EQ(data[1], 0x02);
  EXPECT_EQ(g_byOptionalHardware, 0x5Au);

  // A wrong code echo leaves it and the caller's buffer as they were.
  recorder_->setSystemRecord(0x09, {0x00, 0x33, 0x09, 0x09});
  recorder_->injectFault(RecorderCommandSet::Fault::WrongEcho);
  ASSERT_EQ(zvo._SystemControl(0x09, 4, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(g_byOptionalHardware, 0x5Au);
  EXPECT_EQ(data[0], 0x01);
  EXPECT_EQ(messages(), std::vector<std::string>{"ZVO returned the wrong command code."});
}

TEST_F(RawExports, SendOnlySystemFunctionsReachTheRecorder) {
  LONG count = 0;
  EXPECT_EQ(zvo._SystemControl(0x00, 0, 0, nullptr, &count), -1);
  EXPECT_TRUE(recorder_->recording());
  EXPECT_EQ(zvo._SystemControl(0xF0, 0, 0x12345678, nullptr, &count), -1);
  EXPECT_EQ(recorder_->commands().back().address, 0x12345678u);
  EXPECT_EQ(zvo._SystemControl(0x0B, 0, 0, nullptr, &count), -1);
  EXPECT_TRUE(recorder_->asleep());
  Bytes record(16, 0);
  recorder_->setSystemRecord(0x0A, pattern(9, 3));
  EXPECT_EQ(zvo._SystemControl(0x0A, 123, 0x1200, record.data(), &count), -1);
  EXPECT_EQ(count, 9);
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + 7, pattern(9, 3).begin() + 2));
}

// The reporter writes a log line while logging is on and shows a box while
// pop-ups are on; with both off a failure leaves no trace but its answer.
TEST_F(RawExports, FailuresGoToTheLogAndTheMessageBox) {
  g_pDebugLog = new CDebugLog();
  g_pDebugLog->SetFileName((folder_.path() + "\\bin\\zarvoii.csv").c_str());
  g_bDebugLogOn = 1;
  Bytes data(64, 0);
  LONG count = 0;
  EXPECT_EQ(zvo._SystemControl(0x06, 57, 0, data.data(), &count), 0);
  EXPECT_EQ(zvotest::readFile(folder_.binFile("zarvoii.csv")),
            "Api_ZvoBusControl,m_SysControlCountCheck,Invalid lCount.\r\n");
  const auto boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid lCount.");
  EXPECT_EQ(boxes[0].caption, "Api_ZvoBusControl::m_SysControlCountCheck");

  g_bDebugLogOn = 0;
  g_bErrorPopupsOn = 0;
  standin::winman::clearMessageBoxes();
  EXPECT_EQ(zvo._SystemControl(0x06, 57, 0, data.data(), &count), 0);
  EXPECT_TRUE(standin::winman::messageBoxes().empty());
  EXPECT_EQ(zvotest::readFile(folder_.binFile("zarvoii.csv")),
            "Api_ZvoBusControl,m_SysControlCountCheck,Invalid lCount.\r\n");
  delete g_pDebugLog;
  g_pDebugLog = nullptr;
}

// Each refused call reports its message and sends nothing.
TEST_F(RawExports, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  Bytes data(0x4300, 0);
  LONG count = 0;
  uint8_t* d = data.data();
  struct Case {
    const char* message;
    std::function<int()> call;
    bool resetsCount = true;
  };
  const Case cases[] = {
      {"Invalid lCount.", [&] { return zvo._SystemControl(0x06, 57, 0, d, &count); }},
      {"Invalid function code.", [&] { return zvo._SystemControl(0x0C, 0, 0, d, &count); }},
      {"Invalid lAddressLoc.", [&] { return zvo._SystemControl(0x09, 4, 0x100, d, &count); }},
      {"lAddressLoc Error - address LSByte should be 0x00.", [&] { return zvo._SystemControl(0x0A, 9, 0x1234, d, &count); }},
      {"Invalid lCount.", [&] { return zvo._SystemControl(0xF0, 1, 0x1234, d, &count); }},
      {"lAddressLoc Error - lower 8 address bits should be all zeroes.",
       [&] { return zvo._FlashMemoryAccess(0x00, 1, 0x180, d, &count); }},
      {"lAddressLoc Error - should not be more than 0x03FFFF00.",
       [&] { return zvo._FlashMemoryAccess(0x00, 1, 0x04000000, d, &count); }},
      {"lTransferCount Error - should not be less than 1.", [&] { return zvo._FlashMemoryAccess(0x00, 0, 0, d, &count); }},
      {"lTransferCount Error - should not be more than 0x20.",
       [&] { return zvo._FlashMemoryAccess(0x00, 33, 0, d, &count); }},
      {"lTransferCount Error - should not be more than 0x20.",
       [&] { return zvo._FlashMemoryAccess(0x00, -1, 0, d, &count); }},
      {"lAddressLoc Error - lower 13 address bits should be all zeroes.",
       [&] { return zvo._FlashMemoryAccess(0x11, 0, 0x1000, d, &count); }},
      {"lAddressLoc Error - should not be more than 0x03FFE000.",
       [&] { return zvo._FlashMemoryAccess(0x22, 0, 0x04000000, d, &count); }},
      {"lTransferCount Error - should be zero.", [&] { return zvo._FlashMemoryAccess(0x44, 1, 0x2000, d, &count); }},
      {"lAddressLoc Error - LSB should be zero.", [&] { return zvo._FlashMemoryAccess(0x33, 2, 0x41FF, d, &count); }},
      {"lAddressLoc Error - should not be more than 0x000041FE.",
       [&] { return zvo._FlashMemoryAccess(0x33, 2, 0x4200, d, &count); }},
      {"lTransferCount Error - should not be more than 0x4200.",
       [&] { return zvo._FlashMemoryAccess(0x33, 0x4201, 0, d, &count); }},
      {"lTransferCount Error - should be 0, 1 or 2.", [&] { return zvo._FlashMemoryAccess(0x66, 3, 0, d, &count); }},
      {"lAddressLoc Error - should be zero.", [&] { return zvo._FlashMemoryAccess(0x55, 0, 1, d, &count); }},
      {"lTransferCount Error - should be zero.", [&] { return zvo._FlashMemoryAccess(0x55, 1, 0, d, &count); }},
      {"ByteCount is not a multiple of 32 bytes.", [&] { return zvo._BootMemoryAccess(0x00, 48, 0, d, &count); }},
      {"lAddressLoc Error - the blocks would run past the end of the boot memory (0xFFFF).",
       [&] { return zvo._BootMemoryAccess(0x00, 64, 0xFFE0, d, &count); }},
      {"lAddressLoc Error - the blocks would run past the end of the boot memory (0xFFFF).",
       [&] { return zvo._BootMemoryAccess(0x11, 32, 0x10000, d, &count); }},
      {"lTransferCount Error - an I2C read returns at most 62 bytes.",
       [&] { return zvo._I2CAccess(0x91, 63, 0, 0, d, &count); }},
      {"lTransferCount Error - an I2C write carries at most 56 bytes.",
       [&] { return zvo._I2CAccess(0x90, 57, 0, 0, d, &count); }, false},
  };
  for (const auto& c : cases) {
    standin::winman::clearMessageBoxes();
    count = 99;
    EXPECT_EQ(c.call(), 0) << c.message;
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    if (c.resetsCount) {
      EXPECT_EQ(count, 0) << c.message;
    }
  }
  EXPECT_TRUE(recorder_->commands().empty());

  // An unknown flash function fails without a report; an unknown SRAM, boot
  // or clock function succeeds without sending anything.
  standin::winman::clearMessageBoxes();
  EXPECT_EQ(zvo._FlashMemoryAccess(0x12, 0, 0, d, &count), 0);
  EXPECT_EQ(zvo._SRAMAccess(0x22, 10, 0, d, &count), -1);
  EXPECT_EQ(zvo._BootMemoryAccess(0x22, 32, 0, d, &count), -1);
  EXPECT_EQ(zvo._RTCAccess(0x22, d), -1);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(recorder_->commands().empty());
}

// The last values each check lets through reach the recorder and succeed.
TEST_F(RawExports, ArgumentsAtTheLimitsAreAccepted) {
  recorder_->addI2cDevice(0xA0);
  Bytes data(0x4300, 0);
  LONG count = 0;
  uint8_t* d = data.data();
  struct Case {
    const char* what;
    std::function<int()> call;
    LONG returned;  // the count the call answers
  };
  const Case cases[] = {
      {"flash read of one page", [&] { return zvo._FlashMemoryAccess(0x00, 1, 0, d, &count); }, 528},
      {"flash read of 0x20 pages", [&] { return zvo._FlashMemoryAccess(0x00, 0x20, 0, d, &count); }, 0x20 * 528},
      {"flash read of the last page", [&] { return zvo._FlashMemoryAccess(0x00, 1, 0x03FFFF00, d, &count); }, 528},
      {"redundant read of the last block",
       [&] { return zvo._FlashMemoryAccess(0x11, 0, 0x03FFE000, d, &count); }, 512},
      {"buffer load of the last block", [&] { return zvo._FlashMemoryAccess(0x22, 0, 0x03FFE000, d, &count); }, 0},
      {"buffer copy to the last block", [&] { return zvo._FlashMemoryAccess(0x44, 0, 0x03FFE000, d, &count); }, 0},
      {"buffer write of 0x4200 bytes", [&] { return zvo._FlashMemoryAccess(0x33, 0x4200, 0, d, &count); }, 0x4200},
      {"buffer write at the last offset", [&] { return zvo._FlashMemoryAccess(0x33, 2, 0x41FE, d, &count); }, 2},
      {"buffer fill with pattern 2", [&] { return zvo._FlashMemoryAccess(0x66, 2, 0, d, &count); }, 0},
      {"boot read of the last block", [&] { return zvo._BootMemoryAccess(0x00, 32, 0xFFE0, d, &count); }, 32},
      {"boot write of the last block", [&] { return zvo._BootMemoryAccess(0x11, 32, 0xFFE0, d, &count); }, 0},
      {"I2C read of 62 bytes", [&] { return zvo._I2CAccess(0xA1, 62, 0, 0, d, &count); }, 62},
      // A write leaves the count alone.
      {"I2C write of 56 bytes", [&] { return zvo._I2CAccess(0xA0, 56, 0, 0, d, &count); }, -5},
      {"memory-image address with its low byte zero",
       [&] { return zvo._SystemControl(0x0A, 9, 0x1200, d, &count); }, 9},
  };
  for (const auto& c : cases) {
    standin::winman::clearMessageBoxes();
    recorder_->clearCommands();
    count = -5;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_TRUE(messages().empty()) << c.what << ": " << (messages().empty() ? "" : messages()[0]);
    EXPECT_FALSE(recorder_->commands().empty()) << c.what;
    EXPECT_EQ(count, c.returned) << c.what;
  }
}

TEST_F(RawExports, FlashPageReadOf31Pages) {
  std::vector<Bytes> pages;
  for (uint32_t p = 0; p < 32; ++p) {
    pages.push_back(pattern(528, static_cast<uint8_t>(p)));
    recorder_->setFlashPage(3, p, pages.back());
  }
  Bytes data(31 * 528 + 16, 0xEE);
  LONG count = 0;
  ASSERT_EQ(zvo._FlashMemoryAccess(0x00, 31, (3 << 13) | (1 << 8), data.data(), &count), -1);
  EXPECT_EQ(count, 31 * 528);
  for (uint32_t p = 0; p < 31; ++p)
    EXPECT_TRUE(std::equal(pages[p + 1].begin(), pages[p + 1].end(), data.begin() + p * 528)) << "page " << p + 1;
  EXPECT_EQ(data[31 * 528], 0xEE);
  EXPECT_EQ(inLengths(), std::vector<DWORD>{16898});  // 264 whole packets plus 2

  // The spare areas of the block: 16 bytes of each page.
  Bytes spare(512, 0);
  ASSERT_EQ(zvo._FlashMemoryAccess(0x11, 0, 3 << 13, spare.data(), &count), -1);
  EXPECT_EQ(count, 512);
  for (uint32_t p = 0; p < 32; ++p)
    EXPECT_TRUE(std::equal(pages[p].begin() + 512, pages[p].end(), spare.begin() + p * 16)) << "page " << p;
}

TEST_F(RawExports, FullBufferWriteGoesOutAsOneTransferOf302Packets) {
  const Bytes block = pattern(0x4200, 0x40);
  LONG count = 0;
  ASSERT_EQ(zvo._FlashMemoryAccess(0x33, 0x4200, 0, const_cast<uint8_t*>(block.data()), &count), -1);
  EXPECT_EQ(count, 0x4200);
  EXPECT_EQ(recorder_->flashBuffer(), block);
  const auto commands = recorder_->commands();
  ASSERT_EQ(commands.size(), 302u);
  EXPECT_EQ(commands[300].count, 56);
  EXPECT_EQ(commands[300].address, 300u * 56);
  EXPECT_EQ(commands[301].count, 40);
  EXPECT_EQ(commands[301].address, 301u * 56);
  size_t pipeWrites = 0;
  for (const auto& e : sim_.trace())
    if ((e.kind == TraceEntry::Kind::Write || e.kind == TraceEntry::Kind::IoControl) && !e.out.empty()) {
      ++pipeWrites;
      EXPECT_EQ(e.out.size(), 302u * 64);
    }
  EXPECT_EQ(pipeWrites, 1u);

  // The buffer goes into a block and comes back through a page read.
  ASSERT_EQ(zvo._FlashMemoryAccess(0x44, 0, 9 << 13, nullptr, &count), -1);
  Bytes page(528, 0);
  ASSERT_EQ(zvo._FlashMemoryAccess(0x00, 1, (9 << 13) | (31 << 8), page.data(), &count), -1);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), block.begin() + 31 * 528));

  // An empty write is an empty transfer.
  recorder_->clearCommands();
  ASSERT_EQ(zvo._FlashMemoryAccess(0x33, 0, 0, const_cast<uint8_t*>(block.data()), &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(recorder_->commands().empty());

  // Fill and load act on the recorder's buffer.
  ASSERT_EQ(zvo._FlashMemoryAccess(0x66, 1, 0, nullptr, &count), -1);
  EXPECT_EQ(recorder_->flashBuffer(), Bytes(0x4200, 0x00));
  ASSERT_EQ(zvo._FlashMemoryAccess(0x22, 0, 9 << 13, nullptr, &count), -1);
  EXPECT_EQ(recorder_->flashBuffer(), block);
}

TEST_F(RawExports, FlashScanDeliversTheAnnouncedTotalWithinTheBuffer) {
  const Bytes scan = pattern(200, 9);  // 58 + 62 + 62 + 18 bytes
  recorder_->setScanData(scan);
  Bytes data(256, 0xEE);
  LONG count = 0;
  ASSERT_EQ(zvo._FlashMemoryAccess(0x55, 0, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 200);
  EXPECT_TRUE(std::equal(scan.begin(), scan.end(), data.begin()));
  EXPECT_EQ(data[200], 0xEE);

  // A buffer named smaller than the total is never written past.
  std::fill(data.begin(), data.end(), 0xEE);
  ASSERT_EQ(zvo._FlashMemoryAccess(0x55, -199, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(data[0], 0xEE);
  ASSERT_EQ(zvo._FlashMemoryAccess(0x55, -200, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 200);

  // A first packet that carries more than the announced total: only the
  // total is copied.
  recorder_->setScanAnnouncedTotal(10);
  std::fill(data.begin(), data.end(), 0xEE);
  ASSERT_EQ(zvo._FlashMemoryAccess(0x55, 0, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 10);
  EXPECT_TRUE(std::equal(scan.begin(), scan.begin() + 10, data.begin()));
  EXPECT_EQ(data[10], 0xEE);

  // More announced than sent: the packet that does not come fails the scan.
  recorder_->setScanAnnouncedTotal(300);
  standin::winman::clearMessageBoxes();
  ASSERT_EQ(zvo._FlashMemoryAccess(0x55, 0, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"The Zvo did not return the requested number of bytes."});

  // An empty scan.
  recorder_->setScanAnnouncedTotal(std::nullopt);
  recorder_->setScanData({});
  std::fill(data.begin(), data.end(), 0xEE);
  ASSERT_EQ(zvo._FlashMemoryAccess(0x55, 0, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(data[0], 0xEE);
}

TEST_F(RawExports, SramReadsEqualTheRecordersMemory) {
  struct Case {
    LONG count;
    std::vector<DWORD> asked;  // IN lengths of the exchanges
  };
  const Case cases[] = {
      {0, {}},
      {100, {128}},
      {65534, {67648}},
      {65535, {67648, 64}},
  };
  const LONG address = 0x2345;
  for (const auto& c : cases) {
    sim_.clearTrace();
    recorder_->clearCommands();
    Bytes data(static_cast<size_t>(c.count) + 8, 0xEE);
    LONG count = -1;
    ASSERT_EQ(zvo._SRAMAccess(0x00, c.count, address, data.data(), &count), -1) << c.count;
    EXPECT_EQ(count, c.count);
    const Bytes expected = recorder_->sram(address, static_cast<size_t>(c.count));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin())) << c.count;
    EXPECT_EQ(data[static_cast<size_t>(c.count)], 0xEE) << c.count;
    EXPECT_EQ(inLengths(), c.asked) << c.count;
    const auto commands = recorder_->commands();
    ASSERT_EQ(commands.size(), c.asked.size());
    if (c.count == 65535) {
      EXPECT_EQ(commands[0].count, 65534);
      EXPECT_EQ(commands[0].address, static_cast<uint32_t>(address));
      EXPECT_EQ(commands[1].count, 1);
      EXPECT_EQ(commands[1].address, static_cast<uint32_t>(address + 65534));
    }
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(RawExports, SramWriteSendsPacketsOf56Bytes) {
  Bytes data = pattern(57, 1);
  LONG count = -1;
  ASSERT_EQ(zvo._SRAMAccess(0x11, 57, 0x800, data.data(), &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(recorder_->sram(0x800, 57), data);
  const auto commands = recorder_->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].address, 0x800u);
  EXPECT_EQ(commands[0].count, 56);
  EXPECT_EQ(commands[1].address, 0x800u + 56);
  EXPECT_EQ(commands[1].count, 1);
}

TEST_F(RawExports, BootMemoryReadsAndWritesBlocksOf32Bytes) {
  Bytes data = pattern(64, 5);
  LONG count = -1;
  ASSERT_EQ(zvo._BootMemoryAccess(0x11, 64, 0xFFC0, data.data(), &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(recorder_->bootMemory(0xFFC0, 64), data);
  Bytes back(64, 0);
  recorder_->clearCommands();
  ASSERT_EQ(zvo._BootMemoryAccess(0x00, 64, 0xFFC0, back.data(), &count), -1);
  EXPECT_EQ(count, 64);
  EXPECT_EQ(back, data);
  const auto commands = recorder_->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].address, 0xFFC0u);
  EXPECT_EQ(commands[1].address, 0xFFE0u);
}

TEST_F(RawExports, ClockRoundTripsThroughBcd) {
  uint8_t clock[7] = {59, 30, 12, 3, 31, 12, 26};
  ASSERT_EQ(zvo._RTCAccess(0x11, clock), -1);
  EXPECT_EQ(recorder_->clockBcd(), (std::array<uint8_t, 7>{0x59, 0x30, 0x12, 0x03, 0x31, 0x12, 0x26}));
  uint8_t back[7] = {};
  ASSERT_EQ(zvo._RTCAccess(0x00, back), -1);
  EXPECT_TRUE(std::equal(std::begin(clock), std::end(clock), std::begin(back)));
}

TEST_F(RawExports, SensorsReadTemperatureHumidityAndPressure) {
  recorder_->setTemperatureHumidityRaw(5734, -100);
  float temperature = 0, humidity = 0;
  ASSERT_EQ(zvo._THAccess(&temperature, &humidity), -1);
  EXPECT_FLOAT_EQ(temperature, 22.4f);
  EXPECT_FLOAT_EQ(humidity, -0.3f);

  recorder_->setPressureRaw(10132, true);
  LONG valid = 0;
  float pressure = 0;
  ASSERT_EQ(zvo._AtmPressureAccess(&valid, &pressure), -1);
  EXPECT_EQ(valid, -1);
  EXPECT_FLOAT_EQ(pressure, 1013.2f);

  recorder_->setPressureRaw(9999, false);
  pressure = -5;
  ASSERT_EQ(zvo._AtmPressureAccess(&valid, &pressure), -1);
  EXPECT_EQ(valid, 0);
  EXPECT_FLOAT_EQ(pressure, -5.0f);
}

TEST_F(RawExports, I2CReadsAndWritesADevice) {
  recorder_->addI2cDevice(0xA0);
  uint8_t bytes[3] = {0x11, 0x22, 0x33};
  LONG count = 77;
  ASSERT_EQ(zvo._I2CAccess(0xA0, 3, 0x10, 0, bytes, &count), -1);
  EXPECT_EQ(count, 77) << "a write leaves the count alone";
  uint8_t back[62] = {};
  ASSERT_EQ(zvo._I2CAccess(0xA1, 3, 0x10, 0, back, &count), -1);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), back));
  // A device that is not there answers no bytes.
  ASSERT_EQ(zvo._I2CAccess(0xB1, 3, 0, 0, back, &count), -1);
  EXPECT_EQ(count, 0);
}

TEST_F(RawExports, ResetHoldsAndReleasesTheController) {
  EXPECT_EQ(zvo._ResetControl(0xF0), -1);
  EXPECT_TRUE(recorder_->heldInReset());
  EXPECT_EQ(zvo._ResetControl(0x0F), -1);
  EXPECT_FALSE(recorder_->heldInReset());
  EXPECT_EQ(zvo._AbortAndResync(), -1);
}

// Faults on the way fail the call cleanly: answer 0, returned count 0, the
// caller's buffer untouched where nothing valid arrived, and no wait longer
// than the transfer time-outs.
TEST_F(RawExports, InjectedFaultsFailCleanly) {
  using Action = zvotest::FaultRule::Action;
  struct Case {
    const char* what;
    std::function<void()> inject;
    std::function<int(uint8_t*, LONG*)> call;
    bool untouched = true;  // false where a part that arrived intact may be copied
  };
  // `after` exchanges pass untouched before the short one.
  auto shortIn = [this](DWORD bytes, int after = 0) {
    zvotest::FaultRule rule;
    rule.action = Action::ShortReply;
    rule.shortBytes = bytes;
    rule.after = after;
    rule.kind = TraceEntry::Kind::IoControl;
    rule.ioctl = IOCTL_ZVO_PIPE_WRITE_READ;
    sim_.addFault(rule);
  };
  auto identity = [](uint8_t* d, LONG* n) { return zvo._SystemControl(0x06, 58, 0, d, n); };
  auto sram = [](uint8_t* d, LONG* n) { return zvo._SRAMAccess(0x00, 100, 0x40, d, n); };
  auto pages = [](uint8_t* d, LONG* n) { return zvo._FlashMemoryAccess(0x00, 2, 0, d, n); };
  const Case cases[] = {
      {"empty identity reply", [&] { shortIn(0); }, identity},
      {"identity reply of 30 bytes", [&] { shortIn(30); }, identity},
      {"identity reply one byte short", [&] { shortIn(2 + 56 - 1); }, identity},
      {"identity reply cut by the recorder",
       [&] { recorder_->injectFault(RecorderCommandSet::Fault::Truncate, 3); }, identity},
      {"wrong echo of the identity", [&] { recorder_->injectFault(RecorderCommandSet::Fault::WrongEcho); }, identity},
      {"short SRAM reply", [&] { shortIn(64); }, sram, false},
      {"wrong echo of SRAM data", [&] { recorder_->injectFault(RecorderCommandSet::Fault::WrongEcho); }, sram},
      {"short page reply", [&] { shortIn(500); }, pages, false},
      {"short spare-area reply", [&] { shortIn(100); },
       [](uint8_t* d, LONG* n) { return zvo._FlashMemoryAccess(0x11, 0, 0x2000, d, n); }, false},
      {"wrong echo of page data", [&] { recorder_->injectFault(RecorderCommandSet::Fault::WrongEcho); }, pages},
      {"short clock reply", [&] { shortIn(1); },
       [](uint8_t* d, LONG*) { return zvo._RTCAccess(0x00, d); }},
      {"short sensor reply", [&] { shortIn(4); },
       [](uint8_t* d, LONG*) { return zvo._THAccess(reinterpret_cast<float*>(d), reinterpret_cast<float*>(d + 4)); }},
      {"sensor reply one byte short", [&] { shortIn(2 + 4 - 1); },
       [](uint8_t* d, LONG*) { return zvo._THAccess(reinterpret_cast<float*>(d), reinterpret_cast<float*>(d + 4)); }},
      {"short boot reply", [&] { shortIn(20); },
       [](uint8_t* d, LONG* n) { return zvo._BootMemoryAccess(0x00, 32, 0, d, n); }},
      {"boot reply one byte short", [&] { shortIn(2 + 32 - 1); },
       [](uint8_t* d, LONG* n) { return zvo._BootMemoryAccess(0x00, 32, 0, d, n); }},
      {"short reply to the second boot block", [&] { shortIn(20, 1); },
       [](uint8_t* d, LONG* n) { return zvo._BootMemoryAccess(0x00, 64, 0, d, n); }, false},
  };
  for (const auto& c : cases) {
    sim_.clearFaults();
    c.inject();
    Bytes data(2 * 528, 0xEE);
    LONG count = 55;
    standin::winman::clearMessageBoxes();
    EXPECT_EQ(c.call(data.data(), &count), 0) << c.what;
    EXPECT_TRUE(count == 0 || count == 55) << c.what;
    EXPECT_FALSE(messages().empty()) << c.what;
    if (c.untouched) {
      EXPECT_EQ(data, Bytes(2 * 528, 0xEE)) << c.what;
    }
  }
  sim_.clearFaults();
}

TEST_F(RawExports, ATimeOutEndsTheSramReadWithinTheWaits) {
  zvotest::FaultRule rule;
  rule.action = zvotest::FaultRule::Action::NeverComplete;
  rule.kind = TraceEntry::Kind::IoControl;
  rule.ioctl = IOCTL_ZVO_PIPE_WRITE_READ;
  sim_.addFault(rule);
  Bytes data(200, 0xEE);
  LONG count = 5;
  {
    // The transfer's wait expires at once.
    zvotest::ScopedTimeouts noWait(zvotest::With(&ZvoTimeouts::usbTransferMs, 0));
    EXPECT_EQ(zvo._SRAMAccess(0x00, 200, 0, data.data(), &count), 0);
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(data, Bytes(200, 0xEE));
  EXPECT_EQ(messages(), std::vector<std::string>{"Usb_SendCmdAndReceiveResponse returned an error: "
                                                 "'ZvoReceiveDataThread - could not send command and read data.'.\n"
                                                 "Error = 0x20000015"});
  // The driver is usable again at once.
  sim_.clearFaults();
  EXPECT_EQ(zvo._SRAMAccess(0x00, 200, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 200);
}

// A receive that fails wakes the waiting thread at once instead of leaving
// it to its wait (which would add a "timed out" line); the second chunk's
// failure ends the read.
TEST_F(RawExports, AFailedReceiveEndsTheSramReadAtOnce) {
  recorder_->setCommandObserver([this](const zvotest::CommandRecord& c) {
    if (c.code == 4 && c.address != 0) {
      zvotest::FaultRule rule;
      rule.action = zvotest::FaultRule::Action::FailAtOnce;
      rule.kind = TraceEntry::Kind::IoControl;
      rule.ioctl = IOCTL_ZVO_PIPE_WRITE_READ;
      sim_.addFault(rule);
    }
  });
  Bytes data(3 * 65534, 0);
  LONG count = 5;
  EXPECT_EQ(zvo._SRAMAccess(0x00, 3 * 65534, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"Usb_SendCmdAndReceiveResponse returned an error: "
                                                 "'ZvoReceiveDataThread - could not send command and read data.'.\n"
                                                 "Error = 0x20000007"});
}

TEST_F(RawExports, UnplugInTheMiddleOfALongSramReadFails) {
  // The recorder goes away as soon as it has answered the first chunk.
  recorder_->setCommandObserver([this](const zvotest::CommandRecord& c) {
    if (c.code == 4 && c.address != 0) sim_.unplug(device_, false);
  });
  Bytes data(3 * 65534, 0xEE);
  LONG count = 5;
  EXPECT_EQ(zvo._SRAMAccess(0x00, 3 * 65534, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 0);
  for (const std::string& text : messages()) EXPECT_EQ(text.find("timed out"), std::string::npos) << text;
  // Later commands fail at once.
  LONG n = 0;
  Bytes status(4, 0);
  EXPECT_EQ(zvo._SystemControl(0x09, 4, 0, status.data(), &n), 0);
}

TEST_F(RawExports, WithoutASelectionEveryCommandFailsAndSendsNothing) {
  LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
  // Selecting an id that is not listed keeps the selection, so take the
  // recorder away instead.
  sim_.unplug(device_);
  ASSERT_TRUE(zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 0; }));
  sim_.clearTrace();
  standin::winman::clearMessageBoxes();
  Bytes data(64, 0);
  LONG n = 0, valid = 5;
  float f = 0;
  EXPECT_EQ(zvo._SystemControl(0x09, 4, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._SRAMAccess(0x00, 10, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._FlashMemoryAccess(0x00, 1, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._BootMemoryAccess(0x00, 32, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._I2CAccess(0xA1, 1, 0, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._RTCAccess(0x00, data.data()), 0);
  EXPECT_EQ(zvo._ResetControl(0xF0), 0);
  EXPECT_EQ(zvo._THAccess(&f, &f), 0);
  EXPECT_EQ(zvo._AtmPressureAccess(&valid, &f), 0);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(zvo._AbortAndResync(), 0);
  const auto texts = messages();
  EXPECT_EQ(texts, std::vector<std::string>(10, "Could not acquire valid Zvo handle."));
  EXPECT_TRUE(sim_.trace().empty());
}

TEST(RawExportsStopped, AnswerZeroWhileTheDriverIsNotStarted) {
  Bytes data(64, 0);
  LONG n = 0, valid = 5;
  float f = 0;
  EXPECT_EQ(zvo._SystemControl(0x09, 4, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._SRAMAccess(0x00, 10, 0, data.data(), &n), 0);
  EXPECT_EQ(zvo._AtmPressureAccess(&valid, &f), 0);
  EXPECT_EQ(zvo._AbortAndResync(), 0);
}

TEST(BusConversions, BcdAndSensorValues) {
  EXPECT_EQ(CApi_ZvoBusControl::m_ConvertIntToBcd(59), 0x59);
  EXPECT_EQ(CApi_ZvoBusControl::m_ConvertBcdToInt(0x59), 59);
  for (int v = 0; v < 100; ++v)
    EXPECT_EQ(CApi_ZvoBusControl::m_ConvertBcdToInt(CApi_ZvoBusControl::m_ConvertIntToBcd(v)), v);
  struct Case {
    int16_t raw;
    float value;
  };
  for (const Case c : {Case{5734, 22.4f}, Case{-100, -0.3f}, Case{0, 0.0f}, Case{256, 1.0f}}) {
    const uint8_t raw[2] = {static_cast<uint8_t>(c.raw), static_cast<uint8_t>(static_cast<uint16_t>(c.raw) >> 8)};
    EXPECT_FLOAT_EQ(CApi_ZvoBusControl::m_ConvertTempHumToFloat(raw), c.value) << c.raw;
  }
}

}  // namespace
