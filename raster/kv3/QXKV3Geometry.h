// The in-memory description of one KV3 image: the values of its image-info
// record, the layout values of its subblock data, and, derived from them,
// the sizes of every subband and its code-block grid. A plain value.
//
// Subband 0 is the low band left after all L levels; group k (1 to L) holds
// entries 4k - 3 (LL), 4k - 2 (HL), 4k - 1 (LH), 4k (HH) of the split made
// at that level, group L splitting the full-resolution image.
#pragma once

#include "raster/framework/scene/QXRect.h"

#include <cstdint>
#include <vector>

struct QXKV3Subband {
  uint32_t width = 0;
  uint32_t height = 0;
  // Counted in 32 bits (a grid of one-sample blocks is as wide as the
  // subband); their product is held in 64.
  uint32_t blocksDown = 0;
  uint32_t blocksAcross = 0;
  uint64_t blocks() const { return static_cast<uint64_t>(blocksDown) * blocksAcross; }
};

// What the image-info record describes.
struct QXKV3ImageDescription {
  uint32_t imageId = 0;
  uint8_t tileKind = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t levels = 0;
  uint16_t bands = 0;
  uint8_t partCount = 0;
  uint16_t blockSize = 0;
  int32_t sampleFormat = 0;
  int32_t minValue = 0;
  int32_t maxValue = 0;
  int32_t colorSpaceCode = 0;
  int32_t codingParameter = 0;
  int32_t colorTransform = 0;
  int32_t codingKind = 0;
  int32_t further1 = 0;
  int32_t further2 = 0;
  int32_t codingStyle = 0;
  int32_t regionMode = 0;
  bool extraFieldPresent = false;
  uint8_t extraFieldWidth = 0;
  bool hasValue16 = false;
  int32_t subblockOrder = 0;
  int32_t subblockLayout = 4;

  bool operator==(const QXKV3ImageDescription&) const = default;
};

class QXKV3Geometry {
 public:
  // The caller has checked the description (the image-info reader refuses
  // what the grid cannot hold); the table is built in 64 bits all the same.
  explicit QXKV3Geometry(const QXKV3ImageDescription& description);
  QXKV3Geometry(const QXKV3Geometry&) = default;
  QXKV3Geometry& operator=(const QXKV3Geometry&) = default;

  // Every stored field, the extent and the crop values.
  bool operator==(const QXKV3Geometry& other) const;

  const QXKV3ImageDescription& description() const { return d_; }
  uint32_t imageId() const { return d_.imageId; }
  uint32_t width() const { return d_.width; }
  uint32_t height() const { return d_.height; }
  uint8_t levels() const { return d_.levels; }
  uint16_t bands() const { return d_.bands; }
  uint8_t partCount() const { return d_.partCount; }
  uint16_t blockSize() const { return d_.blockSize; }
  int32_t sampleFormat() const { return d_.sampleFormat; }
  uint8_t significantBits() const { return significantBits_; }
  int32_t minValue() const { return d_.minValue; }
  int32_t maxValue() const { return d_.maxValue; }
  int32_t colorSpaceCode() const { return d_.colorSpaceCode; }
  int32_t colorTransform() const { return d_.colorTransform; }
  int32_t codingKind() const { return d_.codingKind; }
  int32_t codingStyle() const { return d_.codingStyle; }
  int32_t regionMode() const { return d_.regionMode; }
  bool extraFieldPresent() const { return d_.extraFieldPresent; }
  uint8_t extraFieldWidth() const { return d_.extraFieldWidth; }
  bool hasValue16() const { return d_.hasValue16; }
  int32_t subblockOrder() const { return d_.subblockOrder; }
  int32_t subblockLayout() const { return d_.subblockLayout; }
  void setSubblockLayout(int32_t order, int32_t layout) {
    d_.subblockOrder = order;
    d_.subblockLayout = layout;
  }

  uint32_t subbandCount() const { return static_cast<uint32_t>(subbands_.size()); }
  const QXKV3Subband& subband(uint32_t index) const { return subbands_[index]; }
  uint64_t totalBlocks() const { return totalBlocks_; }

  // column + row x blocks across.
  uint64_t blockIndex(uint32_t subband, uint32_t row, uint32_t column) const;
  void blockPosition(uint32_t subband, uint64_t index, uint32_t* row, uint32_t* column) const;
  // B x B, smaller in the last column and row.
  void blockDims(uint32_t subband, uint64_t index, uint32_t* width, uint32_t* height) const;

  const QXRect& extent() const { return extent_; }
  uint8_t cropLevels() const { return cropLevels_; }
  bool cropped() const { return cropped_; }
  void setCrop(const QXRect& rect, uint8_t cropLevels);

 private:
  void buildSubbands();

  QXKV3ImageDescription d_;
  uint8_t significantBits_ = 0;
  std::vector<QXKV3Subband> subbands_;
  uint64_t totalBlocks_ = 0;
  QXRect extent_;
  uint8_t cropLevels_ = 0;
  bool cropped_ = false;
};
