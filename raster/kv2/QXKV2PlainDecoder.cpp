/*
 * Gives the base decoder its plain block iterators and makes copies of the decoder that carry the
 * same settings.
 */
#include "raster/kv2/QXKV2PlainDecoder.h"

#include "raster/framework/base/QXUtilException.h"

QXKV2PlainDecoder::QXKV2PlainDecoder(QXStreamHandle stream, void* reserved, bool dither, bool keepOpen, bool cache)
    : QXKV2Decoder(stream, reserved, dither, keepOpen, cache) {}

std::unique_ptr<QXKV2BlockIterator> QXKV2PlainDecoder::createBlockIterator(uint32_t subband, int32_t x0, int32_t y0,
                                                                           int32_t x1, int32_t y1) {
  auto it = std::make_unique<QXKV2PlainBlockIterator>(this);
  // Prepared here, so the caller receives an iterator already set to its subband and rectangle.
  it->prepare(subband, x0, y0, x1, y1);
  return it;
}

std::unique_ptr<QXKV2Decoder> QXKV2PlainDecoder::duplicate() {
  QXStream* copy = stream_.get()->duplicate();
  // Checked before the handle is made, so no decoder is built over a null stream.
  if (!copy) throw QXUtilException(QXError::kNullHandle);
  return std::make_unique<QXKV2PlainDecoder>(QXStreamHandle(copy), reserved_, dither_, keepOpen_, cache_);
}
