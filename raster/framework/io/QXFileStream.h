// A byte stream over a Win32 file handle, with full 64-bit positions: the
// stream for image files of 2^31 bytes and more.
#pragma once

#include <windows.h>

#include "raster/framework/io/QXStream.h"
#include "raster/framework/base/QXUtilException.h"

#include <string>

class QXFileStream : public QXStream {
 public:
  QXFileStream() = default;
  ~QXFileStream() override;
  QXFileStream(const QXFileStream&) = delete;
  QXFileStream& operator=(const QXFileStream&) = delete;

  bool isEOF() override { return eof_; }
  bool isOpen() override { return handle_ != INVALID_HANDLE_VALUE; }
  // Mode "r" opens an existing file for reading, else "w" creates or
  // truncates for writing; "+" adds the other access. Any other mode
  // (including "a") answers 1.
  int32_t open() override;
  int32_t close() override;
  uint32_t read(void* buffer, uint32_t count) override;
  uint32_t write(const void* buffer, uint32_t count) override;
  int32_t seek(int64_t offset, int32_t origin) override;
  int64_t tell() override;
  QXStream* duplicate() override;
  int32_t lastError() override { return QXError::kStreamFailure; }
  const char* id() override { return id_.c_str(); }

  // Stores name and mode (closing an open handle first); does not open.
  // 145011 for a null argument.
  virtual int32_t initialize(const char* name, const char* mode);

 private:
  enum Direction { kNone = 0, kRead = 1, kWrite = 2 };
  // The rule for switching between reading and writing: a seek of 0 from the
  // current position comes first.
  void turnTo(Direction direction);
  // SetFilePointer with a full 64-bit distance; false when this call failed.
  bool moveFilePointer(int64_t distance, DWORD method, int64_t* position);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool eof_ = false;
  std::string name_;
  std::string mode_;
  std::string id_;
  Direction direction_ = kNone;
};
