// A window [start, end) over another stream, for images embedded in a larger
// file. It keeps no position of its own: its position is the source's
// position minus the window start, so sub-streams (and their duplicates)
// over one source must re-seek before each use in turn.
#pragma once

#include "raster/framework/io/QXStream.h"
#include "raster/framework/base/QXUtilException.h"

class QXSubStream : public QXStream {
 public:
  QXSubStream() = default;
  // Closes the source and deletes it when owned.
  ~QXSubStream() override;
  QXSubStream(const QXSubStream&) = delete;
  QXSubStream& operator=(const QXSubStream&) = delete;

  bool isEOF() override { return eof_; }
  // Forwarded to the source: closing a sub-stream closes its source.
  bool isOpen() override;
  int32_t close() override;
  // Opens the source when needed and seeks it to the window start.
  int32_t open() override;
  // Reads stop at the window end.
  uint32_t read(void* buffer, uint32_t count) override;
  uint32_t write(const void* buffer, uint32_t count) override;
  // Relative to the window; a target outside it answers 145011.
  int32_t seek(int64_t offset, int32_t origin) override;
  int64_t tell() override;
  // A sub-stream over the same source and window, not owning, not opened.
  QXStream* duplicate() override;
  int32_t lastError() override { return QXError::kStreamFailure; }
  const char* id() override { return "qx_substream:"; }

  // Takes a new source and window. A refused window (end before start, or a
  // null source: 1 and 145011) leaves the previous source, window and
  // ownership exactly as they were. Otherwise the previous source is closed
  // and, when owned, deleted.
  virtual int32_t initialize(QXStream* source, int64_t start, int64_t end, bool owning);

  QXStream* source() const { return source_; }
  int64_t windowStart() const { return start_; }
  int64_t windowEnd() const { return end_; }

 private:
  void dropSource();

  QXStream* source_ = nullptr;
  bool owning_ = false;
  int64_t start_ = 0;
  int64_t end_ = 0;
  bool eof_ = false;
};
