/*
 * Holds the current pair of reader builders in one program-wide variable, starting with the
 * library's own two. The pair is handed out by value, so a caller that has fetched it is
 * unaffected by a later replacement.
 */
#include "raster/framework/readers/QXDecoderReaders.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv3/QXKV3ImageReader.h"

namespace {

QXDecoderReaderBuilders g_builders = {&createKV2ImageReader, &createKV3ImageReader};

}  // namespace

QXImageReader* createKV2ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, int32_t mode) {
  return new QXKV2ImageReader(stream, delegateHolder, mode);
}

QXImageReader* createKV3ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, bool keepOpen,
                                    int32_t mode) {
  return new QXKV3ImageReader(stream, delegateHolder, keepOpen, mode);
}

QXDecoderReaderBuilders decoderReaderBuilders() { return g_builders; }

QXDecoderReaderBuilders setDecoderReaderBuilders(QXDecoderReaderBuilders builders) {
  // Copied before the overwrite, so passing the answer back in later undoes the replacement.
  QXDecoderReaderBuilders previous = g_builders;
  g_builders.kv2 = builders.kv2 ? builders.kv2 : &createKV2ImageReader;
  g_builders.kv3 = builders.kv3 ? builders.kv3 : &createKV3ImageReader;
  return previous;
}
