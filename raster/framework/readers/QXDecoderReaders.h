// The builders of the two decoders' readers that the format dispatch calls.
// Tests put builders of their own in place (setDecoderReaderBuilders) to run
// the dispatch, the file reader and the plug-in object over test doubles.
#pragma once

#include <cstdint>

class QXDelegateHolder;
class QXImageReader;
class QXStream;

// Builds the older generation's reader over the stream positioned just after
// the five header bytes. Failures are QXUtilExceptions.
using QXKV2ReaderBuilder = QXImageReader* (*)(QXStream* stream, QXDelegateHolder* delegateHolder, int32_t mode);
// Builds the newer generation's reader over the stream positioned at 0.
using QXKV3ReaderBuilder = QXImageReader* (*)(QXStream* stream, QXDelegateHolder* delegateHolder, bool keepOpen,
                                              int32_t mode);

struct QXDecoderReaderBuilders {
  QXKV2ReaderBuilder kv2;
  QXKV3ReaderBuilder kv3;
};

// The library's own builders.
QXImageReader* createKV2ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, int32_t mode);
QXImageReader* createKV3ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, bool keepOpen,
                                    int32_t mode);

// The builders the dispatch uses now.
QXDecoderReaderBuilders decoderReaderBuilders();
// Replaces them; a null entry restores the library's own builder. Answers the
// builders that were in force.
QXDecoderReaderBuilders setDecoderReaderBuilders(QXDecoderReaderBuilders builders);
