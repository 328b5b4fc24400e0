/*
 * Maps colour-space and sample-type codes to band counts and sizes, and keeps a pixel layout
 * consistent as its fields change. The band map's length follows the colour space, so code that
 * changes the space sets the space first and rebuilds the map afterwards. Band count, bits per
 * sample and data type are separate fields that their setters do not reconcile. Unknown codes give
 * 0, which leads to an empty band map or a zero sample size rather than an error.
 */
#include "raster/framework/pixels/QXPixelProps.h"

#include <algorithm>

uint8_t bandsForColorSpace(int32_t colorSpace) {
  switch (colorSpace) {
    case kQXColorRGB:
    case kQXColorYIQ: return 3;
    case kQXColorCMYK:
    case kQXColorRGBK:
    case kQXColorYIQK: return 4;
    case kQXColorGray: return 1;
    default: return 0;
  }
}

uint32_t bytesPerSampleOfType(int32_t dataType) {
  switch (dataType) {
    case kQXDataUInt8: return 1;
    case kQXDataUInt16: return 2;
    case 2:
    case kQXDataFloat32: return 4;
    case 11: return 8;
    default: return 0;
  }
}

uint32_t bytesPerSample(const QXPixelProps& props) { return bytesPerSampleOfType(props.dataType()); }

uint8_t sampleTypeStorageBits(int32_t code) {
  switch (code) {
    case 1:
    case 5:
    case 6: return 8;
    case 2:
    case 7:
    case 8: return 16;
    case 3: return 24;
    case 4:
    case 9:
    case 10:
    case 13: return 32;
    case 11:
    case 12:
    case 14: return 64;
    default: return 0;
  }
}

uint8_t sampleTypeBytes(int32_t code) {
  const uint8_t bits = sampleTypeStorageBits(code);
  // Rounds up to whole bytes: code 13 has 32 storage bits and gives 4, although 24 of them are
  // significant.
  return static_cast<uint8_t>(bits / 8 + (bits % 8 != 0 ? 1 : 0));
}

// Signed codes leave out the sign bit, so code 8 gives 15 of its 16. The plain storage codes 1 to
// 4 give 0 here.
uint8_t sampleTypeSignificantBits(int32_t code) {
  switch (code) {
    case 5: return 8;
    case 6: return 7;
    case 7: return 16;
    case 8: return 15;
    case 9: return 32;
    case 10: return 31;
    case 11: return 64;
    case 12: return 63;
    case 13: return 24;
    case 14: return 48;
    default: return 0;
  }
}

bool sampleTypeIsSigned(int32_t code) { return code == 6 || code == 8 || code == 10 || code == 12; }

QXPixelProps::QXPixelProps() { setBandMap(nullptr); }

// Row alignment and extra keep their in-class defaults, 1 and -1. A FLOAT32 type gives 32 bits per
// sample, an unknown type 0.
QXPixelProps::QXPixelProps(int32_t planar, const int32_t& colorSpace, int32_t dataType)
    : planar_(planar),
      colorSpace_(colorSpace),
      bitsPerSample_(static_cast<int32_t>(8 * bytesPerSampleOfType(dataType))),
      bandCount_(bandsForColorSpace(colorSpace)),
      dataType_(dataType) {
  setBandMap(nullptr);
}

QXPixelProps::QXPixelProps(const QXPixelProps& other) { *this = other; }

QXPixelProps& QXPixelProps::operator=(const QXPixelProps& other) {
  if (this == &other) return *this;
  planar_ = other.planar_;
  colorSpace_ = other.colorSpace_;
  bitsPerSample_ = other.bitsPerSample_;
  // Copied as it stands, not through setColorSpace, which could raise a band count deliberately
  // set lower.
  bandCount_ = other.bandCount_;
  rowAlignment_ = other.rowAlignment_;
  extra_ = other.extra_;
  dataType_ = other.dataType_;
  // The other's map has the length of the same colour space.
  setBandMap(other.bandMap_.size() >= bandsForColorSpace(colorSpace_) ? other.bandMap_.data() : nullptr);
  return *this;
}

QXPixelProps::~QXPixelProps() = default;

bool QXPixelProps::operator==(const QXPixelProps& other) const {
  if (planar_ != other.planar_ || colorSpace_ != other.colorSpace_ || bitsPerSample_ != other.bitsPerSample_ ||
      bandCount_ != other.bandCount_ || rowAlignment_ != other.rowAlignment_ || extra_ != other.extra_)
    return false;
  // A negative band count compares no map entries. With 5 bands in RGB both maps have 3 entries,
  // so 3 are compared.
  const size_t reach = std::min({static_cast<size_t>(std::max(bandCount_, 0)), bandMap_.size(), other.bandMap_.size()});
  return std::equal(bandMap_.begin(), bandMap_.begin() + static_cast<std::ptrdiff_t>(reach), other.bandMap_.begin());
}

void QXPixelProps::setColorSpace(const int32_t& colorSpace) {
  colorSpace_ = colorSpace;
  const int32_t bands = bandsForColorSpace(colorSpace);
  // The count is raised but not lowered, except for grey: RGB with 3 bands becomes 4 as CMYK, and
  // going back to RGB leaves 4.
  if (bandCount_ < bands || colorSpace == kQXColorGray) bandCount_ = bands;
  setBandMap(nullptr);
}

void QXPixelProps::setBandMap(const int32_t* map) {
  const size_t n = bandsForColorSpace(colorSpace_);
  // Props are copied for every strip a scene buffer converts: a map that
  // fits the vector's room is written in place (through a copy, since map
  // may point into it) rather than into a fresh vector.
  int32_t copy[16];
  if (n <= 16 && n <= bandMap_.capacity()) {
    for (size_t i = 0; i < n; ++i) copy[i] = map ? map[i] : static_cast<int32_t>(i);
    bandMap_.assign(copy, copy + n);
    return;
  }
  // The new vector is filled before the old one is replaced, so map may point into the current
  // band map here too.
  std::vector<int32_t> fresh(n);
  for (size_t i = 0; i < n; ++i) fresh[i] = map ? map[i] : static_cast<int32_t>(i);
  bandMap_ = std::move(fresh);
}

const QXPixelProps& defaultPixelProps() {
  static const QXPixelProps props;
  return props;
}
