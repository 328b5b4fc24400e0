/*
 * Picks one decoder's reader from the stream's header bytes and puts it behind the common image
 * interface. The constructor only stores its arguments, so dispatchFormat must succeed before the
 * forwarding operations can answer. After that, values reach callers by two routes: base-class
 * fields filled from the chosen reader at dispatch, and calls passed on through inner().
 */
#include "raster/framework/readers/QXStreamImageReader.h"

#include "raster/framework/readers/QXDecoderReaders.h"
#include "raster/framework/io/QXFileSignature.h"
#include "raster/framework/io/QXStream.h"
#include "raster/framework/base/QXUtilException.h"

#include <cstring>

QXStreamImageReader::QXStreamImageReader(int32_t mode, QXStream* stream, QXDelegateHolder* delegateHolder)
    : QXImageReader(delegateHolder), stream_(stream), mode_(mode) {}

QXStreamImageReader::~QXStreamImageReader() { releaseDecoderReaders(); }

void QXStreamImageReader::releaseDecoderReaders() {
  // inner_ is a bare alias into one of the two owners, so it is cleared before they destroy the
  // reader.
  inner_ = nullptr;
  kv2Reader_.reset();
  kv3Reader_.reset();
}

void QXStreamImageReader::dispatchFormat() {
  const bool keepOpen = mode_ == 1 || mode_ == 3 || mode_ == 5 || mode_ == 7;
  if (!stream_ || !stream_->isOpen()) throw QXUtilException(QXError::kReaderStreamNotOpen);
  if (stream_->seek(0, QXStream::kFromStart) != 0) throw QXUtilException(QXError::kReaderStreamPosition);
  uint8_t header[5] = {0, 0, 0, 0, 0};
  if (stream_->read(header, sizeof header) < sizeof header) throw QXUtilException(QXError::kReaderHeaderShort);
  if (!hasFileSignature(header)) throw QXUtilException(QXError::kReaderBadHeader);

  const int8_t version = static_cast<int8_t>(header[4]);
  const QXDecoderReaderBuilders builders = decoderReaderBuilders();
  if (version == 3) {
    if (stream_->seek(0, QXStream::kFromStart) != 0) throw QXUtilException(QXError::kReaderStreamPosition);
    // Set before the build, so it stays true when the builder throws; isKV3 looks at whether the
    // reader exists instead.
    kv3Header_ = true;
    kv3Reader_.reset(builders.kv3(stream_, delegateHolder_, keepOpen, mode_));
    inner_ = kv3Reader_.get();
  } else if (version < 3) {
    kv3Header_ = false;
    kv2Reader_.reset(builders.kv2(stream_, delegateHolder_, mode_));
    inner_ = kv2Reader_.get();
  } else {
    throw QXUtilException(QXError::kReaderBadHeader);
  }
  QXImageReader& reader = inner();

  // The base getters for these fields are not virtual and read this object's own members, so
  // without this step they would answer the defaults. The answers of the six calls below can be
  // ignored, because each writes its value whatever the georeferenced flag says.
  georeferenced_ = reader.isGeoreferenced();
  reader.xResolution(&xResolution_);
  reader.yResolution(&yResolution_);
  reader.xOrigin(&xOrigin_);
  reader.yOrigin(&yOrigin_);
  reader.xRotation(&xRotation_);
  reader.yRotation(&yRotation_);
  dither_ = reader.dither();
  colorMap_ = reader.colorMap();
  double window = -1.0;
  double level = -1.0;
  // When the decoder's reader has no window and level, the optionals are left alone and the -1.0
  // placeholders are not stored.
  if (reader.getWindowLevel(&window, &level)) {
    window_ = window;
    level_ = level;
  }
  pixelProps_ = reader.pixelProps();
}

QXImageReader& QXStreamImageReader::inner() const {
  // A forwarded call made before a reader was built fails with the same code as a closed stream.
  if (!inner_) throw QXUtilException(QXError::kReaderStreamNotOpen);
  return *inner_;
}

int32_t QXStreamImageReader::width() { return inner().width(); }
int32_t QXStreamImageReader::height() { return inner().height(); }
int32_t QXStreamImageReader::numBands() { return inner().numBands(); }
int32_t QXStreamImageReader::numLevels() { return inner().numLevels(); }
bool QXStreamImageReader::reserved5() { return inner().reserved5(); }
QXPixelValue QXStreamImageReader::noDataPixel() { return inner().noDataPixel(); }
void QXStreamImageReader::getVersion(uint8_t* out) { inner().getVersion(out); }
QXMetadataHolder* QXStreamImageReader::metadata() { return inner().metadata(); }
QXKV2Decoder* QXStreamImageReader::decoder() { return inner().decoder(); }
QXRenderStage* QXStreamImageReader::createRenderStage() { return inner().createRenderStage(); }
bool QXStreamImageReader::formatFlag() { return inner().formatFlag(); }
int32_t QXStreamImageReader::blockSize() { return inner().blockSize(); }
bool QXStreamImageReader::hasKV2Data() { return inner().hasKV2Data(); }
