/*
 * Turns a path into a working image reader. The stream is opened while the base class is being
 * built; the constructor then checks and rewinds it, has the format dispatch run, and last lets
 * the world file overwrite the georeference fields. A failed construction and the destructor share
 * one release routine.
 */
#include "raster/framework/readers/QXFileImageReader.h"

#include "raster/framework/io/QXFileStream.h"
#include "raster/framework/io/QXStdioStream.h"
#include "raster/framework/io/QXStream.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/base/QXUtilException.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// 2147483648 bytes: a file one byte shorter still goes to stdio.
constexpr int64_t kLargeFileSize = int64_t{1} << 31;

// The stream for the file: none when its size cannot be had, stdio below
// 2^31 bytes, the Win32 file stream from there on.
QXStream* openStreamFor(const QXPath& path) {
  const int64_t size = fileSizeByPath(path.nativeName().c_str());
  if (size < 0) return nullptr;
  if (size < kLargeFileSize) return openStdioStreamByPath(path.nativeName().c_str());
  return openFileStreamByPath(path.nativeName().c_str());
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// The base is built first, so stream_ is already set when ownedStream_ copies it. A null stream
// passes through here and is refused in initialize().
QXFileImageReader::QXFileImageReader(const QXPath& path, QXDelegateHolder* delegateHolder, int32_t mode)
    : QXStreamImageReader(mode, openStreamFor(path), delegateHolder), path_(path), ownedStream_(stream_) {
  try {
    initialize();
  } catch (...) {
    // A throwing constructor runs no destructor of this class: release what
    // was built here, the decoder's reader before the stream it reads.
    releaseOwned();
    throw;
  }
}

QXFileImageReader::~QXFileImageReader() { releaseOwned(); }

void QXFileImageReader::releaseOwned() {
  releaseDecoderReaders();
  if (ownsStream_ && ownedStream_) {
    // Both pointers name the same stream, so both are cleared; a second call then finds nothing to
    // delete.
    stream_ = nullptr;
    delete ownedStream_;
    ownedStream_ = nullptr;
  }
}

void QXFileImageReader::initialize() {
  if (!stream_ || !stream_->isOpen()) throw QXUtilException(QXError::kReaderStreamNotOpen);
  if (stream_->seek(0, QXStream::kFromStart) != 0) throw QXUtilException(QXError::kReaderStreamNotOpen);
  dispatchFormat();
  readWorldFile();
}

std::string QXFileImageReader::worldFilePath(const std::string& imagePath) {
  size_t nameStart = imagePath.size();
  while (nameStart > 0 && !isSeparator(imagePath[nameStart - 1])) --nameStart;
  if (nameStart == imagePath.size()) return std::string();
  const size_t dot = imagePath.rfind('.');
  // For "a.b/pic" the dot lies before the file name, so the result is "a.b/pic.OBW"; "a.b/pic.tif"
  // gives the same name.
  if (dot != std::string::npos && dot >= nameStart) return imagePath.substr(0, dot + 1) + "OBW";
  return imagePath + ".OBW";
}

void QXFileImageReader::readWorldFile() {
  const std::string name = worldFilePath(path_.nativeName());
  if (name.empty()) return;
  FILE* file = std::fopen(name.c_str(), "rt");
  if (!file) return;
  double* const targets[6] = {&xResolution_, &xRotation_, &yRotation_, &yResolution_, &xOrigin_, &yOrigin_};
  char line[80];
  for (int i = 0; i < 6; ++i) {
    // A short file keeps the values read so far and leaves the remaining fields as they were.
    if (!std::fgets(line, sizeof line, file)) break;
    double value = std::strtod(line, nullptr);
    if (i == 3 && value < 0.0) value = -value;
    *targets[i] = value;
    if (i == 5) georeferenced_ = true;
  }
  std::fclose(file);
}
