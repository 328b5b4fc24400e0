/*
 * Derives the subband table of an image from its description: the constructor halves the size
 * level by level, then divides each subband into code blocks. Block indices are row-major within
 * one subband, and the position and size queries rely on the grid counts stored there. Cropping
 * changes neither the table nor the description.
 */
#include "raster/kv3/QXKV3Geometry.h"

#include "raster/framework/pixels/QXPixelProps.h"

QXKV3Geometry::QXKV3Geometry(const QXKV3ImageDescription& description)
    : d_(description), significantBits_(sampleTypeSignificantBits(description.sampleFormat)) {
  buildSubbands();
  extent_ = QXRect{0, 0, static_cast<int32_t>(static_cast<int64_t>(d_.width) - 1),
                   static_cast<int32_t>(static_cast<int64_t>(d_.height) - 1)};
}

// The subband table, block total and significant bits are left out because they follow from the
// description.
bool QXKV3Geometry::operator==(const QXKV3Geometry& other) const {
  return d_ == other.d_ && extent_ == other.extent_ && cropLevels_ == other.cropLevels_ &&
         cropped_ == other.cropped_;
}

void QXKV3Geometry::buildSubbands() {
  const uint32_t levels = d_.levels;
  subbands_.assign(4ull * levels + 1, QXKV3Subband{});
  uint64_t w = d_.width, h = d_.height;
  // Low halves round up and high halves round down, so the two add up to the size that was split.
  // A 5 x 3 image with one level gives entry 4 = 2 x 1, 3 = 3 x 1, 2 = 2 x 2 and 1 = 3 x 2; entry
  // 0 is then 3 x 2 as well.
  for (uint32_t k = levels; k >= 1; --k) {
    subbands_[4 * k] = {static_cast<uint32_t>(w >> 1), static_cast<uint32_t>(h >> 1), 0, 0};
    subbands_[4 * k - 1] = {static_cast<uint32_t>((w + 1) >> 1), static_cast<uint32_t>(h >> 1), 0, 0};
    subbands_[4 * k - 2] = {static_cast<uint32_t>(w >> 1), static_cast<uint32_t>((h + 1) >> 1), 0, 0};
    subbands_[4 * k - 3] = {static_cast<uint32_t>((w + 1) >> 1), static_cast<uint32_t>((h + 1) >> 1), 0, 0};
    w = (w + 1) >> 1;
    h = (h + 1) >> 1;
  }
  subbands_[0] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 0};
  totalBlocks_ = 0;
  const uint64_t b = d_.blockSize ? d_.blockSize : 1;
  for (QXKV3Subband& s : subbands_) {
    s.blocksDown = static_cast<uint32_t>((s.height + b - 1) / b);
    s.blocksAcross = static_cast<uint32_t>((s.width + b - 1) / b);
    totalBlocks_ += s.blocks();
  }
}

uint64_t QXKV3Geometry::blockIndex(uint32_t subband, uint32_t row, uint32_t column) const {
  return column + static_cast<uint64_t>(row) * subbands_[subband].blocksAcross;
}

void QXKV3Geometry::blockPosition(uint32_t subband, uint64_t index, uint32_t* row, uint32_t* column) const {
  const uint64_t across = subbands_[subband].blocksAcross ? subbands_[subband].blocksAcross : 1;
  *row = static_cast<uint32_t>(index / across);
  *column = static_cast<uint32_t>(index % across);
}

// The last column takes what the full blocks before it leave: width 100 with blocks of 64 gives
// 64, then 36. An exact multiple leaves a full block.
void QXKV3Geometry::blockDims(uint32_t subband, uint64_t index, uint32_t* width, uint32_t* height) const {
  const QXKV3Subband& s = subbands_[subband];
  uint32_t row = 0, column = 0;
  blockPosition(subband, index, &row, &column);
  const uint64_t b = d_.blockSize;
  *width = column + 1 == s.blocksAcross ? static_cast<uint32_t>(s.width - column * b) : d_.blockSize;
  *height = row + 1 == s.blocksDown ? static_cast<uint32_t>(s.height - row * b) : d_.blockSize;
}

void QXKV3Geometry::setCrop(const QXRect& rect, uint8_t cropLevels) {
  extent_ = rect;
  cropLevels_ = cropLevels;
  cropped_ = true;
}
