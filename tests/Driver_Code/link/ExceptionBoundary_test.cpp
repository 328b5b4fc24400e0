// Nothing thrown inside the instrument library leaves it: a throw at a named
// step of an export, a worker thread or the start fails that call alone, and
// the library goes on working. Under the sanitizers these also show that the
// failed paths leak nothing and leave no thread touching freed state.
#include "Driver_Code/link/CApi_ZvoRoot.h"
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "tests/support/recorder/RecorderCommandSet.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <winman_standin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zvotest::RecorderCommandSet;
using Bytes = std::vector<uint8_t>;

CApi_ZvoRoot zvo;

// What the armed step throws.
enum class Throw { BadAlloc, RuntimeError, NotAnException };

// The armed step: its name, how many of its passes go by before it throws,
// and what it throws. Steps run on the workers' threads too.
std::atomic<const char*> g_armedStep{nullptr};
std::atomic<int> g_passesBeforeThrow{0};
std::atomic<Throw> g_throw{Throw::BadAlloc};
std::atomic<int> g_thrown{0};

void ThrowAtArmedStep(const char* step) {
  const char* armed = g_armedStep.load();
  if (!armed || std::strcmp(step, armed) != 0) return;
  if (g_passesBeforeThrow.fetch_sub(1) > 0) return;
  g_thrown.fetch_add(1);
  switch (g_throw.load()) {
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::RuntimeError: throw std::runtime_error("step failed");
    case Throw::NotAnException: throw 7;
  }
}

class ExceptionBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvoSetFaultHook(ThrowAtArmedStep);
    g_bErrorPopupsOn = 1;
    standin::winman::clearMessageBoxes();
  }

  void TearDown() override {
    disarm();
    ZvoSetFaultHook(nullptr);
    if (g_bStarted) theApp._StopDLL();
    g_bErrorPopupsOn = 0;
  }

  // Arms `step` to throw on its pass number `pass` (0 the first), every
  // later pass too.
  static void arm(const char* step, Throw what = Throw::BadAlloc, int pass = 0) {
    g_thrown = 0;
    g_throw = what;
    g_passesBeforeThrow = pass;
    g_armedStep = step;
  }
  static void disarm() { g_armedStep = nullptr; }

  int start() {
    std::string path = folder_.path();
    return theApp._StartDLL(path.data());
  }

  // Starts with one recorder and selects it.
  void startAndSelect() {
    recorder_ = std::make_shared<RecorderCommandSet>(2);
    zvotest::RecorderSetup setup;
    setup.behaviour = recorder_;
    sim_.plug(setup);
    ASSERT_EQ(start(), -1);
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    ASSERT_TRUE(zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }));
    ASSERT_TRUE(g_pZvoCollection->SelectZvo(ids[0], &count, ids));
    standin::winman::clearMessageBoxes();
  }

  static std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& box : standin::winman::messageBoxes()) texts.push_back(box.text);
    return texts;
  }

  static bool anyTimedOut() {
    for (const std::string& text : messages())
      if (text.find("timed out") != std::string::npos) return true;
    return false;
  }

  zvotest::TempFolder folder_;
  zvotest::SimulatedKernelDriver sim_;
  std::shared_ptr<RecorderCommandSet> recorder_;
};

TEST_F(ExceptionBoundary, AThrowInsideARawExportFailsItWithTheReportersLine) {
  startAndSelect();
  struct Case {
    const char* step;
    Throw what;
    const char* line;
  };
  const Case cases[] = {
      {"_SystemControl()", Throw::BadAlloc, "Unexpected exception: std::bad_alloc"},
      {"_SystemControl()", Throw::RuntimeError, "Unexpected exception: step failed"},
      {"_SystemControl()", Throw::NotAnException, "Unexpected exception."},
      {"_FlashMemoryAccess()", Throw::BadAlloc, "Unexpected exception: std::bad_alloc"},
  };
  for (const Case& c : cases) {
    standin::winman::clearMessageBoxes();
    arm(c.step, c.what);
    Bytes data(528, 0xEE);
    LONG count = 0;
    const int result = std::strcmp(c.step, "_SystemControl()") == 0
                           ? zvo._SystemControl(0x09, 4, 0, data.data(), &count)
                           : zvo._FlashMemoryAccess(0x00, 1, 0, data.data(), &count);
    EXPECT_EQ(result, 0) << c.step;
    EXPECT_EQ(g_thrown.load(), 1) << c.step;
    ASSERT_EQ(messages().size(), 1u) << c.step;
    EXPECT_EQ(messages()[0], c.line) << c.step;
    EXPECT_EQ(standin::winman::messageBoxes()[0].caption, std::string("Api_ZvoBusControl::") + c.step);
    EXPECT_EQ(data, Bytes(528, 0xEE)) << c.step;
    // Nothing is left over: the same call goes through at once.
    disarm();
    EXPECT_EQ(zvo._SystemControl(0x09, 4, 0, data.data(), &count), -1) << c.step;
    EXPECT_EQ(count, 4) << c.step;
  }
}

TEST_F(ExceptionBoundary, AThrowInAnSramWorkerFailsTheReadAndWakesItsWaiter) {
  startAndSelect();
  struct Case {
    const char* step;
    int pass;  // the chunk that throws
    LONG count;
  };
  const Case cases[] = {
      {"ZvoReceiveDataThread", 0, 200},          // the only chunk
      {"ZvoReceiveDataThread", 1, 3 * 65534},    // the second of three
      {"ZvoReceiveDataThread", 3, 3 * 65534 + 9},  // the remainder
      {"ZvoTransferDataThread", 0, 200},
      {"ZvoTransferDataThread", 2, 3 * 65534},   // the last whole chunk
  };
  for (const Case& c : cases) {
    standin::winman::clearMessageBoxes();
    arm(c.step, Throw::BadAlloc, c.pass);
    Bytes data(static_cast<size_t>(c.count), 0);
    LONG count = 5;
    EXPECT_EQ(zvo._SRAMAccess(0x00, c.count, 0, data.data(), &count), 0) << c.step << " " << c.pass;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g_thrown.load(), 1) << c.step << " " << c.pass;
    // The waiter was woken by the failed step, not by its time-out.
    EXPECT_FALSE(anyTimedOut()) << c.step << " " << c.pass;
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0], "Unexpected exception: std::bad_alloc") << c.step << " " << c.pass;
    disarm();
    EXPECT_EQ(zvo._SRAMAccess(0x00, c.count, 0, data.data(), &count), -1) << c.step << " " << c.pass;
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(ExceptionBoundary, AThrowDuringTheStartUndoesItAndALaterStartWorks) {
  zvotest::RecorderSetup setup;
  sim_.plug(setup);
  for (const char* step : {"m_CreateObjects()", "_StartZarvoDLL()"}) {
    arm(step, Throw::BadAlloc);
    EXPECT_EQ(start(), 0) << step;
    EXPECT_EQ(g_thrown.load(), 1) << step;
    EXPECT_EQ(g_bStarted, 0) << step;
    EXPECT_EQ(g_hUsbTransport, INVALID_HANDLE_VALUE) << step;
    EXPECT_EQ(g_pZvoCollection, nullptr) << step;
    EXPECT_EQ(g_pZvoBusControl, nullptr) << step;
    EXPECT_EQ(g_pFirmwareDevice0, nullptr) << step;
    disarm();
    ASSERT_EQ(start(), -1) << step;
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    EXPECT_TRUE(zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }));
    EXPECT_EQ(theApp._StopDLL(), -1);
  }
}

TEST_F(ExceptionBoundary, AThrowOnAnArrivalDeclinesThatRecorderOnly) {
  ASSERT_EQ(start(), -1);
  // In the attach thread, and in the transport's callback on the
  // notification thread.
  for (const char* step : {"ZvoAttachDevice01()", "ZvoAttach()"}) {
    arm(step, Throw::RuntimeError);
    zvotest::SimDeviceId declined = sim_.plug(zvotest::RecorderSetup{});
    ASSERT_TRUE(zvotest::waitUntil([] { return g_thrown.load() == 1; })) << step;
    disarm();
    zvotest::SimDeviceId accepted = sim_.plug(zvotest::RecorderSetup{});
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    EXPECT_TRUE(zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }))
        << step;
    sim_.unplug(accepted);
    sim_.unplug(declined);
    EXPECT_TRUE(zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 0; }));
  }
  EXPECT_EQ(theApp._StopDLL(), -1);
}

TEST_F(ExceptionBoundary, TheCollectionExportsFailAndGiveTheLockBack) {
  startAndSelect();
  LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
  arm("_SelectInstrument", Throw::BadAlloc);
  EXPECT_EQ(CApi_ZvoHighLevel{}._SelectInstrument(0, &count, ids), 0);
  // The services' frame reports what was thrown.
  ASSERT_EQ(standin::winman::messageBoxes().size(), 1u);
  EXPECT_EQ(standin::winman::messageBoxes()[0].caption, "Api_ZvoHighLevel::_SelectInstrument");
  standin::winman::clearMessageBoxes();
  arm("_DisplayCollectionMembers()", Throw::BadAlloc);
  g_pZvoCollection->_DisplayCollectionMembers();
  EXPECT_TRUE(messages().empty());
  disarm();
  EXPECT_EQ(CApi_ZvoHighLevel{}._SelectInstrument(0, &count, ids), -1);
  EXPECT_EQ(count, 1);
  g_pZvoCollection->_DisplayCollectionMembers();
  EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
