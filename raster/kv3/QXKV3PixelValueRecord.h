// A pixel value as a KV3 file stores it (the georeferencing record's two
// pixel values, the no-data pixel among them): u16 sample count n, a kind
// byte (5: n u8 samples, 7: n u16 samples; any other kind has no samples).
#pragma once

#include <cstdint>
#include <vector>

class QXStream;

class QXKV3PixelValueRecord {
 public:
  // 0, or 2001 when any part is short.
  int32_t read(QXStream& stream);

  uint16_t count() const { return count_; }
  uint8_t kind() const { return kind_; }
  // Sample i as stored; 0 outside the samples or for another kind.
  uint8_t sampleByte(uint32_t i) const;
  uint16_t sampleWord(uint32_t i) const;
  // Samples of kind 5 take the low byte of each value.
  void assign(const uint16_t* samples, uint16_t count, uint8_t kind);

  bool operator==(const QXKV3PixelValueRecord&) const = default;

 private:
  uint16_t count_ = 0;
  uint8_t kind_ = 0;
  std::vector<uint16_t> samples_;
};
