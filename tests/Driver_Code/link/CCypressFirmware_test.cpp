#include "Driver_Code/link/CCypressFirmware.h"

#include "Driver_Code/link/CDebugLog.h"
#include "Driver_Code/link/UsbTransport.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <gtest/gtest.h>
#include <winman_standin.h>

#include <cstring>

using namespace zvotest;

namespace {

// Logging on through the test seam (the switch is a global of the library,
// not an export), into a log in the folder.
class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pDebugLog = new CDebugLog();
    g_pDebugLog->SetFileName((folder_.path() + "\\bin\\zarvoii.csv").c_str());
    g_bDebugLogOn = 1;
    g_bErrorPopupsOn = 0;
    standin::winman::clearMessageBoxes();
  }
  void TearDown() override {
    g_bDebugLogOn = 0;
    g_bErrorPopupsOn = 0;
    delete g_pDebugLog;
    g_pDebugLog = nullptr;
  }

  std::string hexFile(const std::string& content) {
    std::string path = folder_.binFile("firmware.hex");
    writeFile(path, content);
    return folder_.path() + "\\bin\\firmware.hex";
  }
  std::string log() { return readFile(folder_.binFile("zarvoii.csv")); }

  TempFolder folder_;
};

TEST_F(FirmwareTest, DataRecordsFillTheImage) {
  CCypressFirmware firmware(hexFile(":0100000012ED\n:00000001FF\n").c_str());
  ASSERT_TRUE(firmware.IsReady());
  EXPECT_EQ(firmware.Image()[0], 0x12);
  EXPECT_EQ(firmware.Image()[1], 0x00);

  // Line ends of either kind, a record of 18 bytes (the longest that fits a
  // line), other record types skipped, the checksum not examined.
  CCypressFirmware longer(hexFile(":02000004FFFFFC\r\n"
                                  ":120F0000000102030405060708090A0B0C0D0E0F101100\r\n"
                                  ":04002003A1A2A3A400\n"
                                  ":03000A00ABCDEF00\r\n"
                                  ":00000001FF\r\n")
                              .c_str());
  ASSERT_TRUE(longer.IsReady());
  EXPECT_EQ(longer.Image()[0xF00], 0x00);
  EXPECT_EQ(longer.Image()[0xF00 + 17], 0x11);
  EXPECT_EQ(longer.Image()[0x0A], 0xAB);
  EXPECT_EQ(longer.Image()[0x0C], 0xEF);
  // The bytes of the other record types went nowhere: the image is zero at
  // their addresses and beside them, and did not move the data records.
  for (size_t at : {0x00, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24}) EXPECT_EQ(longer.Image()[at], 0x00) << at;
  EXPECT_EQ(longer.Image()[0xF00 + 1], 0x01);
}

TEST_F(FirmwareTest, MalformedFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {":0100000012ED\n\n:00000001FF\n", "Error: Unexpected character - expected start of record mark (:)."},
      {"0100000012ED\n", "Error: Unexpected character - expected start of record mark (:)."},
      // 19 data bytes do not fit a line: the remainder has no record mark.
      {":13000000000102030405060708090A0B0C0D0E0F10111200\n",
       "Error: Unexpected character - expected start of record mark (:)."},
      {":0400000012ED\n", "InvalidFileFormat Error - A record of the firmware file is shorter than its byte count."},
      {":0100\n", "InvalidFileFormat Error - A record of the firmware file is too short for its header."},
      {":01000000G2ED\n", "InvalidFileFormat Error - A data byte of the firmware file is not hexadecimal."},
      {":0Z00000012ED\n", "InvalidFileFormat Error - A record header of the firmware file is not hexadecimal."},
      {":010000X012ED\n", "InvalidFileFormat Error - A record header of the firmware file is not hexadecimal."},
      // Records the image does not take are checked all the same.
      {":02000004FFGFFC\n", "InvalidFileFormat Error - A data byte of the firmware file is not hexadecimal."},
      {":020FFF001234B8\n", "InvalidFileFormat Error - A record of the firmware file reaches past the 4096-byte image."},
      {":01FFFF0012ED\n", "InvalidFileFormat Error - A record of the firmware file reaches past the 4096-byte image."},
  };
  for (const Case& c : cases) {
    g_pDebugLog->Log("test", "", c.content, 1);
    CCypressFirmware firmware(hexFile(c.content).c_str());
    EXPECT_FALSE(firmware.IsReady()) << c.content;
    EXPECT_NE(log().find(std::string("CypressFirmware,m_PrepareFwBuffer(),") + c.message + "\r\n"), std::string::npos)
        << c.content << log();
    EXPECT_FALSE(firmware.Download(reinterpret_cast<HANDLE>(1)));
    EXPECT_NE(log().find("CypressFirmware,Download(),Error: m_bFwBufferReady = false.\r\n"), std::string::npos);
  }
}

TEST_F(FirmwareTest, AMissingFileIsShownWhenPopupsAreOn) {
  const std::string path = folder_.path() + "\\bin\\none.hex";
  CCypressFirmware quiet(path.c_str());
  EXPECT_FALSE(quiet.IsReady());
  EXPECT_TRUE(standin::winman::messageBoxes().empty());
  g_bErrorPopupsOn = 1;
  CCypressFirmware shown(path.c_str());
  auto boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open firmware data file:\n" + path);
  EXPECT_EQ(boxes[0].caption, "ZARVOII.dll->CypressFirmware->m_PrepareFwBuffer.");
}

// Remembers the RAM writes of the controller.
class Controller : public RecorderBehaviour {
 public:
  void onBulkOut(uint8_t, const uint8_t*, size_t, RecorderEndpoints&) override {}
  bool onControl(const UsbSetupPacket& setup, std::vector<uint8_t>& data, RecorderEndpoints&) override {
    if (setup.wValue < kFirmwareImageSize) std::copy(data.begin(), data.end(), ram + setup.wValue);
    return true;
  }
  uint8_t ram[kFirmwareImageSize] = {};
};

class FirmwareDownloadTest : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    RecorderSetup setup;
    setup.behaviour = controller_;
    sim_.plug(setup, false);
    // The attach callback hands over the one recorder's handle.
    struct Found {
      static BOOL WINAPI attach(HANDLE h, const UsbDeviceInfo*, ULONG_PTR user) {
        *reinterpret_cast<HANDLE*>(user) = h;
        return TRUE;
      }
    };
    UsbEventTable events = {Found::attach, nullptr, reinterpret_cast<ULONG_PTR>(&device_)};
    ASSERT_EQ(Usb_Start(&transport_, match_, 1, &events), USB_SUCCESS);
    ASSERT_NE(device_, nullptr);
    sim_.clearTrace();
  }
  void TearDown() override {
    Usb_Stop(transport_);
    FirmwareTest::TearDown();
  }

  std::string image() {
    std::string hex;
    for (int address = 0; address < 4096; address += 16) {
      char line[64];
      std::snprintf(line, sizeof line, ":10%04X00", address);
      hex += line;
      for (int i = 0; i < 16; ++i) {
        std::snprintf(line, sizeof line, "%02X", (address + i * 7) & 0xFF);
        hex += line;
      }
      hex += "00\n";
    }
    return hex + ":00000001FF\n";
  }

  SimulatedKernelDriver sim_;
  std::shared_ptr<Controller> controller_ = std::make_shared<Controller>();
  UsbMatchEntry match_[1] = {{kZvoUsbVendorId, 2}};
  HANDLE transport_ = INVALID_HANDLE_VALUE;
  HANDLE device_ = nullptr;
};

TEST_F(FirmwareDownloadTest, HoldsTheCpuInResetWritesSixtyFourBlocksAndReleasesIt) {
  CCypressFirmware firmware(hexFile(image()).c_str());
  ASSERT_TRUE(firmware.IsReady());
  ASSERT_TRUE(firmware.Download(device_));

  std::vector<TraceEntry> requests;
  for (const TraceEntry& e : sim_.trace())
    if (e.kind == TraceEntry::Kind::IoControl) requests.push_back(e);
  ASSERT_EQ(requests.size(), 66u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const TraceEntry& e = requests[i];
    EXPECT_EQ(e.ioctl, static_cast<DWORD>(IOCTL_ZVO_CONTROL_OUT));
    EXPECT_EQ(e.setup.bmRequestType, 0x40);
    EXPECT_EQ(e.setup.bRequest, 0xA0);
    EXPECT_EQ(e.setup.wIndex, 0);
    if (i == 0 || i == 65) {
      EXPECT_EQ(e.setup.wValue, 0x7F92);
      EXPECT_EQ(e.setup.wLength, 1);
      EXPECT_EQ(e.out, std::vector<uint8_t>{static_cast<uint8_t>(i == 0 ? 1 : 0)});
    } else {
      EXPECT_EQ(e.setup.wValue, (i - 1) * 64);
      EXPECT_EQ(e.setup.wLength, 64);
      EXPECT_EQ(e.out, std::vector<uint8_t>(firmware.Image() + (i - 1) * 64, firmware.Image() + i * 64));
    }
  }
  EXPECT_EQ(std::memcmp(controller_->ram, firmware.Image(), kFirmwareImageSize), 0);
  EXPECT_NE(log().find("CypressFirmware,Download(),Finished downloading firmware.  hDevice = 0x"), std::string::npos);
}

TEST_F(FirmwareDownloadTest, AFailedStepStopsTheDownload) {
  CCypressFirmware firmware(hexFile(image()).c_str());
  struct Case {
    int failAt;  // the request that fails, counted from 0
    const char* logged;
  };
  const Case cases[] = {
      {0, "CypressFirmware,m_8051Control(),Error: Usb_TransferDefaultPipe returned error code 0x0x20000007; bReset = 0x0x1"},
      {5, "CypressFirmware,m_SendFwBuffer(),Error: Usb_TransferDefaultPipe returned error code 0x0x20000007; hDevice = 0x"},
      {65, "CypressFirmware,m_SendFwBuffer(),Error: m_8051Control (release reset) returned an error."},
  };
  for (const Case& c : cases) {
    sim_.clearTrace();
    g_pDebugLog->Log("test", "", "", 1);
    FaultRule rule;
    rule.action = FaultRule::Action::FailAtOnce;
    rule.kind = TraceEntry::Kind::IoControl;
    rule.after = c.failAt;
    sim_.addFault(rule);
    EXPECT_FALSE(firmware.Download(device_)) << c.failAt;
    size_t controls = 0;
    for (const TraceEntry& e : sim_.trace()) controls += e.kind == TraceEntry::Kind::IoControl;
    EXPECT_EQ(controls, static_cast<size_t>(c.failAt + 1));
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    sim_.clearFaults();
  }
}

}  // namespace
