// The MQ arithmetic decoder of the KV3 coefficient coder: a 16-bit interval
// register, a code register compared with Qe directly, bit-serial input, and
// 19 adaptive contexts. Past the end of a segment it reads an endless run of
// 1 bits; it has no marker detection, so a byte above 0x8F after 0xFF is
// decoded as data.
#pragma once

#include <bit>
#include <cstdint>

// One state of the probability table: Qe, the next state after an LPS, the
// next state after an MPS, whether an LPS switches the MPS, and a zero byte.
struct QXKV3MQState {
  uint16_t qe;
  uint8_t nlps;
  uint8_t nmps;
  uint8_t switchMps;
  uint8_t zero;
};

inline constexpr int kQXKV3MQStateCount = 47;

extern const QXKV3MQState kQXKV3MQTable[kQXKV3MQStateCount];

class QXKV3MQDecoder {
 public:
  static constexpr int kContextCount = 19;

  struct Context {
    uint16_t qe;  // Qe of the current state, cached
    uint8_t state;
    uint8_t mps;
  };

  // Contexts in their initial states; no segment yet (decoding before
  // initDecoder reads the end filler).
  QXKV3MQDecoder();

  // Every context back to its initial state: context 0 state 4, 1 to 16
  // state 0, 17 state 3, 18 state 46, every MPS 0.
  void resetContexts();

  // Starts decoding one segment of length bytes. The contexts are kept.
  void initDecoder(const uint8_t* data, uint64_t length);

  // One decision, 0 or 1, in context cx (0 to 18).
  int decode(unsigned cx) { return coder_.decode(contexts_[cx]); }

  const Context& context(unsigned cx) const { return contexts_[cx]; }

  // The registers and input state, apart from the contexts, so that a pass
  // can keep them in locals: take a copy, decode with it and the contexts,
  // and hand it back.
  struct Coder {
    uint32_t a = 0x8000;
    uint32_t c = 0;
    const uint8_t* next = nullptr;  // next unread byte of the segment
    const uint8_t* end = nullptr;   // one past the segment's last byte
    uint32_t current = 0;           // the byte whose bits are being read
    int ct = 0;                     // its bits not yet read: the next is bit ct - 1
    bool currentIsFF = false;

    inline int decode(Context& k);
    inline void renormalise();
    inline void nextByte();
  };
  Coder coder() const { return coder_; }
  void setCoder(const Coder& c) { coder_ = c; }
  Context* contexts() { return contexts_; }

 private:
  Coder coder_;
  Context contexts_[kContextCount];
};

// Moves to the next byte; past the segment's end the filler continues with
// 0x7F after 0xFF and 0xFF otherwise, which reads as 1 bits for ever.
inline void QXKV3MQDecoder::Coder::nextByte() {
  if (next != end) {
    current = *next++;
  } else {
    current = currentIsFF ? 0x7F : 0xFF;
  }
}

// Shifts A until its bit 15 is set, and as many input bits into C, bit by
// bit in effect but a byte's worth at a time. When a byte is used up the
// next one is loaded; after 0xFF its first bit is the stuffed one, which
// adds into the last bit read.
inline void QXKV3MQDecoder::Coder::renormalise() {
  int n = std::countl_zero(a) - 16;
  a <<= n;
  while (n > 0) {
    const int k = n < ct ? n : ct;
    c = (c << k) | ((current >> (ct - k)) & ((1u << k) - 1u));
    ct -= k;
    n -= k;
    if (ct == 0) {
      const bool leftFF = currentIsFF;
      nextByte();
      if (leftFF) {
        c += current >> 7;
        ct = 7;
      } else {
        ct = 8;
      }
      currentIsFF = current == 0xFF;
    }
  }
}

inline int QXKV3MQDecoder::Coder::decode(Context& k) {
  const uint32_t qe = k.qe;
  const QXKV3MQState& s = kQXKV3MQTable[k.state];
  a -= qe;
  int d;
  if (c < qe) {
    if (a < qe) {
      d = k.mps;
      k.state = s.nmps;
    } else {
      d = 1 - k.mps;
      k.mps = static_cast<uint8_t>(k.mps ^ s.switchMps);
      k.state = s.nlps;
    }
    a = qe;
  } else {
    c -= qe;
    if ((a & 0x8000u) != 0) return k.mps;
    if (a < qe) {
      d = 1 - k.mps;
      k.mps = static_cast<uint8_t>(k.mps ^ s.switchMps);
      k.state = s.nlps;
    } else {
      d = k.mps;
      k.state = s.nmps;
    }
  }
  k.qe = kQXKV3MQTable[k.state].qe;
  renormalise();
  return d;
}
