/*
 * Holds one pixel value, filled from a stream or from an array; byte samples are widened to 16
 * bits so one vector serves both kinds.
 */
#include "raster/kv3/QXKV3PixelValueRecord.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/kv3/QXKV3File.h"

int32_t QXKV3PixelValueRecord::read(QXStream& stream) {
  QXBigEndianIO io(&stream);
  samples_.clear();
  if (!io.readUInt16(&count_) || !io.readByte(&kind_)) return QXError::kKV3Read;
  // Another kind is no error: its count is kept, and nothing after the kind byte is consumed.
  if (kind_ != QXKV3File::kPixelBytes && kind_ != QXKV3File::kPixelWords) return QXError::kOk;
  samples_.reserve(count_);
  for (uint32_t i = 0; i < count_; ++i) {
    uint8_t b = 0;
    uint16_t w = 0;
    if (kind_ == QXKV3File::kPixelBytes ? !io.readByte(&b) : !io.readUInt16(&w)) return QXError::kKV3Read;
    samples_.push_back(kind_ == QXKV3File::kPixelBytes ? b : w);
  }
  return QXError::kOk;
}

uint8_t QXKV3PixelValueRecord::sampleByte(uint32_t i) const {
  // Tested against the vector, not count_, which can be nonzero while no samples are held.
  return i < samples_.size() ? static_cast<uint8_t>(samples_[i]) : 0;
}

uint16_t QXKV3PixelValueRecord::sampleWord(uint32_t i) const { return i < samples_.size() ? samples_[i] : 0; }

void QXKV3PixelValueRecord::assign(const uint16_t* samples, uint16_t count, uint8_t kind) {
  count_ = count;
  kind_ = kind;
  samples_.clear();
  // Count and kind stay set, just as read() leaves them.
  if (kind != QXKV3File::kPixelBytes && kind != QXKV3File::kPixelWords) return;
  for (uint32_t i = 0; i < count; ++i)
    samples_.push_back(kind == QXKV3File::kPixelBytes ? static_cast<uint8_t>(samples[i]) : samples[i]);
}
