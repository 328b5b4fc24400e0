// The analog board's gain ratios through the simulated SRAM.
#include "Driver_Code/services/ZvoGainTable.h"
#include "tests/Driver_Code/services/ServicesFixture.h"

#include <cmath>

namespace {

using namespace zvotest;
using Services = ServicesTest;

// Needs at least four bytes. The top byte is widened to uint32_t first, since a promoted int
// shifted by 24 could run into the sign bit. Bytes 40 42 0F 00 give 0x000F4240, which is 1000000.
uint32_t Le32(const std::vector<uint8_t>& b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24; }

TEST_F(Services, GainRatiosRoundTripAtTheirPlaceInSram) {
  struct Entry {
    LONG channel, range;
    double ratio;
  };
  // Ratios are stored in millionths, so 0.000001 is raw 1 and 4294.967295 is raw 4294967295, the
  // largest 32-bit value.
  const Entry entries[] = {{0, 0, 1.0}, {0, 3, 2.5}, {4, 1, 0.000001}, {8, 3, 4294.967295}, {5, 2, 1.23456}};
  for (const Entry& e : entries) {
    LONG channel = e.channel, range = e.range;
    double ratio = -1;
    int raw = 0;
    ASSERT_EQ(zvo_._AnalogBoardGainRatios(1, &channel, e.ratio, &range, &ratio, &raw), -1)
        << ::testing::PrintToString(messages());
    EXPECT_EQ(ratio, e.ratio);
    // Four ranges of four bytes per channel: channel 4, range 1 lies at 4 * (16 + 1) = 68 bytes
    // into the table.
    const uint32_t address = kGainTableAddress + 4 * (4 * e.channel + e.range);
    // raw is a signed int, so the largest ratio comes back as -1 and has to be compared as
    // unsigned.
    EXPECT_EQ(Le32(recorder_->sram(address, 4)), static_cast<uint32_t>(raw));
  }
  // Read back, each at its own entry.
  for (const Entry& e : entries) {
    LONG channel = e.channel, range = e.range;
    double ratio = -1;
    // The 99.0 must be ignored when reading.
    ASSERT_EQ(zvo_._AnalogBoardGainRatios(0, &channel, 99.0, &range, &ratio, nullptr), -1);
    EXPECT_EQ(ratio, e.ratio) << e.channel << "," << e.range;
  }
  // The recorder's own table is read as it stands.
  recorder_->setSram(kGainTableAddress + 4 * 7, {0x40, 0x42, 0x0F, 0x00});  // channel 1, range 3: 1000000
  LONG channel = 1, range = 3;
  double ratio = 0;
  ASSERT_EQ(zvo_._AnalogBoardGainRatios(0, &channel, 0, &range, &ratio, nullptr), -1);
  EXPECT_EQ(ratio, 1.0);
}

TEST_F(Services, GainRatioRefusals) {
  struct Case {
    int set;
    LONG channel, range;
    double ratio;
  };
  // Channels end at 8 and ranges at 3. A ratio to be set must be positive, and 4294.9673 would
  // need raw 4294967300, just past 32 bits.
  const Case cases[] = {{0, 9, 0, 1}, {0, -1, 0, 1}, {0, 0, 4, 1}, {0, 0, -1, 1},
                        {1, 0, 0, 0}, {1, 0, 0, -2}, {1, 0, 0, 4294.9673}, {1, 0, 0, std::nan("")}};
  const std::vector<uint8_t> before = recorder_->sram(kGainTableAddress, kGainTableBytes);
  for (const Case& c : cases) {
    LONG channel = c.channel, range = c.range;
    // A value no entry yields, so a refused call that writes its output shows up.
    double ratio = -7;
    EXPECT_EQ(zvo_._AnalogBoardGainRatios(c.set, &channel, c.ratio, &range, &ratio, nullptr), 0)
        << c.channel << "," << c.range << " " << c.ratio;
    EXPECT_EQ(ratio, -7);
  }
  EXPECT_EQ(recorder_->sram(kGainTableAddress, kGainTableBytes), before);
  EXPECT_EQ(commandCodes().size(), 0u);
  LONG one = 0;
  double ratio = 0;
  EXPECT_EQ(zvo_._AnalogBoardGainRatios(0, nullptr, 1, &one, &ratio, nullptr), 0);
  EXPECT_EQ(zvo_._AnalogBoardGainRatios(0, &one, 1, nullptr, &ratio, nullptr), 0);
  EXPECT_EQ(zvo_._AnalogBoardGainRatios(0, &one, 1, &one, nullptr, nullptr), 0);
}

}  // namespace
