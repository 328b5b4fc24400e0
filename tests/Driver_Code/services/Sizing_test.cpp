// Event-memory sizing, from one table of setups, by estimate and against
// builder-made recorders.
#include "tests/Driver_Code/services/RecorderFreeGTest.h"
#include "tests/Driver_Code/services/ServicesFixture.h"

namespace {

using namespace zvotest;

// Puts the user-data allocation back after each test, since the partition test below sets it to 0
// for the whole process.
class Sizing : public ServicesTest {
 protected:
  void TearDown() override {
    g_lUserUpdateAllocation = 0x100000;
    ServicesTest::TearDown();
  }
};

// The estimates of the table the Windows build is held to as well, made by
// the member itself: they need no command.
TEST_F(Sizing, EstimatesFromOneTable) {
  recorderfree::Results r = GTestResults();
  recorderfree::checkEstimates(MemberExports(zvo_), r);
  EXPECT_TRUE(recorder_->commands().empty());
}

TEST_F(Sizing, PartitionsTheRecordersFlash) {
  // Leaves the passed user bytes as the only claim on the flash, so the block counts in the table
  // can be worked out by hand.
  g_lUserUpdateAllocation = 0;
  struct Flash {
    const char* name;
    uint8_t code;
    uint16_t unitType;
    std::vector<uint32_t> bad;
    LONG userBytes;
    bool ok;
    // Events get 32 places a block, and the first 24 blocks are not theirs: 1024 - 24 - 1 bad =
    // 999. In the second case 11900 of the user bytes fit behind the setup record and the
    // remaining 15873 take two blocks, so 256 - 24 - 2 = 230.
    LONG signal, timer;
    std::vector<std::string> messages;
  } cases[] = {
      {"1024 blocks, one bad", 0x73, 2, {100}, 0, true, 999 * 32, 0, {}},
      {"256 blocks, user data", 0x27, 4, {}, 11901 + 15872, true, 230 * 32, 0, {}},
      {"unit type 9 reads no pointers", 0x73, 9, {}, 0, true, 100, 5120, {}},
      {"unknown device code",
       0x11,
       2,
       {},
       0,
       false,
       0,
       0,
       {"Unknown DeviceCode: 0x11.",
        "Flash Memory Error:\n     Number of good blocks exceeds the number of actual blocks in the flash.\n     "
        "lNumAvailableBlocks = 0\n     lGoodBlocks = 0X400\n     lBadBlockPointer = 0"}},
      {"unit type 7",
       0x73,
       7,
       {},
       0,
       false,
       0,
       0,
       {"Invalid unit type: 7.\n Only unit types for TQ271, TQ24 and TW271 are valid."}},
  };
  for (const Flash& c : cases) {
    SCOPED_TRACE(c.name);
    FlashLayout l;
    l.deviceCode = c.code;
    l.unitType = c.unitType;
    l.badBlocks = c.bad;
    build(l);
    std::vector<float> v = recorderfree::workedSetup();
    // A mark that no result equals: a failed call must leave both values and both outputs
    // untouched.
    v[5] = v[12] = -7;
    float signal = -7, timer = -7;
    EXPECT_EQ(zvo_._EventMemoryPartition(100, c.userBytes, v.data(), &signal, &timer), c.ok ? -1 : 0);
    EXPECT_EQ(signal, c.ok ? static_cast<float>(c.signal) : -7.0f);
    EXPECT_EQ(timer, c.ok ? static_cast<float>(c.timer) : -7.0f);
    EXPECT_EQ(v[5], signal);
    EXPECT_EQ(v[12], timer);
    EXPECT_EQ(messages(), c.messages);
    // Type 9 has fixed maxima and type 7 is turned down, so neither sends this command; the other
    // cases send it once, even the one with the unknown device code.
    EXPECT_EQ(countCommands(0x0107), c.unitType == 9 || c.unitType == 7 ? 0 : 1);
  }
  // The good-block count may equal the flash's blocks, not exceed them.
  for (const DWORD good : {256u, 257u}) {
    build(FlashLayout{});
    FlashBytes page = recorder_->flashPage(0, 0);
    // Overwrites the good-block count in the status table's page. The ECC is renewed before the
    // page goes back, so the count is tested on an intact page.
    PutLe32(page, 16, good);
    StorePageEcc(page.data());
    recorder_->setFlashPage(0, 0, page);
    std::vector<float> v = recorderfree::workedSetup();
    float signal = 0, timer = 0;
    EXPECT_EQ(zvo_._EventMemoryPartition(100, 0, v.data(), &signal, &timer), good == 256 ? -1 : 0);
    if (good == 256) {
      // 256 - 24 = 232 blocks.
      EXPECT_EQ(signal, 232 * 32);
      EXPECT_TRUE(messages().empty());
    } else {
      EXPECT_EQ(messages(), std::vector<std::string>{"Flash Memory Error:\n     Number of good blocks exceeds the number "
                                                     "of actual blocks in the flash.\n     lNumAvailableBlocks = "
                                                     "0X100\n     lGoodBlocks = 0X101\n     lBadBlockPointer = 0"});
    }
  }
  // A damaged status-table page is used as read.
  build(FlashLayout{});
  FlashBuilder::Spoil(*recorder_, 0, 5);
  std::vector<float> v = recorderfree::workedSetup();
  float signal = 0, timer = 0;
  EXPECT_EQ(zvo_._EventMemoryPartition(100, 0, v.data(), &signal, &timer), -1);
  // The same result as from the intact flash, without an error.
  EXPECT_EQ(signal, 232 * 32);
  // A missing output pointer is answered with 0.
  EXPECT_EQ(zvo_._EventMemoryPartition(100, 0, v.data(), nullptr, &timer), 0);
}

}  // namespace
