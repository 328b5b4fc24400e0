// The byte-stream interface every file access of the library goes through.
//
// The slot order of the virtual operations is fixed. Streams never throw:
// a failure is a non-zero status (the codes of QXUtilException.h) or a short
// count. No stream has a lock; one thread uses a stream at a time.
#pragma once

#include <cstdint>

class QXStream {
 public:
  // Seek origins.
  static constexpr int32_t kFromStart = 1;
  static constexpr int32_t kFromCurrent = 2;
  static constexpr int32_t kFromEnd = 3;

  virtual ~QXStream();
  virtual bool isEOF() = 0;
  virtual bool isOpen() = 0;
  // Opens with the parameters given at initialisation; 0 or a status.
  virtual int32_t open() = 0;
  virtual int32_t close() = 0;
  // Answer the number of bytes transferred.
  virtual uint32_t read(void* buffer, uint32_t count) = 0;
  virtual uint32_t write(const void* buffer, uint32_t count) = 0;
  // 0 or a status; origin is kFromStart, kFromCurrent or kFromEnd.
  virtual int32_t seek(int64_t offset, int32_t origin) = 0;
  // The position, or a negative value on failure.
  virtual int64_t tell() = 0;
  // A new, not yet opened stream over the same data, or null.
  virtual QXStream* duplicate() = 0;
  virtual int32_t lastError() = 0;
  virtual const char* id() = 0;

 protected:
  QXStream() = default;
  QXStream(const QXStream&) = default;
  QXStream& operator=(const QXStream&) = default;
};
