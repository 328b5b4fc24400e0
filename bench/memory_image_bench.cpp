// The memory-image download from a simulated recorder whose every block
// differs (8192 blocks, device code 0x79, and 1024 blocks): megabytes per
// second of _MemoryImage into a temporary folder, against the floor of the
// same 32-page reads through the bus layer without a file; and the growth of
// the peak resident size during the call (peak reset through
// /proc/self/clear_refs, VmHWM after minus VmRSS before, the flash filled
// first). The file is checked against the flash after the timing.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoServicePauses.h"
#include "tests/support/recorder/FlashBuilder.h"
#include "tests/support/recorder/RecorderCommandSet.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zvotest;

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  return -1;
}

void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// One started driver with one recorder of `code`'s size, every block
// distinct, traces and command logs off.
class Rig {
 public:
  explicit Rig(uint8_t code) : recorder_(std::make_shared<RecorderCommandSet>(2)) {
    ZvoSetServicePauses({0, 0, 0, 0});
    RecorderSetup setup;
    setup.behaviour = recorder_;
    sim_.plug(setup);
    std::string path = folder_.path();
    ok_ = theApp._StartDLL(path.data()) == -1;
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    ok_ = ok_ && waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }) &&
          g_pZvoCollection->SelectZvo(ids[0], &count, ids);
    FlashLayout layout;
    layout.deviceCode = code;
    FlashBuilder(layout).build(*recorder_);
    blocks_ = BlocksOfDeviceCode(code);
    uint32_t x = 0x2545F491u;
    std::vector<uint8_t> page(kFlashPageSize);
    for (uint32_t b = 0; b < blocks_; ++b)
      for (uint32_t p = 0; p < kFlashPagesPerBlock; ++p) {
        for (auto& v : page) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          v = static_cast<uint8_t>(x);
        }
        page[0] = static_cast<uint8_t>(b), page[1] = static_cast<uint8_t>(b >> 8), page[2] = static_cast<uint8_t>(p);
        recorder_->setFlashPage(b, p, page);
      }
    g_bErrorPopupsOn = 0;
    sim_.setTracing(false);
    recorder_->setCommandLog(false);
    recorder_->clearCommands();
    sim_.clearTrace();
  }
  ~Rig() {
    theApp._StopDLL();
    ZvoSetServicePauses(ZvoServicePauses{});
  }

  bool ok() const { return ok_; }
  uint32_t blocks() const { return blocks_; }
  std::string imagePath() const { return folder_.path() + "\\image.bin"; }
  std::string nativeImage() const { return folder_.path() + "/image.bin"; }

  bool imageMatchesFlash() const {
    std::ifstream in(nativeImage(), std::ios::binary);
    std::vector<char> page(kFlashPageSize);
    for (uint32_t b = 0; b < blocks_; ++b)
      for (uint32_t p = 0; p < kFlashPagesPerBlock; ++p) {
        if (!in.read(page.data(), kFlashPageSize)) return false;
        const std::vector<uint8_t> want = recorder_->flashPage(b, p);
        if (std::memcmp(page.data(), want.data(), kFlashPageSize) != 0) return false;
      }
    return in.peek() == EOF;
  }

 private:
  TempFolder folder_;
  SimulatedKernelDriver sim_;
  std::shared_ptr<RecorderCommandSet> recorder_;
  uint32_t blocks_ = 0;
  bool ok_ = false;
};

// One rig at a time: the simulator installs itself process-wide. It ends
// before main returns, while the platform stand-ins still exist.
std::unique_ptr<Rig> current;

Rig& rig(uint8_t code) {
  static uint8_t currentCode = 0;
  if (!current || currentCode != code) {
    current.reset();
    current = std::make_unique<Rig>(code);
    currentCode = code;
  }
  return *current;
}

void BM_MemoryImage(benchmark::State& state) {
  Rig& r = rig(static_cast<uint8_t>(state.range(0)));
  if (!r.ok()) {
    state.SkipWithError("the driver did not start");
    return;
  }
  CApi_ZvoHighLevel zvo;
  long growthKiB = 0, lastKiB = 0;
  for (auto _ : state) {
    std::remove(r.nativeImage().c_str());
    const long before = statusKiB("VmRSS:");
    resetPeak();
    std::string path = r.imagePath();
    if (zvo._MemoryImage(path.data(), 0, nullptr) != -1) {
      state.SkipWithError("the download failed");
      return;
    }
    lastKiB = statusKiB("VmHWM:") - before;
    growthKiB = std::max(growthKiB, lastKiB);
  }
  const double bytes = static_cast<double>(r.blocks()) * kFlashBlockSize;
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  // The largest growth (the process's first download included) and that of
  // the last call.
  state.counters["peak growth KiB"] = static_cast<double>(growthKiB);
  state.counters["last call KiB"] = static_cast<double>(lastKiB);
  if (!r.imageMatchesFlash()) state.SkipWithError("the image differs from the flash");
}

void BM_ReadFloor(benchmark::State& state) {
  Rig& r = rig(static_cast<uint8_t>(state.range(0)));
  if (!r.ok()) {
    state.SkipWithError("the driver did not start");
    return;
  }
  std::vector<BYTE> block(kFlashBlockSize);
  for (auto _ : state) {
    for (uint32_t b = 0; b < r.blocks(); ++b) {
      LONG returned = 0;
      if (!g_pZvoBusControl->FlashMemoryAccess(0x00, 32, static_cast<LONG>(b << 13), block.data(), &returned)) {
        state.SkipWithError("a read failed");
        return;
      }
    }
  }
  const double bytes = static_cast<double>(r.blocks()) * kFlashBlockSize;
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Both cases of one size run before the flash is laid out for the next.
BENCHMARK(BM_ReadFloor)->Arg(0x79)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MemoryImage)->Arg(0x79)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadFloor)->Arg(0x73)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MemoryImage)->Arg(0x73)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  current.reset();
  benchmark::Shutdown();
  return 0;
}
