// A started driver with one simulated recorder attached and selected, its
// flash laid out by the flash builder, the services' pauses shortened to
// nothing and every report collected (pop-ups on, answered at once).
#pragma once

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoTimeouts.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoServicePauses.h"
#include "tests/support/recorder/FlashBuilder.h"
#include "tests/support/recorder/RecorderCommandSet.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <winman_standin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zvotest {

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvoSetServicePauses({0, 0, 0, 0});
    recorder_ = std::make_shared<RecorderCommandSet>(2);
    RecorderSetup setup;
    setup.behaviour = recorder_;
    device_ = sim_.plug(setup);
    std::string path = folder_.path();
    ASSERT_EQ(theApp._StartDLL(path.data()), -1);
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    ASSERT_TRUE(waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }));
    ASSERT_TRUE(g_pZvoCollection->SelectZvo(ids[0], &count, ids));
    build(FlashLayout{});
    g_bErrorPopupsOn = 1;
  }

  void TearDown() override {
    g_bErrorPopupsOn = 0;
    theApp._StopDLL();
    ZvoSetServicePauses(ZvoServicePauses{});
    ZvoSetTimeouts(ZvoTimeouts{});
  }

  // Lays the recorder out afresh and forgets what was sent and reported.
  void build(const FlashLayout& layout) {
    builder_ = std::make_unique<FlashBuilder>(layout);
    builder_->build(*recorder_);
    forget();
  }

  void forget() {
    recorder_->clearCommands();
    sim_.clearTrace();
    standin::winman::clearMessageBoxes();
  }

  static std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& box : standin::winman::messageBoxes()) texts.push_back(box.text);
    return texts;
  }

  // The commands the recorder received, as code << 8 | function.
  std::vector<int> commandCodes() const {
    std::vector<int> codes;
    for (const auto& c : recorder_->commands()) codes.push_back(c.code << 8 | c.function);
    return codes;
  }

  int countCommands(int code) const {
    int n = 0;
    for (int c : commandCodes()) n += c == code ? 1 : 0;
    return n;
  }

  static constexpr int kStatusRead = 0x0109, kFlashRead = 0x0700, kBootRead = 0x0500, kResetHold = 0x06F0,
                       kResetRelease = 0x060F;

  TempFolder folder_;
  SimulatedKernelDriver sim_;
  std::shared_ptr<RecorderCommandSet> recorder_;
  SimDeviceId device_ = -1;
  std::unique_ptr<FlashBuilder> builder_;
  CApi_ZvoHighLevel zvo_;
  CApi_ZvoTest test_;
};

}  // namespace zvotest
