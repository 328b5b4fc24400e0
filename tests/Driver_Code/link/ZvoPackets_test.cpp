// The walk over the data packets of one received buffer: never a byte past
// what arrived, whatever the packets announce.
#include "Driver_Code/link/ZvoPackets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Step = ZvoPacketWalker::Step;

TEST(ZvoPacketWalker, StepsStayWithinTheBytesReceived) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;  // all received
    std::vector<Step> steps;  // the walk, up to and including its last step
    std::vector<size_t> lengths;  // of the data steps
  };
  const Case cases[] = {
      {"nothing received", {}, {Step::End}, {}},
      {"two whole packets", {7, 2, 0xA, 0xB, 7, 1, 0xC}, {Step::Data, Step::Data, Step::End}, {2, 1}},
      {"an empty packet", {7, 0}, {Step::Data, Step::End}, {0}},
      {"a length one byte past the end", {7, 3, 0xA, 0xB}, {Step::Truncated}, {}},
      {"a length two bytes past the end", {7, 1, 0xA, 7, 3, 0xB}, {Step::Data, Step::Truncated}, {1}},
      {"a length byte missing", {7, 1, 0xA, 7}, {Step::Data, Step::Truncated}, {1}},
      {"a wrong code echo", {7, 1, 0xA, 8, 1, 0xB}, {Step::Data, Step::BadCode}, {1}},
  };
  for (const Case& c : cases) {
    ZvoPacketWalker walker(c.bytes.data(), c.bytes.size(), 7);
    std::vector<size_t> lengths;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const BYTE* data = nullptr;
      size_t length = 0;
      const Step step = walker.Next(&data, &length);
      ASSERT_EQ(step, c.steps[i]) << c.what << ", step " << i;
      if (step == Step::Data) {
        lengths.push_back(length);
        ASSERT_LE(static_cast<size_t>(data - c.bytes.data()) + length, c.bytes.size()) << c.what;
      }
    }
    EXPECT_EQ(lengths, c.lengths) << c.what;
  }
}

}  // namespace
