// Undoing the transform across bands that an image was coded after, and its
// DC shift, on decoded subband coefficients; and the clamp of CMYK samples
// after the synthesis.
//
// Stored codes: 1 none; 4 and 7 run transform 10 on decoding; 10, 13 and 16
// run transform 4; 19 adds the DC offset to every band of subband 0, 20 to
// every band but 1 and 2. Any other code is refused (2014). Both transforms
// are integer lifting on bands 0 to 2, with products in 1/16384 units
// rounded as floor((P + 8192) / 16384), and each is the exact inverse of the
// other.
#pragma once

#include <cstdint>

class QXKV3ComponentTransform {
 public:
  // The image's stored transform code, minimum and maximum sample values and
  // band count. A code outside the table, or a transform on fewer than three
  // bands, leaves status() at 2014.
  QXKV3ComponentTransform(int32_t storedCode, int32_t minValue, int32_t maxValue, uint16_t bands);

  int32_t status() const { return status_; }
  int32_t routine() const { return routine_; }  // 1 none, 4 or 10
  int32_t dcOffset() const { return dcOffset_; }
  bool chromaExcluded() const { return chromaExcluded_; }

  // After a block row of subband index `subband` has been decoded for all
  // bands: planes[b] holds count samples of band b. Answers status().
  int32_t apply(uint32_t subband, int32_t* const* planes, uint64_t count) const;

  // The two routines on count samples of bands 0, 1 and 2.
  static void transform10(int32_t* band0, int32_t* band1, int32_t* band2, uint64_t count);
  static void transform4(int32_t* band0, int32_t* band1, int32_t* band2, uint64_t count);

  // The CMYK clamp of count pixels of four band planes (C, M, Y, K) after the
  // synthesis, within the image's minimum and its maximum taken as an 8-bit
  // (sample format 5) or 16-bit (format 7) value; other formats answer 2014.
  // Stored code 16 first moves the common part of C, M and Y into K.
  static int32_t clampCmyk(int32_t* const* planes, uint64_t count, int32_t storedCode, uint32_t sampleFormat,
                           int32_t minValue, int32_t maxValue);

 private:
  int32_t status_ = 0;
  int32_t routine_ = 1;
  int32_t dcOffset_ = 0;
  bool chromaExcluded_ = false;
  uint16_t bands_ = 0;
};
