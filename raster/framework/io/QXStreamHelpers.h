// Free helpers over byte streams: copying, sizing, opening by path.
#pragma once

#include "raster/framework/io/QXStream.h"

#include <cstdint>

class QXFileStream;
class QXMemoryStream;
class QXStdioStream;

// Copies src into dst in chunks of 65,536 bytes until a read answers 0;
// 1 when a write comes up short, else 0.
int32_t copyStream(QXStream& dst, QXStream& src);
// Copies exactly `count` bytes. A source that runs out before `count` bytes
// (a short or empty read) is a failure: src.lastError() (1 when that answers
// 0); a short write answers dst.lastError(). The bytes read before the
// failure are written first.
int32_t copyStreamBytes(QXStream& dst, QXStream& src, int64_t count);
// Closes and deletes the stream and nulls the pointer; the close status
// (0 for a null pointer).
int32_t closeAndDeleteStream(QXStream** stream);
// A new memory stream of 4,096 bytes, open; null when it cannot be made.
QXMemoryStream* createMemoryStream();
// The size by seeking to the end and back; -1 when any step fails.
int64_t streamSize(QXStream& stream);
// A duplicate, opened and sought to this stream's position; null on failure.
QXStream* duplicateStreamAtPosition(QXStream& stream);
// Open the named file for reading ("rb"); null on failure.
QXStdioStream* openStdioStreamByPath(const char* nativeName);
QXFileStream* openFileStreamByPath(const char* nativeName);
// The 64-bit size of a file that can be opened for reading; -1 otherwise.
int64_t fileSizeByPath(const char* nativeName);
bool streamIsOpen(QXStream& stream);
