// The MQ arithmetic decoder of the KV3 coefficient coder: a 16-bit interval
// register, a code register compared with Qe directly, bit-serial input, and
// 19 adaptive contexts. Past the end of a segment it reads an endless run of
// 1 bits; it has no marker detection, so a byte above 0x8F after 0xFF is
// decoded as data.
#pragma once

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
    uint16_t qe;   // Qe of the current state, cached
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
  inline int decode(unsigned cx);

  const Context& context(unsigned cx) const { return contexts_[cx]; }

 private:
  inline void renormalise();
  inline void nextByte();

  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  const uint8_t* next_ = nullptr;  // next unread byte of the segment
  const uint8_t* end_ = nullptr;   // one past the segment's last byte
  uint8_t current_ = 0;            // the byte whose bits are being read
  uint8_t mask_ = 0;               // its next bit
  bool currentIsFF_ = false;
  Context contexts_[kContextCount];
};

// Moves to the next byte; past the segment's end the filler continues with
// 0x7F after 0xFF and 0xFF otherwise, which reads as 1 bits for ever.
inline void QXKV3MQDecoder::nextByte() {
  if (next_ != end_) {
    current_ = *next_++;
  } else {
    current_ = currentIsFF_ ? 0x7F : 0xFF;
  }
}

inline void QXKV3MQDecoder::renormalise() {
  do {
    a_ <<= 1;
    c_ = (c_ << 1) | ((current_ & mask_) != 0 ? 1u : 0u);
    mask_ = static_cast<uint8_t>(mask_ >> 1);
    if (mask_ == 0) {
      const bool leftFF = currentIsFF_;
      nextByte();
      if (leftFF) {
        // The bit after 0xFF is the stuffed one: it adds into the last bit.
        c_ += (current_ >> 7);
        mask_ = 0x40;
      } else {
        mask_ = 0x80;
      }
      currentIsFF_ = current_ == 0xFF;
    }
  } while ((a_ & 0x8000u) == 0);
}

inline int QXKV3MQDecoder::decode(unsigned cx) {
  Context& k = contexts_[cx];
  const uint32_t qe = k.qe;
  const QXKV3MQState& s = kQXKV3MQTable[k.state];
  a_ -= qe;
  int d;
  if (c_ < qe) {
    if (a_ < qe) {
      d = k.mps;
      k.state = s.nmps;
    } else {
      d = 1 - k.mps;
      k.mps = static_cast<uint8_t>(k.mps ^ s.switchMps);
      k.state = s.nlps;
    }
    a_ = qe;
  } else {
    c_ -= qe;
    if ((a_ & 0x8000u) != 0) return k.mps;
    if (a_ < qe) {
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
