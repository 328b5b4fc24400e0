/*
 * Copies between streams, measures them and builds opened streams from file names. The copy
 * helpers start at the current positions of both streams and advance them. Helpers that build a
 * stream hold it in a unique_ptr until it is ready, so a failing step deletes it; a returned
 * stream belongs to the caller.
 */
#include "raster/framework/io/QXStreamHelpers.h"

#include "raster/framework/io/QXFileStream.h"
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/framework/io/QXPath.h"
#include "raster/framework/io/QXStdioStream.h"
#include "raster/framework/base/QXUtilException.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kChunk = 65536;

}  // namespace

int32_t copyStream(QXStream& dst, QXStream& src) {
  std::vector<uint8_t> chunk(kChunk);
  for (;;) {
    uint32_t n = src.read(chunk.data(), kChunk);
    // An answer of 0 ends the copy with kOk whatever its cause, since read gives only a count;
    // copyStreamBytes does notice a source that ends early.
    if (n == 0) return QXError::kOk;
    if (dst.write(chunk.data(), n) != n) return QXError::kStreamFailure;
  }
}

int32_t copyStreamBytes(QXStream& dst, QXStream& src, int64_t count) {
  std::vector<uint8_t> chunk(kChunk);
  while (count > 0) {
    // A count of 150,000 is moved as 65,536, 65,536 and 18,928 bytes; a count of 0 or less moves
    // nothing and succeeds.
    const auto want = static_cast<uint32_t>(std::min<int64_t>(count, kChunk));
    const uint32_t n = src.read(chunk.data(), want);
    if (n > 0 && dst.write(chunk.data(), n) != n) return dst.lastError();
    if (n < want) {
      const int32_t status = src.lastError();
      return status != QXError::kOk ? status : QXError::kStreamFailure;
    }
    count -= n;
  }
  return QXError::kOk;
}

int32_t closeAndDeleteStream(QXStream** stream) {
  if (!stream || !*stream) return QXError::kOk;
  const int32_t status = (*stream)->close();
  // The stream goes even when close failed, so the returned status is the only trace of that
  // failure.
  delete *stream;
  *stream = nullptr;
  return status;
}

QXMemoryStream* createMemoryStream() {
  auto stream = std::make_unique<QXMemoryStream>();
  if (stream->create(4096) != QXError::kOk || stream->open() != QXError::kOk) return nullptr;
  return stream.release();
}

int64_t streamSize(QXStream& stream) {
  const int64_t here = stream.tell();
  if (here < 0 || stream.seek(0, QXStream::kFromEnd) != QXError::kOk) return -1;
  const int64_t end = stream.tell();
  // The position is restored before end is tested, so a failed tell at the end still leaves the
  // stream where it was.
  if (stream.seek(here, QXStream::kFromStart) != QXError::kOk || end < 0) return -1;
  return end;
}

QXStream* duplicateStreamAtPosition(QXStream& stream) {
  const int64_t position = stream.tell();
  if (position < 0) return nullptr;
  std::unique_ptr<QXStream> copy(stream.duplicate());
  // A duplicated sub-stream shares its source: open moves that source to the window start, and the
  // seek brings it back to the position taken above.
  if (!copy || copy->open() != QXError::kOk || copy->seek(position, QXStream::kFromStart) != QXError::kOk)
    return nullptr;
  return copy.release();
}

namespace {

// Builds the stream over the path's native form, opened with "rb".
template <class Stream, int32_t (Stream::*init)(const char*, const char*)>
Stream* openByPath(const char* nativeName) {
  if (!nativeName) return nullptr;
  const QXPath path(nativeName);
  auto stream = std::make_unique<Stream>();
  if ((stream.get()->*init)(path.nativeName().c_str(), "rb") != QXError::kOk || stream->open() != QXError::kOk)
    return nullptr;
  return stream.release();
}

}  // namespace

QXStdioStream* openStdioStreamByPath(const char* nativeName) {
  return openByPath<QXStdioStream, &QXStdioStream::initNarrow>(nativeName);
}

QXFileStream* openFileStreamByPath(const char* nativeName) {
  return openByPath<QXFileStream, &QXFileStream::initialize>(nativeName);
}

int64_t fileSizeByPath(const char* nativeName) {
  if (!nativeName) return -1;
  // The attributes can be readable for a file that cannot be opened, so opening it is tried first.
  FILE* probe = std::fopen(nativeName, "rb");
  if (!probe) return -1;
  std::fclose(probe);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(nativeName, GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4,294,967,301.
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool streamIsOpen(QXStream& stream) { return stream.isOpen(); }
