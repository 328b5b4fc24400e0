#include "raster/kv2/QXKV2ImageReader.h"

#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2IndexedDecoder.h"
#include "raster/kv2/QXKV2PlainDecoder.h"
#include "raster/kv2/QXKV2RenderStage.h"

#include <cstring>

QXKV2ImageReader::QXKV2ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, int32_t mode)
    : QXImageReader(delegateHolder), stream_(stream) {
  if (!stream_) throw QXUtilException(QXError::kNullHandle);
  // The decoder gets a stream of its own; the given one serves the metadata.
  stream_->close();
  std::unique_ptr<QXStream> copy(stream_->duplicate());
  if (!copy) throw QXUtilException(QXError::kNullHandle);
  if (!stream_->isOpen()) stream_->open();
  const bool keepOpen = (mode & 1) != 0;
  const bool cache = mode == 6 || mode == 7;

  metadata_ = std::make_unique<QXKV2MetadataHolder>(stream_);
  readNoDither();
  if (mode < 0 || mode > kMaxMode) throw QXUtilException(QXError::kReaderMode);
  QXStreamHandle handle(copy.release());
  if (mode == 2 || mode == 3)
    decoder_ = std::make_unique<QXKV2PlainDecoder>(handle, nullptr, dither_, keepOpen, cache);
  else
    decoder_ = std::make_unique<QXKV2IndexedDecoder>(handle, nullptr, dither_, keepOpen, cache);
  initFromMetadata();
  // Every band of the file must have its place in the colour space.
  if (static_cast<uint32_t>(bandsForColorSpace(colorSpace())) != decoder_->bands())
    throw QXUtilException(QXError::kReaderUnsupported);
  // The render stage forms its sample range from the bits per sample; a
  // width of 32 or more has none and is refused here, at open.
  QXKV2RenderStage::bitsPerSample(metadata_.get());
}

QXKV2ImageReader::~QXKV2ImageReader() = default;

int32_t QXKV2ImageReader::width() { return static_cast<int32_t>(decoder_->width()); }
int32_t QXKV2ImageReader::height() { return static_cast<int32_t>(decoder_->height()); }
int32_t QXKV2ImageReader::numBands() { return static_cast<int32_t>(decoder_->bands()); }
int32_t QXKV2ImageReader::numLevels() { return static_cast<int32_t>(decoder_->levels()); }

void QXKV2ImageReader::getVersion(uint8_t* out) {
  if (out) std::memcpy(out, decoder_->version(), 3);
}

QXMetadataHolder* QXKV2ImageReader::metadata() { return metadata_.get(); }

QXKV2Decoder* QXKV2ImageReader::decoder() { return decoder_.get(); }

QXRenderStage* QXKV2ImageReader::createRenderStage() { return new QXKV2RenderStage(*this); }
