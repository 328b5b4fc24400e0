#include "raster/framework/readers/QXDecoderReaders.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2ImageReader.h"

namespace {

QXDecoderReaderBuilders g_builders = {&createKV2ImageReader, &createKV3ImageReader};

}  // namespace

QXImageReader* createKV2ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, int32_t mode) {
  return new QXKV2ImageReader(stream, delegateHolder, mode);
}

// No decoder of the newer generation is built into the library yet: its
// headers are recognised and refused.
QXImageReader* createKV3ImageReader(QXStream*, QXDelegateHolder*, bool, int32_t) {
  throw QXUtilException(QXError::kReaderNoDecoder);
}

QXDecoderReaderBuilders decoderReaderBuilders() { return g_builders; }

QXDecoderReaderBuilders setDecoderReaderBuilders(QXDecoderReaderBuilders builders) {
  QXDecoderReaderBuilders previous = g_builders;
  g_builders.kv2 = builders.kv2 ? builders.kv2 : &createKV2ImageReader;
  g_builders.kv3 = builders.kv3 ? builders.kv3 : &createKV3ImageReader;
  return previous;
}
