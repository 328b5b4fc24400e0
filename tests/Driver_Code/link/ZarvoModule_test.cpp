// Start-up and shut-down of the driver against simulated recorders.
#include "Driver_Code/link/CZarvoII_MFCApp.h"

#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <gtest/gtest.h>
#include <winman_standin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace zvotest;

namespace {

// Runs the driver inside the test process, so its state lives in globals that outlast a test. The
// log and popup switches are therefore cleared before and after each test, and a driver left
// running is stopped.
class ZarvoModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bDebugLogOn = 0;
    g_bErrorPopupsOn = 0;
    standin::winman::clearMessageBoxes();
  }
  void TearDown() override {
    // The state is checked first because a stop without a start answers 0 and, with popups on,
    // raises a message box. Stopping here, before the fixture is destroyed, means the simulated
    // devices and the folder still exist while the driver shuts down.
    if (g_bStarted) theApp._StopDLL();
    g_bDebugLogOn = 0;
    g_bErrorPopupsOn = 0;
  }

  int start() {
    std::vector<char> path(folder_.path().begin(), folder_.path().end());
    path.push_back('\0');
    return theApp._StartDLL(path.data());
  }

  // Id 0 asks for the list without selecting a recorder. A driver that is not started gives an
  // empty list too, so an empty result alone does not show that it is running.
  std::vector<LONG_PTR> listed() {
    LONG_PTR count = 0;
    LONG_PTR ids[kZvoCollectionSlots];
    if (!g_pZvoCollection || !g_pZvoCollection->SelectZvo(0, &count, ids)) return {};
    return std::vector<LONG_PTR>(ids, ids + count);
  }
  // Recorders are added on attach threads of their own, so the count is polled rather than read
  // once after a plug.
  bool listsSoon(size_t n) {
    return waitUntil([&] { return listed().size() == n; });
  }

  // With notify false the recorder appears without an arrival message, as one that was already
  // connected; the start itself has to find it.
  SimDeviceId plug(WORD productId, WORD deviceId = 1, bool notify = true) {
    RecorderSetup setup;
    setup.productId = productId;
    setup.deviceId = deviceId;
    return sim_.plug(setup, notify);
  }

  std::string log() { return readFile(folder_.binFile("zarvoii.csv")); }

  SimulatedKernelDriver sim_;
  TempFolder folder_;
};

TEST_F(ZarvoModuleTest, RecordersPresentAtTheStartJoinTheCollectionSoonAfter) {
  plug(2, 0, false);  // a controller waiting for its firmware: not admitted
  plug(2, 1, false);
  plug(3, 1, false);
  ASSERT_EQ(start(), -1);
  ASSERT_TRUE(listsSoon(2));
  // The controller was refused by the transport's probe during the start,
  // so nothing else can arrive later.
  std::vector<LONG_PTR> ids = listed();
  ASSERT_EQ(ids.size(), 2u);
  std::vector<DWORD> products;
  for (LONG_PTR id : ids) {
    LONG_PTR count = 0;
    LONG_PTR all[kZvoCollectionSlots];
    // The getters below answer for the selected recorder, so each id has to be selected before
    // they are read.
    ASSERT_TRUE(g_pZvoCollection->SelectZvo(id, &count, all));
    products.push_back(g_pZvoCollection->GetSelectedProductId());
    EXPECT_EQ(g_pZvoCollection->GetSelectedDeviceId(), 1u);
    // An id is the recorder's device handle cast to an integer.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(g_pZvoCollection->GetSelectedDeviceHandle()), id);
  }
  // The order in which attach threads add their recorders is not fixed, so the products are sorted
  // before they are compared.
  std::sort(products.begin(), products.end());
  EXPECT_EQ(products, (std::vector<DWORD>{2, 3}));
}

TEST_F(ZarvoModuleTest, PluggingAndUnpluggingUpdateTheList) {
  ASSERT_EQ(start(), -1);
  EXPECT_TRUE(listed().empty());
  SimDeviceId a = plug(2);
  SimDeviceId b = plug(3);
  ASSERT_TRUE(listsSoon(2));
  // Waiting after each change keeps the counts distinct: 2, then 1, then 0, then 1 again for a
  // recorder plugged after the list ran empty.
  sim_.unplug(a);
  ASSERT_TRUE(listsSoon(1));
  sim_.unplug(b);
  ASSERT_TRUE(listsSoon(0));
  plug(2);
  EXPECT_TRUE(listsSoon(1));
}

TEST_F(ZarvoModuleTest, ASeventeenthRecorderIsRefused) {
  g_bDebugLogOn = 1;
  ASSERT_EQ(start(), -1);
  for (int i = 0; i < 17; ++i) plug(2);
  // The refusal is awaited through the log, not the list: the count could reach 16 while the last
  // attach thread is still on its way. Which of the 17 is refused depends on the threads' order.
  ASSERT_TRUE(waitUntil([&] { return log().find(" Could not add hDevice 0x") != std::string::npos; }));
  EXPECT_EQ(listed().size(), 16u);
  EXPECT_NE(log().find(" ZarvoII_MFCApp,ZvoAttachDevice01(), Could not add hDevice 0x"), std::string::npos);
}

TEST_F(ZarvoModuleTest, StartAndStopAnswerOnlyInTheRightState) {
  EXPECT_EQ(theApp._StopDLL(), 0);
  char empty[1] = {0};
  // An empty path and a null one are both refused before anything is created, as the two globals
  // below show.
  EXPECT_EQ(theApp._StartDLL(empty), 0);
  EXPECT_EQ(theApp._StartDLL(nullptr), 0);
  EXPECT_EQ(g_pZvoCollection, nullptr);
  EXPECT_EQ(g_bStarted, 0);

  // No firmware files in the bin folder: the start goes on.
  ASSERT_EQ(start(), -1);
  EXPECT_EQ(g_bStarted, 1);
  EXPECT_NE(g_pZvoCollection, nullptr);
  EXPECT_NE(g_pFirmwareDevice0, nullptr);
  EXPECT_NE(g_pFirmwareDevice3, nullptr);
  EXPECT_NE(g_pZvoBusControl, nullptr);
  EXPECT_NE(g_pZvoRoot, nullptr);
  EXPECT_NE(g_pZvoTest, nullptr);
  EXPECT_NE(g_pZvoHighLevel, nullptr);
  EXPECT_NE(g_hUsbTransport, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::string(g_CellPhoneNumber, kZvoCellPhoneNumberSize), std::string(19, ' '));
  EXPECT_EQ(start(), 0);

  // Fills all 19 characters, with no terminator, so that the blanks found after the next start can
  // only come from that start.
  std::memcpy(g_CellPhoneNumber, "5551234567890123456", kZvoCellPhoneNumberSize);
  EXPECT_EQ(theApp._StopDLL(), -1);
  EXPECT_EQ(theApp._StopDLL(), 0);
  EXPECT_EQ(g_pZvoCollection, nullptr);
  EXPECT_EQ(g_pZvoHighLevel, nullptr);
  EXPECT_EQ(g_pFirmwareDevice0, nullptr);
  EXPECT_EQ(g_hUsbTransport, INVALID_HANDLE_VALUE);

  plug(2, 1, false);
  ASSERT_EQ(start(), -1);
  EXPECT_EQ(std::string(g_CellPhoneNumber, kZvoCellPhoneNumberSize), std::string(19, ' '));
  EXPECT_TRUE(listsSoon(1));
  EXPECT_EQ(theApp._StopDLL(), -1);
}

TEST_F(ZarvoModuleTest, TheHostListsAndSelectsThroughTheHighLevelObject) {
  LONG_PTR count = 9;
  LONG_PTR ids[kZvoCollectionSlots];
  // Before the start even a separately made object answers 0.
  EXPECT_EQ(CApi_ZvoHighLevel{}._SelectInstrument(0, &count, ids), 0);
  plug(3, 1, false);
  ASSERT_EQ(start(), -1);
  ASSERT_TRUE(listsSoon(1));
  ASSERT_EQ(g_pZvoHighLevel->_SelectInstrument(0, &count, ids), -1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(g_pZvoHighLevel->_SelectInstrument(ids[0], &count, ids), -1);
  // Selecting the product 3 recorder sets both endpoint globals. Bit 0x80 marks the IN direction
  // in USB, so these are IN endpoints 3 and 1.
  EXPECT_EQ(g_dwReplyEndpoint, 0x83u);
  EXPECT_EQ(g_dwDataEndpoint, 0x81u);
  // Only one recorder is listed, so its id plus one matches none and is refused.
  EXPECT_EQ(g_pZvoHighLevel->_SelectInstrument(ids[0] + 1, &count, ids), 0);
}

TEST_F(ZarvoModuleTest, WrongStateMessagesAppearWhenPopupsAreOn) {
  g_bErrorPopupsOn = 1;
  char empty[1] = {0};
  theApp._StartDLL(empty);
  theApp._StopDLL();
  ASSERT_EQ(start(), -1);
  start();
  // The missing firmware files are shown too, once per loader.
  std::vector<standin::winman::MessageBoxCall> boxes, firmware;
  // The firmware messages come from the successful start, between the second and third state
  // messages. Sorting by caption keeps the order within each group.
  for (const auto& box : standin::winman::messageBoxes())
    (box.caption == "ZARVOII.dll->CypressFirmware->m_PrepareFwBuffer." ? firmware : boxes).push_back(box);
  ASSERT_EQ(firmware.size(), 2u);
  EXPECT_NE(firmware[0].text.find("ZARVO_II_Kelvoran.hex"), std::string::npos);
  EXPECT_NE(firmware[1].text.find("ZARVO_II_Kelvoran_Device_03.hex"), std::string::npos);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "App.Path parameter is missing.");
  EXPECT_EQ(boxes[1].text, "ZARVOII.dll has already been stopped.");
  EXPECT_EQ(boxes[2].text, "ZARVOII.dll has already been started.");
  for (const auto& box : boxes) {
    // The stop's message carries this caption as well, so only the text tells the three apart.
    EXPECT_EQ(box.caption, "ZARVOII.dll->_StartZarvoDLL.");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_EQ(box.owner, nullptr);
  }
}

TEST_F(ZarvoModuleTest, TheLogOfARunStartsAfreshAndEndsWithTheCloseLines) {
  g_bDebugLogOn = 1;
  // Old content that must be gone after the start.
  writeFile(folder_.binFile("zarvoii.csv"), "from an earlier run\r\n");
  ASSERT_EQ(start(), -1);
  SimDeviceId id = plug(2);
  ASSERT_TRUE(listsSoon(1));
  sim_.unplug(id);
  ASSERT_TRUE(listsSoon(0));
  ASSERT_EQ(theApp._StopDLL(), -1);

  const std::string text = log();
  // Searching backwards from position 0 can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("ZarvoII_MFCApp,_StartZarvoDLL(),open debug log\r\n", 0), 0u) << text;
  const std::string ending = "ZarvoII_MFCApp,m_DestroyDebugLogObject(),close debug log\r\n,,\r\n";
  // Keeps the unsigned subtraction below from wrapping when the log is shorter than the ending.
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  // Lines are cut off before the handle's value, which varies from run to run. Their presence is
  // checked, not their order.
  for (const char* line : {
           "ZarvoII_MFCApp,ZvoAttach(),Received attach from the USB driver: VendorID = 0x5a56; ProductID = 2; "
           "DeviceID = 1; hDevice = 0x",
           "ZarvoII_MFCApp,ZvoAttachDevice01(),Running ZvoAttachDevice01 thread on hDevice 0x",
           "ZvoCollection,AddZvo,Added Zvo to ZvoCollection: hDevice = 0x",
           "ZarvoII_MFCApp,ZvoAttachDevice01(),Added hDevice 0x",
           "ZarvoII_MFCApp,ZvoDetach(),Received device detach.  hDevice = 0x",
           "ZvoCollection,RemoveZvo,Removed Zvo from ZvoCollection. hDevice 0x",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // The next start truncates the file again; the switch keeps its value.
  EXPECT_EQ(g_bDebugLogOn, 1);
  ASSERT_EQ(start(), -1);
  // Exact equality works because the recorder was unplugged earlier, so this start has no attach
  // to log.
  EXPECT_EQ(log(), "ZarvoII_MFCApp,_StartZarvoDLL(),open debug log\r\n");
}

TEST_F(ZarvoModuleTest, WithTheSwitchOffNoLogIsWritten) {
  ASSERT_EQ(start(), -1);
  plug(2);
  ASSERT_TRUE(listsSoon(1));
  // Stopping before the check covers the closing lines too.
  ASSERT_EQ(theApp._StopDLL(), -1);
  EXPECT_FALSE(fileExists(folder_.binFile("zarvoii.csv")));
}

// Steps of the stop test: the attach thread waits at its step until the
// test lets it go; the stop's wait for attach threads says that it waits.
std::atomic<HANDLE> g_attachMayGo{nullptr};
std::atomic<bool> g_stopIsWaiting{false};

// Called with the name of each step on the thread that reaches it; names other than these two pass
// straight through.
void HoldAttachThread(const char* step) {
  if (std::strcmp(step, "ZvoAttachDevice01()") == 0) WaitForSingleObject(g_attachMayGo.load(), INFINITE);
  if (std::strcmp(step, "WaitForAttachThreads()") == 0) g_stopIsWaiting = true;
}

TEST_F(ZarvoModuleTest, StopWaitsForAttachThreadsStillRunning) {
  g_bDebugLogOn = 1;
  ASSERT_EQ(start(), -1);
  // The next recorder's attach thread stops before it adds the recorder.
  HANDLE mayGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Stored before the hook is installed, since the hook waits on whatever handle it finds here.
  // The event is manual-reset and starts unset, so once set it lets every later wait through.
  g_attachMayGo = mayGo;
  g_stopIsWaiting = false;
  ZvoSetFaultHook(HoldAttachThread);
  plug(2);
  // Makes sure an attach thread is running before the stop begins; otherwise the stop might find
  // nothing to wait for.
  ASSERT_TRUE(waitUntil([&] { return log().find("Running ZvoAttachDevice01 thread") != std::string::npos; }));
  int stopped = 0;
  // The stop blocks until the event is set, which this thread does further down, so calling it
  // here directly would deadlock. Its result is read only after the join.
  std::thread stopper([&] { stopped = theApp._StopDLL(); });
  // The stop waits for the thread, with what the thread uses still there.
  EXPECT_TRUE(waitUntil([] { return g_stopIsWaiting.load(); }));
  EXPECT_NE(g_pZvoCollection, nullptr);
  SetEvent(mayGo);
  stopper.join();
  // The hook goes before the event is closed, so no thread can wait on a closed handle.
  ZvoSetFaultHook(nullptr);
  CloseHandle(mayGo);
  EXPECT_EQ(stopped, -1);
  EXPECT_EQ(g_pZvoCollection, nullptr);
  // The attach thread finished its work before the log closed.
  const std::string text = log();
  // A missing line gives npos, the largest value, and so fails the comparison.
  EXPECT_LT(text.find("ZarvoII_MFCApp,ZvoAttachDevice01(),Added hDevice 0x"),
            text.find("ZarvoII_MFCApp,m_DestroyDebugLogObject(),close debug log"));
}

}  // namespace
