// A byte stream over a C stdio file: the stream for image files below
// 2^31 bytes. Seek offsets must fit in a signed 32-bit integer.
#pragma once

#include "raster/framework/io/QXStream.h"
#include "raster/framework/base/QXUtilException.h"

#include <cstdio>
#include <string>

class QXStdioStream : public QXStream {
 public:
  QXStdioStream() = default;
  ~QXStdioStream() override;
  QXStdioStream(const QXStdioStream&) = delete;
  QXStdioStream& operator=(const QXStdioStream&) = delete;

  bool isEOF() override;
  bool isOpen() override { return file_ != nullptr; }
  int32_t open() override;
  int32_t close() override;
  uint32_t read(void* buffer, uint32_t count) override;
  uint32_t write(const void* buffer, uint32_t count) override;
  int32_t seek(int64_t offset, int32_t origin) override;
  int64_t tell() override;
  QXStream* duplicate() override;
  int32_t lastError() override { return QXError::kStreamFailure; }
  const char* id() override { return id_.c_str(); }

  // Store name and mode (closing an open file first); they do not open.
  // 145011 for a null argument. The UTF-8 form is converted to UTF-16 when
  // the file is opened.
  virtual int32_t initNarrow(const char* name, const char* mode);
  virtual int32_t initUtf8(const char* name, const char* mode);
  virtual int32_t initWide(const char16_t* name, const char16_t* mode);

 private:
  enum Direction { kNone = 0, kRead = 1, kWrite = 2 };
  enum NameKind { kNoName = 0, kUtf8Name = 1, kWideName = 2, kNarrowName = 3 };
  void reset();
  int32_t storeName(const char* name, const char* mode, NameKind kind);
  void turnTo(Direction direction);

  FILE* file_ = nullptr;
  Direction direction_ = kNone;
  std::string name_;  // narrow or UTF-8 names
  std::string mode_;
  std::u16string wideName_;
  std::u16string wideMode_;
  NameKind kind_ = kNoName;
  std::string id_;
};

// UTF-8 to UTF-16, leniently: each lead byte takes the number of
// continuation bytes the UTF-8 table gives it, without validation; values
// above U+10FFFF are dropped and a sequence cut short by the end of the text
// ends the conversion.
std::u16string utf8ToUtf16(const std::string& text);
// UTF-16 to UTF-8 (unpaired surrogates are encoded as they stand).
std::string utf16ToUtf8(const std::u16string& text);
