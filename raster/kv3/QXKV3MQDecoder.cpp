/*
 * Holds the probability table and prepares the decoder for a segment; the decoding of decisions is
 * inline in the header. initDecoder loads the code register and leaves the input at the point
 * where renormalise goes on. Adaptation in contexts_ carries over from segment to segment until
 * resetContexts is called.
 */
#include "raster/kv3/QXKV3MQDecoder.h"

// Qe, NLPS, NMPS, SWITCH (and a zero byte) of the 47 states.
const QXKV3MQState kQXKV3MQTable[kQXKV3MQStateCount] = {
    {0x5601, 1, 1, 1, 0},   {0x3401, 6, 2, 0, 0},   {0x1801, 9, 3, 0, 0},   {0x0AC1, 12, 4, 0, 0},
    {0x0521, 29, 5, 0, 0},  {0x0221, 33, 38, 0, 0}, {0x5601, 6, 7, 1, 0},   {0x5401, 14, 8, 0, 0},
    {0x4801, 14, 9, 0, 0},  {0x3801, 14, 10, 0, 0}, {0x3001, 17, 11, 0, 0}, {0x2401, 18, 12, 0, 0},
    {0x1C01, 20, 13, 0, 0}, {0x1601, 21, 29, 0, 0}, {0x5601, 14, 15, 1, 0}, {0x5401, 14, 16, 0, 0},
    {0x5101, 15, 17, 0, 0}, {0x4801, 16, 18, 0, 0}, {0x3801, 17, 19, 0, 0}, {0x3401, 18, 20, 0, 0},
    {0x3001, 19, 21, 0, 0}, {0x2801, 19, 22, 0, 0}, {0x2401, 20, 23, 0, 0}, {0x2201, 21, 24, 0, 0},
    {0x1C01, 22, 25, 0, 0}, {0x1801, 23, 26, 0, 0}, {0x1601, 24, 27, 0, 0}, {0x1401, 25, 28, 0, 0},
    {0x1201, 26, 29, 0, 0}, {0x1101, 27, 30, 0, 0}, {0x0AC1, 28, 31, 0, 0}, {0x09C1, 29, 32, 0, 0},
    {0x08A1, 30, 33, 0, 0}, {0x0521, 31, 34, 0, 0}, {0x0441, 32, 35, 0, 0}, {0x02A1, 33, 36, 0, 0},
    {0x0221, 34, 37, 0, 0}, {0x0141, 35, 38, 0, 0}, {0x0111, 36, 39, 0, 0}, {0x0085, 37, 40, 0, 0},
    {0x0049, 38, 41, 0, 0}, {0x0025, 39, 42, 0, 0}, {0x0015, 40, 43, 0, 0}, {0x0009, 41, 44, 0, 0},
    {0x0005, 42, 45, 0, 0}, {0x0001, 43, 45, 0, 0}, {0x5601, 46, 46, 0, 0},
};

QXKV3MQDecoder::QXKV3MQDecoder() {
  resetContexts();
  // With next equal to end, the null pointer is never read: the filler supplies 0xFF, 0x7F and
  // 0xFF, so c becomes 0x7FFF and ct 8.
  initDecoder(nullptr, 0);
}

void QXKV3MQDecoder::resetContexts() {
  // The cached qe must match the state's table entry, because decode compares with the cached
  // value.
  for (int i = 0; i < kContextCount; ++i) contexts_[i] = Context{kQXKV3MQTable[0].qe, 0, 0};
  contexts_[0] = Context{kQXKV3MQTable[4].qe, 4, 0};
  contexts_[17] = Context{kQXKV3MQTable[3].qe, 3, 0};
  contexts_[18] = Context{kQXKV3MQTable[46].qe, 46, 0};
}

void QXKV3MQDecoder::initDecoder(const uint8_t* data, uint64_t length) {
  Coder& k = coder_;
  k.next = data;
  k.end = data + length;
  // An empty segment starts on the filler as after a byte other than 0xFF.
  k.currentIsFF = false;
  k.nextByte();
  const uint32_t b0 = k.current;
  // Set before nextByte, which chooses its filler by this flag.
  k.currentIsFF = b0 == 0xFF;
  k.nextByte();
  const uint32_t b1 = k.current;
  if (b0 != 0xFF) {
    // Fifteen bits go in and the lowest bit of b1 stays unread: bytes 0x12 and 0x35 give c 0x91A
    // with ct 1.
    k.c = (b0 << 7) | (b1 >> 1);
    k.ct = 1;
  } else {
    // 0x7F80 is 0xFF << 7, so the top bit of b1 adds into the last bit of the 0xFF. This uses up
    // b1, and a third byte is loaded.
    k.c = 0x7F80u + b1;
    k.currentIsFF = b1 == 0xFF;
    k.nextByte();
    k.ct = 8;
  }
  k.currentIsFF = k.current == 0xFF;
  k.a = 0x8000;
}
