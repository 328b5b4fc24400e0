// The stream image reader over a file named by a path. It picks the stream
// class by the file's size (a stdio stream below 2^31 bytes, a Win32 file
// stream from 2^31 on), owns that stream, dispatches on the header and then
// reads the world file that may lie beside the image.
#pragma once

#include "raster/framework/io/QXPath.h"
#include "raster/framework/readers/QXStreamImageReader.h"

#include <cstdint>
#include <string>

class QXFileImageReader : public QXStreamImageReader {
 public:
  // Opens the file and builds the decoder's reader. Throws 13002 when the
  // file cannot be sized or opened, and the dispatch's codes; nothing is left
  // open on failure.
  QXFileImageReader(const QXPath& path, QXDelegateHolder* delegateHolder, int32_t mode);
  ~QXFileImageReader() override;

  const QXPath& path() const { return path_; }

  // The world file beside an image: the image's file name with its
  // extension replaced by "OBW", or with ".OBW" appended when the file name
  // has none (a '.' in a folder name is no extension). Empty when the path
  // names no file.
  static std::string worldFilePath(const std::string& imagePath);

 private:
  void initialize();
  // Up to six lines: X resolution, X rotation, Y rotation, Y resolution (its
  // absolute value), X origin, Y origin; all six make the image
  // georeferenced. A missing file or fewer lines is no failure.
  void readWorldFile();
  // The decoder's reader, then the owned stream.
  void releaseOwned();

  QXPath path_;
  QXStream* ownedStream_;
  bool ownsStream_ = true;
};
