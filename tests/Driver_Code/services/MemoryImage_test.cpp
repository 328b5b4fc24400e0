// The memory-image download: whole blocks in order, byte-equal to the
// recorder's flash, and what is left when it stops early.
#include "tests/Driver_Code/services/ServicesFixture.h"

#include "Driver_Code/link/ZvoGuard.h"
#include "tests/support/recorder/ScopedTimeouts.h"

#include <kernel_standin.h>

#include <atomic>
#include <thread>

namespace zvotest {
namespace {

// This is command code 7 in the high byte and function 0 in the low byte, the form in which the
// observer and countCommands compare a command.
constexpr int kFlashReadCode = 0x0700;
// The hook that counts here captures nothing, so its counter has to live outside the test; it is
// atomic because the hook and the waiting test may run on different threads.
std::atomic<int> g_startWaitsExpired{0};

class MemoryImageTest : public ServicesTest {
 protected:
  // The observer and the box handler may hold references to a test's locals or to the fixture, so
  // they are removed before the base class takes the rest down.
  void TearDown() override {
    recorder_->setCommandObserver(nullptr);
    standin::winman::setMessageBoxHandler(nullptr);
    ZvoSetFaultHook(nullptr);
    ServicesTest::TearDown();
  }

  // A recorder of `code`'s size whose every block differs from every other.
  void distinctFlash(uint8_t code) {
    FlashLayout layout;
    layout.deviceCode = code;
    build(layout);
    const uint32_t blocks = BlocksOfDeviceCode(code);
    // Holds the expected image: 16896 bytes a block, which is 32 pages of 528.
    flash_.assign(static_cast<size_t>(blocks) * kFlashBlockSize, 0);
    // A fixed seed makes each run produce the same bytes. It must not be zero, because the
    // shift-and-xor steps below would then yield only zeros.
    uint32_t x = 0x9E3779B9u;
    for (uint32_t b = 0; b < blocks; ++b)
      for (uint32_t p = 0; p < kFlashPagesPerBlock; ++p) {
        FlashBytes page(kFlashPageSize);
        for (auto& v : page) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          v = static_cast<uint8_t>(x);
        }
        // The block number (low byte, high byte) and the page number overwrite the first three
        // bytes, so no two pages can be equal whatever the generator gave. A block out of place or
        // copied twice therefore shows.
        page[0] = static_cast<uint8_t>(b), page[1] = static_cast<uint8_t>(b >> 8), page[2] = static_cast<uint8_t>(p);
        recorder_->setFlashPage(b, p, page);
        // Block 1, page 2 is page 34 of the flash and lands at byte 34 * 528 = 17952.
        std::copy(page.begin(), page.end(), flash_.begin() + (static_cast<size_t>(b) * 32 + p) * kFlashPageSize);
      }
    forget();
  }

  std::string imagePath() const { return folder_.path() + "\\image.bin"; }
  std::string image() const { return readFile(folder_.path() + "/image.bin"); }
  // The path is taken by value because the export wants a writable char pointer. The answer is -1
  // for a finished download and 0 for a failed or cancelled one.
  int download(std::string path) { return zvo_._MemoryImage(path.data(), 0, nullptr); }

  // The file holds the flash's first whole blocks.
  void expectWholeBlocksOfFlash(const std::string& got) {
    ASSERT_EQ(got.size() % kFlashBlockSize, 0u);
    // This bound must hold before the comparison, which walks as far as `got` reaches and would
    // otherwise run past flash_. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_LE(got.size(), flash_.size());
    // Plain char may be signed: a byte 0xEE would compare as -18 against 238 without the cast.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), flash_.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  }

  // Runs `act` once on the thread of the recorder after its n-th flash read.
  void afterFlashReads(int n, std::function<void()> act) {
    // The observer outlives this call and may be copied, so the count is shared on the heap. The
    // equality test lets `act` run only when the count reaches n, not on later reads.
    auto count = std::make_shared<std::atomic<int>>(0);
    recorder_->setCommandObserver([count, n, act](const CommandRecord& c) {
      if ((c.code << 8 | c.function) == kFlashReadCode && ++*count == n) act();
    });
  }

  int flashReads() const { return countCommands(kFlashReadCode); }

  FlashBytes flash_;
};

TEST_F(MemoryImageTest, WholeFlashOfEachSizeIsCopiedUnchanged) {
  // The sizes are 256 and 1024 blocks of 16896 bytes.
  for (const auto& [code, bytes] : {std::pair<uint8_t, size_t>{0x27, 4325376}, {0x73, 17301504}}) {
    SCOPED_TRACE(code);
    distinctFlash(code);
    ASSERT_EQ(download(imagePath()), -1);
    const std::string got = image();
    ASSERT_EQ(got.size(), bytes);
    expectWholeBlocksOfFlash(got);
    // One read a block, in block order, each of 32 pages.
    const auto commands = recorder_->commands();
    std::vector<uint32_t> addresses;
    for (const auto& c : commands)
      if ((c.code << 8 | c.function) == kFlashReadCode) {
        EXPECT_EQ(c.count, 32);
        addresses.push_back(c.address);
      }
    ASSERT_EQ(addresses.size(), bytes / kFlashBlockSize);
    // The block number starts at bit 13 of an address, so block 3 is read at 0x6000.
    for (size_t i = 0; i < addresses.size(); ++i) ASSERT_EQ(addresses[i], i << 13);
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(MemoryImageTest, CancelConfirmedLeavesTheFirstWholeBlocks) {
  distinctFlash(0x27);
  standin::winman::setMessageBoxHandler([](const standin::winman::MessageBoxCall& box) {
    EXPECT_EQ(box.caption, "Cancel Data Download?");
    return IDYES;
  });
  // Posting returns without waiting for the dialog, so the thread that carries the flash read is
  // not held up by the question the cancel brings up.
  afterFlashReads(20, [] {
    HWND dialog = FindWindowA("#32770", "Downloading Memory Image ...");
    EXPECT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(download(imagePath()), 0);
  const std::string got = image();
  // The cancel is posted during the 20th read, so 19 blocks are certain to be in the file. How
  // many more follow depends on thread timing, hence a range and not an exact size.
  EXPECT_GE(got.size(), 19u * kFlashBlockSize);
  EXPECT_LT(got.size(), 256u * kFlashBlockSize);
  expectWholeBlocksOfFlash(got);
  // With 20 reads the file would hold 19 blocks: the read under way at the cancel is finished but
  // its block is dropped.
  EXPECT_EQ(static_cast<size_t>(flashReads()), got.size() / kFlashBlockSize + 1) << "the block received last is not kept";
  EXPECT_EQ(FindWindowA("#32770", "Downloading Memory Image ..."), nullptr);
}

// The cancel question stays open while both workers' start waits expire
// again and again; then No: the download goes on and reads no block twice.
TEST_F(MemoryImageTest, AQuestionHeldOpenThenNoCompletesWithEveryBlockOnce) {
  distinctFlash(0x27);
  // A hand-off wait of zero expires at once, so hundreds of expiries gather quickly while the box
  // is open.
  ScopedTimeouts shortWaits(With(&ZvoTimeouts::workerHandoffMs, 0));
  g_startWaitsExpired = 0;
  ZvoSetFaultHook([](const char* step) {
    if (std::string(step) == "ZvoMemoryImageStartWaitExpired") ++g_startWaitsExpired;
  });
  int asked = 0;
  standin::winman::setMessageBoxHandler([&](const standin::winman::MessageBoxCall&) {
    ++asked;
    const int readsBefore = flashReads();
    // Expiries from before the question must not count; the 200 have to come while it is open.
    g_startWaitsExpired = 0;
    EXPECT_TRUE(waitUntil([] { return g_startWaitsExpired > 200; }));
    EXPECT_EQ(flashReads(), readsBefore) << "nothing is read while the question is open";
    return IDNO;
  });
  // The cancel arrives well inside the 256 blocks, so there is still work left for the No to
  // resume.
  afterFlashReads(30, [] { PostMessageA(FindWindowA("#32770", "Downloading Memory Image ..."), WM_COMMAND, IDCANCEL, 0); });
  ASSERT_EQ(download(imagePath()), -1);
  EXPECT_EQ(asked, 1);
  const std::string got = image();
  ASSERT_EQ(got.size(), flash_.size());
  expectWholeBlocksOfFlash(got);
  // The file comparison alone would miss a block that was read twice and written once; the count
  // of 256 rules that out.
  EXPECT_EQ(flashReads(), 256);
}

TEST_F(MemoryImageTest, UnplugMidDownloadEndsBothThreadsWithWholeBlocks) {
  distinctFlash(0x27);
  // Taken after the recorder is built and before the download, so that a difference afterwards can
  // only come from the download.
  const size_t handles = standin::kernel::liveHandleCount();
  afterFlashReads(40, [this] { sim_.unplug(device_, false); });
  EXPECT_EQ(download(imagePath()), 0);
  EXPECT_EQ(standin::kernel::liveHandleCount(), handles) << "threads and events closed";
  const std::string got = image();
  // The unplug happens during the 40th read, so at most 40 blocks can have arrived.
  EXPECT_LE(got.size(), 40u * kFlashBlockSize) << "no block read after the unplug";
  expectWholeBlocksOfFlash(got);
}

TEST_F(MemoryImageTest, FailuresAnswerZero) {
  distinctFlash(0x27);
  // A device that refuses every write.
  EXPECT_EQ(download("/dev/full"), 0);
  EXPECT_FALSE(messages().empty());
  // The folder does not exist, so the file cannot be created.
  EXPECT_EQ(download(folder_.path() + "\\no such folder\\image.bin"), 0);
  EXPECT_EQ(zvo_._MemoryImage(nullptr, 0, nullptr), 0);

  // An unknown device code: no file at all.
  FlashLayout layout;
  layout.deviceCode = 0x55;
  build(layout);
  EXPECT_EQ(download(imagePath()), 0);
  // Nothing earlier in this test wrote to this path, so a file found here would come from the
  // refused download.
  EXPECT_FALSE(fileExists(folder_.path() + "/image.bin"));
  EXPECT_EQ(countCommands(kFlashReadCode), 0);
}

}  // namespace
}  // namespace zvotest
