// The built instrument library loaded as a host loads it: opened by path,
// every entry found by its plain name, driving a simulated recorder. The
// library reaches the platform through the shared stand-in library, the same
// one the simulator plugs its devices into, so both must see one device list,
// one handle table and one window manager.
#include "tests/support/recorder/RecorderCommandSet.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/LoadedLibrary.h"
#include "tests/support/recorder/TempFolder.h"

#include <device_notify_standin.h>
#include <kernel_standin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using zvotest::RecorderCommandSet;
using zvotest::TraceEntry;
using Bytes = std::vector<uint8_t>;

using StartFn = int (*)(char*);
using StopFn = int (*)();
using SelectFn = int (*)(LONG_PTR, LONG_PTR*, LONG_PTR*);
using MemoryFn = int (*)(unsigned char, LONG, LONG, unsigned char*, LONG*);
using ClockFn = int (*)(unsigned char, unsigned char*);
using SensorsFn = int (*)(float*, float*);
using PressureFn = int (*)(LONG*, float*);

constexpr size_t kSlots = 16;

class ZarvoLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library_ = std::make_unique<zvotest::LoadedLibrary>(ZARVO_LIBRARY); }
  static void TearDownTestSuite() { library_.reset(); }

  template <class Fn>
  static Fn entry(const char* name) {
    return library_->entry<Fn>(name);
  }

  void SetUp() override {
    ASSERT_TRUE(library_->loaded()) << library_->error();
    start_ = entry<StartFn>("_StartZarvoDLL");
    stop_ = entry<StopFn>("_StopZarvoDLL");
    select_ = entry<SelectFn>("_SelectInstrument");
    ASSERT_TRUE(start_ && stop_ && select_);
    recorder_ = std::make_shared<RecorderCommandSet>(2);
    zvotest::RecorderSetup setup;
    setup.behaviour = recorder_;
    device_ = sim_.plug(setup);
  }

  void TearDown() override {
    if (started_) {
      EXPECT_EQ(stop_(), -1);
    }
  }

  void start() {
    std::string path = folder_.path();
    ASSERT_EQ(start_(path.data()), -1);
    started_ = true;
  }

  // The ids the library lists once `n` recorders have joined its collection.
  std::vector<LONG_PTR> listed(size_t n) {
    LONG_PTR count = 0, ids[kSlots] = {};
    zvotest::waitUntil([&] { return select_(0, &count, ids) == -1 && static_cast<size_t>(count) == n; });
    std::vector<LONG_PTR> out;
    for (LONG_PTR id : ids)
      if (id) out.push_back(id);
    return out;
  }

  void startAndSelect() {
    start();
    const auto ids = listed(1);
    ASSERT_EQ(ids.size(), 1u);
    LONG_PTR count = 0, all[kSlots] = {};
    ASSERT_EQ(select_(ids[0], &count, all), -1);
    recorder_->clearCommands();
    sim_.clearTrace();
  }

  // The lengths the IN requests that reached the kernel driver asked for.
  std::vector<DWORD> inLengths() const {
    std::vector<DWORD> lengths;
    for (const auto& e : sim_.trace())
      if ((e.kind == TraceEntry::Kind::IoControl || e.kind == TraceEntry::Kind::Read) && e.lengthAsked > 0)
        lengths.push_back(e.lengthAsked);
    return lengths;
  }

  static inline std::unique_ptr<zvotest::LoadedLibrary> library_;

  zvotest::TempFolder folder_;
  zvotest::SimulatedKernelDriver sim_;
  std::shared_ptr<RecorderCommandSet> recorder_;
  zvotest::SimDeviceId device_ = -1;
  StartFn start_ = nullptr;
  StopFn stop_ = nullptr;
  SelectFn select_ = nullptr;
  bool started_ = false;
};

// The library's devices, handles and notification windows are the ones this
// process's stand-in holds: the simulator's recorder is listed, the
// library's files and waits live in the one handle table, its notification
// window hears a later arrival, and its stop gives every handle back.
// Every plain name of the export list that the Windows build's check and
// stand-in host share.
TEST_F(ZarvoLibrary, EveryPlainNameOfTheExportListIsFound) {
  const char* const plainNames[] = {
#define ZVO_EXPORT(plain, decorated, signature) plain,
#include "hosts/zarvohost/ZarvoExportList.h"
#undef ZVO_EXPORT
  };
  int found = 0;
  for (const char* name : plainNames) {
    if (!*name) continue;
    EXPECT_NE(entry<void*>(name), nullptr) << name;
    ++found;
  }
  EXPECT_GT(found, 0);
}

TEST_F(ZarvoLibrary, SharesThePlatformStandInWithTheSimulator) {
  const size_t handlesBefore = standin::kernel::liveHandleCount();
  const int notificationsBefore = standin::winman::registeredDeviceNotifications();
  start();
  ASSERT_EQ(listed(1).size(), 1u);
  EXPECT_GT(standin::kernel::liveHandleCount(), handlesBefore);
  EXPECT_GT(standin::winman::registeredDeviceNotifications(), notificationsBefore);
  const auto trace = sim_.trace();
  EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const TraceEntry& e) {
    return e.kind == TraceEntry::Kind::Open && e.device == device_;
  })) << "the library opened the simulated device";

  zvotest::RecorderSetup second;
  second.behaviour = std::make_shared<RecorderCommandSet>(3);
  second.productId = kZvoUsbProductId3;
  const auto other = sim_.plug(second);
  EXPECT_EQ(listed(2).size(), 2u) << "the arrival reached the library's window";
  sim_.unplug(other);
  EXPECT_EQ(listed(1).size(), 1u) << "the removal reached the library's window";

  ASSERT_EQ(stop_(), -1);
  started_ = false;
  EXPECT_TRUE(zvotest::waitUntil([&] { return standin::kernel::liveHandleCount() == handlesBefore; }))
      << standin::kernel::liveHandleCount() << " handles live, " << handlesBefore << " before the start";
  EXPECT_EQ(standin::winman::registeredDeviceNotifications(), notificationsBefore);
}

TEST_F(ZarvoLibrary, RawExportsByTheirPlainNames) {
  auto systemControl = entry<MemoryFn>("_SystemControl");
  auto sramAccess = entry<MemoryFn>("_SRAMAccess");
  auto rtcAccess = entry<ClockFn>("_RTCAccess");
  auto thAccess = entry<SensorsFn>("_THAccess");
  auto pressureAccess = entry<PressureFn>("_AtmPressureAccess");
  ASSERT_TRUE(systemControl && sramAccess && rtcAccess && thAccess && pressureAccess);

  // Not started: the entries answer 0 at once and nothing reaches the
  // recorder.
  Bytes data(64, 0xEE);
  LONG count = 5;
  EXPECT_EQ(systemControl(0x06, 58, 0, data.data(), &count), 0);
  EXPECT_EQ(sramAccess(0x00, 100, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(recorder_->commands().empty());
  startAndSelect();

  // The identity: its length byte and 56 data bytes.
  const Bytes identity = [] {
    Bytes b(58);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x30 + 7 * i);
    return b;
  }();
  recorder_->setSystemRecord(0x06, identity);
  ASSERT_EQ(systemControl(0x06, 58, 0, data.data(), &count), -1);
  EXPECT_EQ(count, 58);
  EXPECT_TRUE(std::equal(identity.begin() + 2, identity.end(), data.begin()));
  EXPECT_EQ(data[56], 0xEE);

  // SRAM reads equal the recorder's memory, the remainder asked for in whole
  // packets.
  const struct {
    LONG n;
    std::vector<DWORD> asked;
  } reads[] = {{0, {}}, {100, {128}}, {65534, {67648}}, {65535, {67648, 64}}};
  for (const auto& [n, expected] : reads) {
    sim_.clearTrace();
    Bytes sram(static_cast<size_t>(n) + 1, 0xEE);
    ASSERT_EQ(sramAccess(0x00, n, 0x1234, sram.data(), &count), -1) << n;
    EXPECT_EQ(count, n);
    EXPECT_EQ(Bytes(sram.begin(), sram.end() - 1), recorder_->sram(0x1234, static_cast<size_t>(n))) << n;
    EXPECT_EQ(sram.back(), 0xEE) << n;
    EXPECT_EQ(inLengths(), expected) << n;
  }

  // The clock goes out in BCD and comes back as the values written.
  uint8_t clock[7] = {45, 7, 23, 5, 28, 2, 27};
  ASSERT_EQ(rtcAccess(0x11, clock), -1);
  EXPECT_EQ(recorder_->clockBcd(), (std::array<uint8_t, 7>{0x45, 0x07, 0x23, 0x05, 0x28, 0x02, 0x27}));
  uint8_t back[7] = {};
  ASSERT_EQ(rtcAccess(0x00, back), -1);
  EXPECT_TRUE(std::equal(std::begin(clock), std::end(clock), std::begin(back)));

  float temperature = 0, humidity = 0, pressure = -1;
  LONG valid = 0;
  recorder_->setTemperatureHumidityRaw(5734, 256);
  ASSERT_EQ(thAccess(&temperature, &humidity), -1);
  EXPECT_FLOAT_EQ(temperature, 22.4f);
  EXPECT_FLOAT_EQ(humidity, 1.0f);
  recorder_->setPressureRaw(10132, true);
  ASSERT_EQ(pressureAccess(&valid, &pressure), -1);
  EXPECT_EQ(valid, -1);
  EXPECT_FLOAT_EQ(pressure, 1013.2f);
  recorder_->setPressureRaw(9000, false);
  ASSERT_EQ(pressureAccess(&valid, &pressure), -1);
  EXPECT_EQ(valid, 0);
  EXPECT_FLOAT_EQ(pressure, 1013.2f);

  // A refused count sends nothing.
  recorder_->clearCommands();
  EXPECT_EQ(systemControl(0x06, 57, 0, data.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(recorder_->commands().empty());
}

// Flash pages, the recorder's buffer and a block through the plain names.
TEST_F(ZarvoLibrary, FlashThroughThePlainNames) {
  auto flashAccess = entry<MemoryFn>("_FlashMemoryAccess");
  ASSERT_NE(flashAccess, nullptr);
  startAndSelect();

  Bytes block(0x4200);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  LONG count = 0;
  ASSERT_EQ(flashAccess(0x33, 0x4200, 0, block.data(), &count), -1);
  EXPECT_EQ(count, 0x4200);
  EXPECT_EQ(recorder_->flashBuffer(), block);
  EXPECT_EQ(recorder_->commands().size(), 302u);
  ASSERT_EQ(flashAccess(0x44, 0, 5 << 13, nullptr, &count), -1);

  // 31 pages from page 1 of that block: asked for as 264 whole packets plus 2.
  sim_.clearTrace();
  Bytes pages(31 * 528 + 1, 0xEE);
  ASSERT_EQ(flashAccess(0x00, 31, (5 << 13) | (1 << 8), pages.data(), &count), -1);
  EXPECT_EQ(count, 31 * 528);
  EXPECT_TRUE(std::equal(block.begin() + 528, block.end(), pages.begin()));
  EXPECT_EQ(pages.back(), 0xEE);
  EXPECT_EQ(inLengths(), std::vector<DWORD>{16898});
}

}  // namespace

namespace {

// The service exports by their plain names answer as their members do.
TEST_F(ZarvoLibrary, ServiceExportsByTheirPlainNames) {
  auto popups = entry<int (*)(LONG)>("_PopupErrorControl");
  auto initiate = entry<int (*)()>("_InitiateComm");
  auto endSession = entry<int (*)(LONG)>("_EndSession");
  auto optional = entry<int (*)(LONG*)>("_OptionalHardware");
  auto clock = entry<int (*)(int, double*)>("_UnitClock");
  auto startStop = entry<int (*)(int, int)>("_StartStop");
  auto status = entry<int (*)(int*, char**, char**, char**, char**, double*, double*, LONG*)>("_StatusAndID");
  auto calibration = entry<int (*)(double*, LONG*)>("_CalibrationInformation");
  auto attachment = entry<int (*)(int, LONG*, LONG*, unsigned char*)>("_RetrieveUserAttachment");
  auto eccUpdate = entry<int (*)(LONG)>("_TestEccUpdateBlock");
  ASSERT_TRUE(popups && initiate && endSession && optional && clock && startStop && status && calibration &&
              attachment && eccUpdate);

  EXPECT_EQ(popups(1), 0) << "not started";
  EXPECT_EQ(endSession(3), 0) << "not started";
  startAndSelect();
  EXPECT_EQ(popups(0), -1);
  EXPECT_EQ(popups(2), 0);
  EXPECT_EQ(endSession(3), -1);
  EXPECT_EQ(endSession(4), 0);
  EXPECT_TRUE(recorder_->commands().empty());

  recorder_->setSystemRecord(0x09, {0, 0x81, 0x00, 50});
  EXPECT_EQ(initiate(), -1);
  LONG flags[8] = {};
  EXPECT_EQ(optional(flags), -1);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[6], 0);
  EXPECT_EQ(flags[7], 1);
  recorder_->setClockBcd({0x05, 0x04, 0x03, 0x03, 0x14, 0x07, 0x26});
  double date = 0;
  EXPECT_EQ(clock(0, &date), -1);
  EXPECT_NEAR(date, 46217.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0, 1e-9);
  EXPECT_EQ(startStop(1, 1), -1);
  EXPECT_TRUE(recorder_->recording());
  EXPECT_EQ(eccUpdate(0x2000), -1);
}

}  // namespace

namespace {

// The attachment, sizing and setup exports by their plain names.
TEST_F(ZarvoLibrary, AttachmentAndSetupExportsByTheirPlainNames) {
  auto userUpdates = entry<int (*)(int, LONG, LONG*)>("_AllocationForUserUpdates");
  auto change = entry<int (*)(LONG, unsigned char*, LONG*)>("_ChangeUserAttachment");
  auto partition = entry<int (*)(float, LONG, float*, float*, float*)>("_EventMemoryPartition");
  auto estimate = entry<int (*)(float, LONG, float*, float*, float*, LONG, LONG)>("_EstimateEventCounts");
  auto setup = entry<int (*)(float*, double, int, double, LONG, unsigned char*)>("_DataCollectionSetup");
  auto phone = entry<int (*)(int, char*, char**)>("_AssignCellPhoneNumber");
  ASSERT_TRUE(userUpdates && change && partition && estimate && setup && phone);
  LONG current = -1;
  EXPECT_EQ(userUpdates(1, 0x200000, &current), 0) << "not started";
  startAndSelect();
  EXPECT_EQ(userUpdates(1, 0x200000, &current), -1);
  EXPECT_EQ(current, 0x200000);
  EXPECT_EQ(userUpdates(1, 0x100000, &current), -1);
  EXPECT_EQ(change(1, nullptr, &current), 0);
  float values[192] = {}, signal = 0, timer = 0;
  EXPECT_EQ(estimate(50, 0, values, &signal, &timer, 9, 0), -1);
  EXPECT_EQ(timer, 5120);
  EXPECT_EQ(partition(50, 0, values, nullptr, &timer), 0);
  EXPECT_EQ(setup(nullptr, 0, 0, 0, 0, nullptr), 0);
  char number[] = "555-0199", field[19];
  char* fieldText = field;
  EXPECT_EQ(phone(1, number, &fieldText), -1);
  EXPECT_EQ(std::string(field, 19), "5550199            ");
  EXPECT_EQ(phone(1, nullptr, &fieldText), 0);
  EXPECT_EQ(phone(0, nullptr, nullptr), 0);
  char blank[] = "";
  EXPECT_EQ(phone(1, blank, &fieldText), -1);
  EXPECT_TRUE(recorder_->commands().empty());
}

}  // namespace

namespace {

// The downloads and the conversion by their plain names: before the start
// they answer 0 and touch nothing; started, with no file name, 0 as well.
TEST_F(ZarvoLibrary, DownloadExportsByTheirPlainNames) {
  auto memoryImage = entry<int (*)(char*, int, int*)>("_MemoryImage");
  auto eventData = entry<int (*)(char*, int, LONG*, int*)>("_EventData");
  auto convert = entry<int (*)(char*, char*, LONG*, LONG*, double, double, int, int*)>("_ConvertMemoryImage");
  auto anything = entry<void (*)(LONG, char*, char*)>("_AnythingButMain");
  ASSERT_TRUE(memoryImage && eventData && convert && anything);
  char name[] = "image.bin";
  LONG count = 0, other = 0;
  int cancelled = 0;
  EXPECT_EQ(memoryImage(name, 0, nullptr), 0) << "not started";
  EXPECT_EQ(eventData(name, 0, &count, &cancelled), 0) << "not started";
  EXPECT_EQ(convert(name, name, &count, &other, 0, 0, 0, &cancelled), 0) << "not started";
  anything(1, name, name);
  startAndSelect();
  EXPECT_EQ(memoryImage(nullptr, 0, nullptr), 0);
  EXPECT_EQ(eventData(nullptr, 0, &count, &cancelled), 0);
  EXPECT_EQ(convert(nullptr, name, &count, &other, 0, 0, 0, &cancelled), 0);
  anything(2, name, name);
  EXPECT_TRUE(recorder_->commands().empty());
}

}  // namespace
