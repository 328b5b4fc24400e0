// The layout of the pixels of an image, a buffer, a colour map or a single
// pixel: planar or interleaved, colour space, sample width and type, band
// count, row alignment and band order.
#pragma once

#include <cstdint>
#include <vector>

// Colour-space codes.
enum QXColorSpace : int32_t {
  kQXColorAny = -1,  // the converter registry's wildcard
  kQXColorRGB = 0,
  kQXColorCMYK = 2,
  kQXColorGray = 3,
  kQXColorRGBK = 4,
  kQXColorYIQ = 10,
  kQXColorYIQK = 11,
};

// Sample-type codes. 2 (4 bytes) and 11 (8 bytes) have a size and nothing
// else handles them.
enum QXDataType : int32_t {
  kQXDataUInt8 = 0,
  kQXDataUInt16 = 1,
  kQXDataFloat32 = 10,
};

class QXPixelProps;

// Bands of a colour space: 3 for RGB and YIQ, 4 for CMYK, RGBK and YIQK, 1
// for GRAY, 0 for any other code.
uint8_t bandsForColorSpace(int32_t colorSpace);
// Bytes of a sample by data type: 1, 2, 4 (types 2 and 10) or 8 (type 11);
// 0 for any other.
uint32_t bytesPerSample(const QXPixelProps& props);
uint32_t bytesPerSampleOfType(int32_t dataType);

// Sample-type codes of the newer codec: 1-4 plain 8-, 16-, 24-, 32-bit
// storage; 5/6 unsigned/signed 8-bit, 7/8 16-bit, 9/10 32-bit, 11/12 64-bit;
// 13 is 24 significant bits in 32, 14 is 48 in 64. Any other code (a bit
// above the low byte included) is unknown and answers 0 or false.
uint8_t sampleTypeStorageBits(int32_t code);
uint8_t sampleTypeBytes(int32_t code);
uint8_t sampleTypeSignificantBits(int32_t code);
bool sampleTypeIsSigned(int32_t code);

class QXPixelProps {
 public:
  // Interleaved RGB, 8 bits in 3 bands, row alignment 1, identity band map,
  // UINT8.
  QXPixelProps();
  // Bands from the colour space, bits per sample from the data type.
  QXPixelProps(int32_t planar, const int32_t& colorSpace, int32_t dataType);
  QXPixelProps(const QXPixelProps& other);
  QXPixelProps& operator=(const QXPixelProps& other);
  virtual ~QXPixelProps();

  // Equal layouts: every field but the data type, and the first bandCount
  // band-map entries as far as both maps reach.
  bool operator==(const QXPixelProps& other) const;
  bool operator!=(const QXPixelProps& other) const { return !(*this == other); }

  int32_t planar() const { return planar_; }
  int32_t colorSpace() const { return colorSpace_; }
  int32_t bitsPerSample() const { return bitsPerSample_; }
  int32_t bandCount() const { return bandCount_; }
  int32_t rowAlignment() const { return rowAlignment_; }
  // Entry i names the stored band that supplies band i of the colour space;
  // bandsForColorSpace(colorSpace) entries (possibly none).
  const int32_t* bandMap() const { return bandMap_.data(); }
  int32_t bandMapLength() const { return static_cast<int32_t>(bandMap_.size()); }
  int32_t extra() const { return extra_; }
  int32_t dataType() const { return dataType_; }

  void setPlanar(int32_t planar) { planar_ = planar; }
  // Stores the code; raises the band count to the space's bands when it is
  // lower (GRAY always sets 1) and gives the identity band map.
  void setColorSpace(const int32_t& colorSpace);
  void setBitsPerSample(int32_t bits) { bitsPerSample_ = bits; }
  // Stored without any check.
  void setBandCount(int32_t n) { bandCount_ = n; }
  void setRowAlignment(int32_t alignment) { rowAlignment_ = alignment; }
  // A new map of bandsForColorSpace(colorSpace) entries copied from `map`,
  // or the identity when it is null.
  void setBandMap(const int32_t* map);
  void setExtra(int32_t extra) { extra_ = extra; }
  void setDataType(int32_t dataType) { dataType_ = dataType; }

 private:
  int32_t planar_ = 0;
  int32_t colorSpace_ = kQXColorRGB;
  int32_t bitsPerSample_ = 8;
  int32_t bandCount_ = 3;
  int32_t rowAlignment_ = 1;
  std::vector<int32_t> bandMap_;
  int32_t extra_ = -1;
  int32_t dataType_ = kQXDataUInt8;
};

// The process-wide default layout.
const QXPixelProps& defaultPixelProps();
