/*
 * Codes binary decisions into a byte segment with adaptive probabilities. a_ is the width of the
 * current interval and c_ its base; encode narrows them, renormalise doubles both until a_ has bit
 * 15 again, and byteOut moves finished bits into bytes_ when ct_ reaches zero. After flush, init
 * must run before the next segment; contexts are reset separately.
 */
#include "tests/support/kv3/KV3MqEncoder.h"

namespace kv3test {

namespace {

struct Row {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t sw;
};

// Qe, NMPS, NLPS, SWITCH, as the standard prints them.
constexpr Row kTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

void resetMqContexts(MqContext (&contexts)[19]) {
  for (MqContext& c : contexts) c = MqContext{};
  contexts[0].state = 4;
  contexts[17].state = 3;
  // State 46 leads only to itself, so this context never adapts.
  contexts[18].state = 46;
}

void MqEncoder::init() {
  a_ = 0x8000;
  c_ = 0;
  ct_ = 12;
  bytes_.assign(1, 0);
}

void MqEncoder::encode(int decision, MqContext& cx) {
  const Row& r = kTable[cx.state];
  const uint32_t qe = r.qe;
  a_ -= qe;
  if (decision == cx.mps) {
    if ((a_ & 0x8000u) == 0) {
      // When the remainder is smaller than qe the two parts are exchanged, so the likelier
      // decision keeps the larger one. From a fresh start a_ is 0x8000 - 0x5601 = 0x29FF, so it
      // becomes 0x5601 and one doubling makes it 0xAC02.
      if (a_ < qe) {
        a_ = qe;
      } else {
        c_ += qe;
      }
      cx.state = r.nmps;
      renormalise();
    } else {
      c_ += qe;
    }
  } else {
    if (a_ < qe) {
      c_ += qe;
    } else {
      a_ = qe;
    }
    if (r.sw != 0) cx.mps = static_cast<uint8_t>(1 - cx.mps);
    cx.state = r.nlps;
    renormalise();
  }
}

void MqEncoder::renormalise() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    if (--ct_ == 0) byteOut();
  } while ((a_ & 0x8000u) == 0);
}

void MqEncoder::byteOut() {
  // b refers into bytes_, so it must not be used after a push_back.
  uint8_t& b = bytes_.back();
  // After 0xFF a byte takes only seven new bits; its top bit has room for a carry, which then
  // never has to run through the 0xFF.
  if (b == 0xFF) {
    bytes_.push_back(static_cast<uint8_t>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  } else if (c_ < 0x8000000u) {
    bytes_.push_back(static_cast<uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  } else {
    // Bit 27 of c_ is a carry into the byte already stored. If that makes it 0xFF, the carry is
    // cleared and the seven-bit rule applies to the next byte.
    ++b;
    if (b == 0xFF) {
      c_ &= 0x7FFFFFF;
      bytes_.push_back(static_cast<uint8_t>(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else {
      bytes_.push_back(static_cast<uint8_t>(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    }
  }
}

std::vector<uint8_t> MqEncoder::flush() {
  const uint32_t temp = c_ + a_;
  c_ |= 0xFFFF;
  // Fills the low bits with ones while staying below the interval's end, c_ + a_. With no decision
  // coded the segment is 0xFF 0x7F.
  if (c_ >= temp) c_ -= 0x8000;
  c_ <<= ct_;
  byteOut();
  c_ <<= ct_;
  byteOut();
  if (bytes_.back() == 0xFF) bytes_.pop_back();
  return std::vector<uint8_t>(bytes_.begin() + 1, bytes_.end());
}

}  // namespace kv3test
