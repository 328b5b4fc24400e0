/*
 * Reads the block rectangles of all subbands once, at construction, and answers later region
 * queries from the indexes built then. The iterators it hands out work on those indexes through a
 * pointer, so they must not outlive the decoder.
 */
#include "raster/kv2/QXKV2IndexedDecoder.h"

#include "raster/framework/base/QXUtilException.h"

QXKV2IndexedDecoder::QXKV2IndexedDecoder(QXStreamHandle stream, void* reserved, bool dither, bool keepOpen,
                                         bool cache)
    : QXKV2Decoder(stream, reserved, dither, keepOpen, cache) {
  beginAccess();
  indexes_.reserve(subbandCount());
  for (uint32_t s = 0; s < subbandCount(); ++s) {
    const uint32_t count = subbandHeader(s).blockCount();
    std::vector<QXKV2BlockIndex::Rect> rects(count);
    for (uint32_t k = 0; k < count; ++k) {
      int32_t r[4];
      readBlockRectangle(s, k, r);
      rects[k] = {r[0], r[1], r[2], r[3]};
    }
    // Appended in subband order, since blockIndex() looks an index up by subband number; a subband
    // without blocks still gets an empty one.
    indexes_.emplace_back(std::move(rects));
  }
  endAccess();
}

std::unique_ptr<QXKV2BlockIterator> QXKV2IndexedDecoder::createBlockIterator(uint32_t subband, int32_t x0,
                                                                             int32_t y0, int32_t x1, int32_t y1) {
  auto it = std::make_unique<QXKV2IndexedBlockIterator>(this, &indexes_);
  it->prepare(subband, x0, y0, x1, y1);
  return it;
}

// The copy shares no index: its constructor reads the rectangles again through the duplicated
// stream.
std::unique_ptr<QXKV2Decoder> QXKV2IndexedDecoder::duplicate() {
  QXStream* copy = stream_.get()->duplicate();
  if (!copy) throw QXUtilException(QXError::kNullHandle);
  return std::make_unique<QXKV2IndexedDecoder>(QXStreamHandle(copy), reserved_, dither_, keepOpen_, cache_);
}
