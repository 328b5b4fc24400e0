/*
 * Turns synthesised rows into packed, interleaved output. The constructor builds the synthesis,
 * allocate sizes the buffers, decodeFirstRows starts the region, and decodeStrip is then called
 * from top to bottom. Both decoding calls go through decodeRows, which fills the pair planes,
 * applies the CMYK clamp if asked, and appends packed rows to the output buffer. held_,
 * lastDecoded_ and nextRow_ tie that buffer to region rows, and a failure kept in status_ stops
 * later calls.
 */
#include "raster/kv3/QXKV3RegionDecoder.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3ComponentTransform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Needs lo <= hi, both within T. With 3 bands, band 1 of pixel 2 lands at element 7.
template <typename T>
void packAs(const int32_t* const* planes, uint16_t bands, uint64_t count, int32_t lo, int32_t hi, uint8_t* to) {
  T* out = reinterpret_cast<T*>(to);
  for (uint64_t i = 0; i < count; ++i) {
    for (uint16_t b = 0; b < bands; ++b) out[i * bands + b] = static_cast<T>(std::clamp(planes[b][i], lo, hi));
  }
}

}  // namespace

uint32_t QXKV3RegionDecoder::sampleBytesOf(int32_t outputType) {
  switch (outputType) {
    case 5: return 1;
    case 7:
    case 8: return 2;
    default: return 0;
  }
}

// For width 100, 3 bands, strip height 16 and one-byte samples: 300 * (8 + 19) = 8100.
uint64_t QXKV3RegionDecoder::bufferBytes(uint64_t width, uint16_t bands, uint32_t stripHeight, uint32_t sampleBytes) {
  // Two rows of int32 per band, and strip height + 3 packed rows. The
  // width is below 2^31 and bands below 2^16: nothing here overflows.
  return width * bands * (2 * sizeof(int32_t) + (static_cast<uint64_t>(stripHeight) + 3) * sampleBytes);
}

QXKV3RegionDecoder::QXKV3RegionDecoder(const QXRect& region, uint32_t levels, uint32_t levelWidth,
                                       uint32_t levelHeight, uint16_t bands, QXKV3BandRowSource& source,
                                       const Config& config)
    : region_(region), width_(static_cast<uint32_t>(std::max<int64_t>(region.width(), 0))), bands_(bands), config_(config) {
  synthesis_ = std::make_unique<QXKV3Synthesis>(bands, levels, width_, static_cast<uint32_t>(std::max<int64_t>(region.height(), 0)),
                                                region, levelWidth, levelHeight, source);
  status_ = synthesis_->ok() ? 0 : QXError::kKV3NotFound;
  nextRow_ = region.y0;
  // One above the region: nothing is decoded yet.
  lastDecoded_ = region.y0 - 1;
}

uint64_t QXKV3RegionDecoder::workingBytes() const {
  // Capacity, not size, because the vectors keep their memory when a smaller strip height is asked
  // for.
  return pair_.capacity() * sizeof(int32_t) + output_.capacity();
}

int32_t QXKV3RegionDecoder::allocate(uint32_t stripHeight) {
  if (status_ != 0) return status_;
  sampleBytes_ = sampleBytesOf(config_.outputType);
  if (sampleBytes_ == 0) return status_ = QXError::kKV3NotSupported;
  if (config_.cmyk && (bands_ != 4 || (config_.outputType != 5 && config_.outputType != 7)))
    return status_ = QXError::kKV3NotSupported;
  rowBytes_ = static_cast<uint64_t>(width_) * bands_ * sampleBytes_;
  outputRows_ = static_cast<uint64_t>(stripHeight) + 3;
  const uint64_t pairSamples = 2ull * width_ * bands_;
  const uint64_t outputBytes = outputRows_ * rowBytes_;
  // Matters where size_t is narrower than 64 bits: the casts below would otherwise cut the sizes
  // short.
  if (pairSamples > SIZE_MAX / sizeof(int32_t) || outputBytes > SIZE_MAX) return status_ = QXError::kOutOfMemory;
  try {
    if (pair_.size() < pairSamples) pair_.resize(static_cast<size_t>(pairSamples));
    if (output_.size() < outputBytes) output_.resize(static_cast<size_t>(outputBytes));
    pairPlanes_.resize(bands_);
  } catch (const std::bad_alloc&) {
    return status_ = QXError::kOutOfMemory;
  }
  // Set only after the resize, which may move pair_. Each band owns two consecutive rows of the
  // region's width.
  for (uint16_t b = 0; b < bands_; ++b) pairPlanes_[b] = pair_.data() + 2ull * width_ * b;
  return 0;
}

void QXKV3RegionDecoder::pack(uint32_t count, uint8_t* to) {
  const uint64_t n = static_cast<uint64_t>(count) * width_;
  // Within the image's range and the output type's.
  int32_t lo = config_.minValue, hi = config_.maxValue;
  // An image range of 0 to 4095 packed as type 5 becomes 0 to 255.
  switch (config_.outputType) {
    case 5:
      lo = std::clamp(lo, 0, 255);
      hi = std::clamp(hi, 0, 255);
      break;
    case 7:
      lo = std::clamp(lo, 0, 65535);
      hi = std::clamp(hi, 0, 65535);
      break;
    default:
      lo = std::clamp(lo, -32768, 32767);
      hi = std::clamp(hi, -32768, 32767);
      break;
  }
  // std::clamp needs lo <= hi; an inverted range makes every sample lo.
  if (hi < lo) hi = lo;
  if (config_.outputType == 5) {
    packAs<uint8_t>(pairPlanes_.data(), bands_, n, lo, hi, to);
  } else if (config_.outputType == 7) {
    packAs<uint16_t>(pairPlanes_.data(), bands_, n, lo, hi, to);
  } else {
    packAs<int16_t>(pairPlanes_.data(), bands_, n, lo, hi, to);
  }
}

int32_t QXKV3RegionDecoder::decodeRows(uint32_t count) {
  // Lack of room is answered without touching status_, so the decoder stays usable; a failed
  // synthesis or clamp is kept.
  if (held_ + count > outputRows_) return QXError::kKV3NotFound;
  int32_t status = synthesis_->nextRows(pairPlanes_.data(), count);
  if (status == 0 && config_.cmyk)
    status = QXKV3ComponentTransform::clampCmyk(pairPlanes_.data(), static_cast<uint64_t>(count) * width_,
                                                config_.storedTransform, static_cast<uint32_t>(config_.outputType),
                                                config_.minValue, config_.maxValue);
  if (status != 0) return status_ = status;
  // New rows go directly after those still held.
  pack(count, output_.data() + held_ * rowBytes_);
  held_ += count;
  lastDecoded_ += static_cast<int32_t>(count);
  return 0;
}

int32_t QXKV3RegionDecoder::decodeFirstRows() {
  if (status_ != 0) return status_;
  // No planes means allocate has not run.
  if (pairPlanes_.empty()) return QXError::kKV3NotFound;
  const int32_t y0 = region_.y0;
  // A y0 of 4 gives rows 4 and 5, a y0 of 5 only row 5. Either way the next pair starts on an even
  // row, which the loop in decodeStrip relies on.
  const int32_t last = std::min(y0 + 1 - (y0 & 1), region_.y1);
  return decodeRows(static_cast<uint32_t>(last - y0 + 1));
}

int32_t QXKV3RegionDecoder::decodeStrip(int32_t y0, int32_t y1, const uint8_t** out) {
  if (status_ != 0) return status_;
  // Strips must follow each other without gaps. The 2 makes room for the strip's rows plus one
  // more, since a pair may end at y1 + 1.
  if (y0 != nextRow_ || y1 < y0 || y1 > region_.y1 || static_cast<uint64_t>(y1 - y0) + 2 > outputRows_)
    return QXError::kKV3NotFound;
  // The buffer holds rows lastDecoded_ - held_ + 1 to lastDecoded_; those
  // above y0 belonged to the last strip, the rest move to the start.
  const int64_t firstHeld = static_cast<int64_t>(lastDecoded_) - held_ + 1;
  const uint32_t consumed = static_cast<uint32_t>(std::clamp<int64_t>(y0 - firstHeld, 0, held_));
  if (consumed > 0) {
    // The two ranges can overlap, hence memmove.
    std::memmove(output_.data(), output_.data() + consumed * rowBytes_, (held_ - consumed) * rowBytes_);
    held_ -= consumed;
  }
  // After strip 0 to 4 of a longer region, row 5 is already decoded and waits; strip 5 to 9 moves
  // it to the front and decodes 6 to 9.
  while (lastDecoded_ < y1) {
    const int32_t first = lastDecoded_ + 1;
    const int32_t last = std::min(first + 1, region_.y1);
    const int32_t status = decodeRows(static_cast<uint32_t>(last - first + 1));
    if (status != 0) return status;
  }
  // The pointer handed out leads into output_, so its samples last only until the next decodeStrip
  // or allocate.
  nextRow_ = y1 + 1;
  *out = output_.data();
  return 0;
}
