// Our own MQ arithmetic encoder for KV3 test files: the encoder of the
// standard's annex, with its own copy of the probability table. One segment
// is INITENC, ENCODE per decision, FLUSH; a final 0xFF is dropped.
#pragma once

#include <cstdint>
#include <vector>

namespace kv3test {

struct MqContext {
  uint8_t state = 0;
  uint8_t mps = 0;
};

// The 19 contexts in the states the KV3 decoder starts them in.
void resetMqContexts(MqContext (&contexts)[19]);

class MqEncoder {
 public:
  MqEncoder() { init(); }
  void init();
  void encode(int decision, MqContext& cx);
  // Ends the segment and answers its bytes.
  std::vector<uint8_t> flush();

 private:
  void renormalise();
  void byteOut();

  uint32_t a_ = 0;
  uint32_t c_ = 0;
  int ct_ = 0;
  // bytes_[0] is the byte before the segment's start, never output.
  std::vector<uint8_t> bytes_;
};

}  // namespace kv3test
