// The simulated recorder's command set on its own: packets in, packets out.
#include "tests/support/recorder/RecorderCommandSet.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <utility>

namespace {

using zvotest::RecorderCommandSet;
using Bytes = std::vector<uint8_t>;

// Builds one 64-byte command: code, function, then count and address with the low byte first, and
// the payload from byte 8 on. The address (1u << 13) | (31u << 8) is 0x3F00 and lands in bytes 4
// to 7 as 00 3F 00 00. The payload may hold at most 56 bytes, because the copy does not check the
// room left.
Bytes command(uint8_t code, uint8_t function, uint16_t count, uint32_t address, const Bytes& payload = {}) {
  Bytes p(64, 0);
  p[0] = code;
  p[1] = function;
  p[2] = static_cast<uint8_t>(count);
  p[3] = static_cast<uint8_t>(count >> 8);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(address >> (8 * i));
  std::copy(payload.begin(), payload.end(), p.begin() + 8);
  return p;
}

// The IN side of the device: one byte queue per endpoint.
class Endpoints : public zvotest::RecorderEndpoints {
 public:
  using zvotest::RecorderEndpoints::queueIn;
  // Appends without marking where a packet ends, so several packets on one endpoint read as one
  // run of bytes. The tests part them again by the length byte each packet carries.
  void queueIn(uint8_t endpoint, const uint8_t* data, size_t size) override {
    auto& q = queues_[endpoint];
    q.insert(q.end(), data, data + size);
  }
  void clearIn(uint8_t endpoint) override { queues_[endpoint].clear(); }
  // Looks up with find, as operator[] would add an entry and cannot be used in a const method. An
  // endpoint never used counts as empty.
  size_t queuedIn(uint8_t endpoint) const override {
    auto it = queues_.find(endpoint);
    return it == queues_.end() ? 0 : it->second.size();
  }
  // Takes everything queued on the endpoint.
  Bytes take(uint8_t endpoint) { return std::exchange(queues_[endpoint], {}); }

 private:
  std::map<uint8_t, Bytes> queues_;
};

// Shared by all tests here, while each test makes its own command set. An answer nobody takes
// stays queued until a later command discards it.
Endpoints io;

// Endpoint 2 is the pipe on which the command set listens for commands.
void send(RecorderCommandSet& r, const Bytes& packet) { r.onBulkOut(2, packet.data(), packet.size(), io); }

// Unpacks [code][length][data] packets, checking every code.
Bytes unpack(const Bytes& raw, uint8_t code) {
  Bytes out;
  // Each round steps over one whole packet: a length byte of 62 moves the position by 64. The
  // input must therefore end on a packet boundary. A wrong code is reported but the walk goes on,
  // since gtest's ASSERT macros cannot be used in a function that returns a value.
  for (size_t at = 0; at < raw.size();) {
    EXPECT_EQ(raw[at], code) << "at " << at;
    const size_t n = raw[at + 1];
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at + 2),
               raw.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
    at += 2 + n;
  }
  return out;
}

TEST(RecorderCommandSet, EndpointsFollowTheProductId) {
  // Bit 7 marks an IN endpoint. The data endpoint is not derived from the reply endpoint by a
  // fixed step: product 2 has 0x82 and 0x84, product 3 has 0x83 and 0x81.
  EXPECT_EQ(RecorderCommandSet(2).replyEndpoint(), 0x82);
  EXPECT_EQ(RecorderCommandSet(2).dataEndpoint(), 0x84);
  EXPECT_EQ(RecorderCommandSet(3).replyEndpoint(), 0x83);
  EXPECT_EQ(RecorderCommandSet(3).dataEndpoint(), 0x81);
}

TEST(RecorderCommandSet, PageReadRunsIntoTheNextBlockInFramedPackets) {
  RecorderCommandSet r;
  Bytes last(528), first(528);
  // The byte values wrap after 255. Starting the two pages at 1 and 100 makes them differ at every
  // offset, so a swapped or repeated page cannot pass.
  std::iota(last.begin(), last.end(), uint8_t{1});
  std::iota(first.begin(), first.end(), uint8_t{100});
  r.setFlashPage(1, 31, last);
  r.setFlashPage(2, 0, first);
  // The count is in pages. The address holds the block from bit 13 up and the page from bit 8, so
  // this starts at page 31, the last of block 1, and must go on with page 0 of block 2.
  send(r, command(7, 0x00, 2, (1u << 13) | (31u << 8)));

  const Bytes raw = io.take(0x84);
  // 1056 data bytes: 17 packets of 62 and one of 2.
  ASSERT_EQ(raw.size(), 17 * 64 + 4u);
  Bytes expected = last;
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(unpack(raw, 7), expected);
}

TEST(RecorderCommandSet, ANewCommandDiscardsUnreadAnswers) {
  RecorderCommandSet r;
  send(r, command(4, 0x00, 100, 0x40));  // 62 + 38 bytes: a full and a short packet
  EXPECT_EQ(io.queuedIn(0x84), 64u + 40u);
  // A reset command queues no answer of its own, so an empty data endpoint afterwards shows that
  // the old answer was dropped.
  send(r, command(6, 0xF0, 0, 0));
  EXPECT_EQ(io.queuedIn(0x84), 0u);
  EXPECT_TRUE(r.heldInReset());
  // Writes to other pipes are no commands.
  const Bytes status = command(1, 0x09, 4, 0);
  // The same packet sent on endpoint 2 would be answered on 0x82, so the silence comes from the
  // pipe number alone.
  r.onBulkOut(4, status.data(), status.size(), io);
  EXPECT_EQ(io.queuedIn(0x82), 0u);
}

TEST(RecorderCommandSet, BufferWriteCopyLoadFillAndScan) {
  RecorderCommandSet r;
  // 56 bytes is the most one command carries: 64 less the 8 of the header.
  Bytes data(56);
  std::iota(data.begin(), data.end(), uint8_t{7});
  // Two packets in one write: 56 bytes at offset 0, then 10 at offset 56.
  Bytes two = command(7, 0x33, 56, 0, data);
  const Bytes tail = command(7, 0x33, 10, 56, Bytes(data.begin(), data.begin() + 10));
  two.insert(two.end(), tail.begin(), tail.end());
  r.onBulkOut(2, two.data(), two.size(), io);
  send(r, command(7, 0x44, 0, 5u << 13));  // buffer into block 5

  Bytes page = r.flashPage(5, 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), page.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 10, page.begin() + 56));
  // 56 + 10 bytes were written, so offset 66 is the first one untouched and still reads as erased.
  EXPECT_EQ(page[66], 0xFF);

  // Zeroes the buffer, one block of 32 pages of 528 bytes (0x4200). Only then does the 7 found
  // after the load below prove that the data came from flash and not from the earlier write.
  send(r, command(7, 0x66, 1, 0));
  EXPECT_EQ(r.flashBuffer(), Bytes(0x4200, 0x00));
  send(r, command(7, 0x22, 0, 5u << 13));
  EXPECT_EQ(r.flashBuffer()[0], 7);

  send(r, command(7, 0x55, 0, 0));
  const Bytes raw = io.take(0x84);
  ASSERT_GE(raw.size(), 64u);
  // Only the first packet has four extra bytes before its data, the block count in the lower two.
  // Its length of 62 includes them, which leaves 58 scan bytes from offset 6. The other packets
  // are plain and go through unpack.
  const Bytes firstPacket(raw.begin(), raw.begin() + 64);
  EXPECT_EQ(firstPacket[0], 7);
  EXPECT_EQ(firstPacket[1], 62);
  EXPECT_EQ(firstPacket[2] | (firstPacket[3] << 8), 8192);  // one byte per block
  Bytes scan(firstPacket.begin() + 6, firstPacket.end());
  const Bytes rest = unpack(Bytes(raw.begin() + 64, raw.end()), 7);
  scan.insert(scan.end(), rest.begin(), rest.end());
  ASSERT_EQ(scan.size(), 8192u);
  EXPECT_EQ(scan[5], 1);
  // Scan bytes cannot be negative, so a sum of 1 together with scan[5] == 1 means that every other
  // block reads 0.
  EXPECT_EQ(std::accumulate(scan.begin(), scan.end(), 0), 1);
}

TEST(RecorderCommandSet, ShortRepliesOfEachCommand) {
  RecorderCommandSet r;
  struct Case {
    const char* what;
    Bytes packet;
    Bytes reply;
  };
  r.setSystemRecord(0x09, {0xA0, 0x05, 0x11, 0x22});
  r.setBootMemory(0x1000, Bytes(32, 0x3C));
  r.setClockBcd({0x59, 0x30, 0x12, 0x03, 0x31, 0x12, 0x26});
  // The device is added under its even address. The read below uses 0x91, the same address with
  // the read bit set, and starts at register 2, so it skips the two zeros. 0x93 belongs to no
  // added device and gets a reply of length 0.
  r.addI2cDevice(0x90, {0, 0, 0xAB, 0xCD});
  // Raw values travel low byte first in two's complement: 5734 is 0x1666, sent as 66 16, and -100
  // is 0xFF9C, sent as 9C FF.
  r.setTemperatureHumidityRaw(5734, -100);
  r.setPressureRaw(10132, true);

  Bytes boot{5, 32};
  boot.insert(boot.end(), 32, 0x3C);
  const Case cases[] = {
      {"status", command(1, 0x09, 4, 0), {1, 4, 0xA0, 0x05, 0x11, 0x22}},
      {"identity", command(1, 0x06, 58, 0), [] {
         // No record 0x06 was set on this recorder, so the identity comes back as 58 zeros.
         Bytes b{1, 58};
         b.insert(b.end(), 58, 0);
         return b;
       }()},
      {"boot read", command(5, 0x00, 32, 0x1000), boot},
      {"clock read", command(3, 0x00, 7, 0), {3, 7, 0x59, 0x30, 0x12, 0x03, 0x31, 0x12, 0x26}},
      {"i2c read", command(2, 0x91, 2, 0x0002), {2, 2, 0xAB, 0xCD}},
      {"i2c absent", command(2, 0x93, 2, 0), {2, 0}},
      {"temperature", command(8, 0, 4, 0), {8, 4, 0x66, 0x16, 0x9C, 0xFF}},
      {"pressure", command(8, 1, 4, 0), {8, 4, 0x94, 0x27, 0x01, 0xFE}},
  };
  for (const auto& c : cases) {
    send(r, c.packet);
    EXPECT_EQ(io.take(0x82), c.reply) << c.what;
  }
}

TEST(RecorderCommandSet, WritesReachTheMemories) {
  RecorderCommandSet r;
  send(r, command(4, 0x11, 3, 0x100, {1, 2, 3}));
  EXPECT_EQ(r.sram(0x100, 3), (Bytes{1, 2, 3}));
  send(r, command(5, 0x11, 32, 0x20, Bytes(32, 0x77)));
  EXPECT_EQ(r.bootMemory(0x20, 32), Bytes(32, 0x77));
  send(r, command(3, 0x11, 7, 0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
  EXPECT_EQ(r.clockBcd()[6], 0x07);
  r.addI2cDevice(0x40);
  // The address field names the first register, and further bytes go to the ones after it: 0xEE to
  // 0x10, 0xFF to 0x11.
  send(r, command(2, 0x40, 2, 0x10, {0xEE, 0xFF}));
  EXPECT_EQ(r.i2cRegisters(0x40)[0x10], 0xEE);
  EXPECT_EQ(r.i2cRegisters(0x40)[0x11], 0xFF);
  send(r, command(1, 0x00, 0, 0));
  EXPECT_TRUE(r.recording());
  send(r, command(1, 0x0B, 0, 0));
  EXPECT_TRUE(r.asleep());
  EXPECT_EQ(r.systemFunctionCount(0x00), 1);
  // One entry for each packet sent above, whichever memory or function it addressed.
  EXPECT_EQ(r.commands().size(), 6u);
}

TEST(RecorderCommandSet, InjectedFaultsHitTheNextOutputOnly) {
  RecorderCommandSet r;
  r.injectFault(RecorderCommandSet::Fault::WrongEcho);
  send(r, command(1, 0x09, 4, 0));
  EXPECT_NE(io.take(0x82)[0], 1);
  // Repeats the same command to show that the fault was used up by one answer.
  send(r, command(1, 0x09, 4, 0));
  EXPECT_EQ(io.take(0x82)[0], 1);

  r.injectFault(RecorderCommandSet::Fault::Truncate, 70);
  // Unharmed, 200 bytes would take three full packets and one of 14 data bytes, 208 bytes with
  // their headers.
  send(r, command(4, 0x00, 200, 0));
  EXPECT_EQ(io.take(0x84).size(), 70u);  // a full packet, then 6 bytes of the next

  r.injectFault(RecorderCommandSet::Fault::Silence);
  send(r, command(3, 0x00, 7, 0));
  EXPECT_EQ(io.queuedIn(0x82), 0u);
}

}  // namespace

namespace {

// Reads the third status byte, which follows the code, the length and two other bytes. The call is
// not passive: each one uses up one of the reads for which a flush still shows. On a reply of the
// wrong size it returns 0xEE, a value no test expects.
uint8_t readStatus(RecorderCommandSet& r) {
  send(r, command(1, 0x09, 4, 0));
  const Bytes reply = io.take(0x82);
  EXPECT_EQ(reply.size(), 6u);
  return reply.size() == 6 ? reply[4] : 0xEE;
}

TEST(RecorderCommandSet, StatusFollowsStartsEndsAndFlushes) {
  RecorderCommandSet r;
  r.setFlushReads(2);
  EXPECT_EQ(readStatus(r), 0x00);
  send(r, command(1, 0x00, 0, 0));
  EXPECT_EQ(readStatus(r), 0x01);
  send(r, command(1, 0x01, 0, 0));
  EXPECT_EQ(readStatus(r), 0x02);
  send(r, command(1, 0x04, 0, 0));  // flush: two reads with bit 3, recording on
  EXPECT_EQ(readStatus(r), 0x0A);
  EXPECT_EQ(readStatus(r), 0x0A);
  EXPECT_EQ(readStatus(r), 0x02);
  // Ending clears bit 1 at once, but bit 3 still shows for two reads, so the status is 0x08 and
  // not 0x0A.
  send(r, command(1, 0x02, 0, 0));  // end with flush
  EXPECT_EQ(readStatus(r), 0x08);
  EXPECT_EQ(readStatus(r), 0x08);
  EXPECT_EQ(readStatus(r), 0x00);
  send(r, command(1, 0x00, 0, 0));
  send(r, command(1, 0x03, 0, 0));  // end without flush
  EXPECT_EQ(readStatus(r), 0x00);
  // A negative count never runs out: the flush bit stays on, and is still part of the 0x0C below.
  r.setFlushReads(-1);
  send(r, command(1, 0x04, 0, 0));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readStatus(r), 0x08);

  r.setLevel(101);
  r.setOptionalHardware(0x81);
  r.setStatusFlag(true);
  send(r, command(1, 0x09, 4, 0));
  // 0x0C is the unfinished flush (0x08) plus the status flag (0x04). The level is the last byte,
  // the optional hardware the second.
  EXPECT_EQ(io.take(0x82), (Bytes{1, 4, 0, 0x81, 0x0C, 101}));
}

TEST(RecorderCommandSet, NotReadyUntilItsRemedy) {
  RecorderCommandSet r;
  r.setNotReady(RecorderCommandSet::NotReady::UntilAbortAndResync);
  send(r, command(6, 0xF0, 0, 0));
  send(r, command(6, 0x0F, 0, 0));
  EXPECT_EQ(readStatus(r), 0x10) << "a reset cycle does not help this recorder";
  r.onAbortAndResync(io);
  EXPECT_EQ(readStatus(r), 0x00);

  r.setNotReady(RecorderCommandSet::NotReady::UntilResetCycle);
  // The remedy of the other mode must not help here. Only a hold followed by a release clears the
  // bit, in that order.
  r.onAbortAndResync(io);
  send(r, command(6, 0x0F, 0, 0));
  EXPECT_EQ(readStatus(r), 0x10) << "a release without a hold";
  send(r, command(6, 0xF0, 0, 0));
  EXPECT_EQ(readStatus(r), 0x10) << "still held";
  send(r, command(6, 0x0F, 0, 0));
  EXPECT_EQ(readStatus(r), 0x00);

  r.setNotReady(RecorderCommandSet::NotReady::Forever);
  r.onAbortAndResync(io);
  send(r, command(6, 0xF0, 0, 0));
  send(r, command(6, 0x0F, 0, 0));
  EXPECT_EQ(readStatus(r), 0x10);
}

TEST(RecorderCommandSet, FlashSizeFollowsTheDeviceCode) {
  for (const auto& [code, blocks] : std::vector<std::pair<uint8_t, uint32_t>>{
           {0x27, 256}, {0x73, 1024}, {0x79, 8192}, {0x00, 1024}}) {
    RecorderCommandSet r;
    EXPECT_EQ(r.flashBlocks(), 8192u);
    Bytes identity(58, 0);
    // The device code is the last of the 58 identity bytes. Setting the record resizes the flash
    // at once, and a code of 0x00 gives 1024 blocks, not the 8192 of a recorder without a record.
    identity[57] = code;
    r.setSystemRecord(0x06, identity);
    EXPECT_EQ(r.flashBlocks(), blocks);
    r.setFlashPage(blocks - 1, 31, Bytes(528, 0x11));
    r.setFlashPage(blocks, 0, Bytes(528, 0x22));  // dropped
    EXPECT_EQ(r.flashPage(blocks, 0), Bytes(528, 0xFF));
    // A read over the last page runs on into erased pages.
    send(r, command(7, 0x00, 2, ((blocks - 1) << 13) | (31u << 8)));
    Bytes expected(528, 0x11);
    expected.insert(expected.end(), 528, 0xFF);
    EXPECT_EQ(unpack(io.take(0x84), 7), expected);
    send(r, command(7, 0x55, 0, 0));
    const Bytes raw = io.take(0x84);
    // The scan reports the same number of blocks, so size and scan cannot drift apart.
    EXPECT_EQ(raw[2] | (raw[3] << 8), static_cast<int>(blocks));
  }
}

}  // namespace
