// A growable in-memory byte stream. Positions and growth are computed in
// 64 bits; the content is limited to 2^31 - 1 bytes.
#pragma once

#include "raster/framework/io/QXStream.h"

#include <cstddef>
#include <cstdlib>

class QXMemoryStream : public QXStream {
 public:
  using AllocFn = void* (*)(size_t size);
  using FreeFn = void (*)(void* block);
  using ReallocFn = void* (*)(void* block, size_t size);

  static constexpr int64_t kMaxSize = 0x7FFFFFFF;

  QXMemoryStream() = default;
  ~QXMemoryStream() override;
  QXMemoryStream(const QXMemoryStream&) = delete;
  QXMemoryStream& operator=(const QXMemoryStream&) = delete;

  bool isEOF() override { return eof_; }
  bool isOpen() override { return open_; }
  // Opens over the content kept so far, at position 0.
  int32_t open() override;
  // Keeps the content; the position becomes -1.
  int32_t close() override;
  uint32_t read(void* buffer, uint32_t count) override;
  uint32_t write(const void* buffer, uint32_t count) override;
  // A target before the start or beyond the size answers 1.
  int32_t seek(int64_t offset, int32_t origin) override;
  // The position as an unsigned 32-bit value (4294967295 while closed).
  int64_t tell() override;
  // An independent, open copy of the whole content at position 0.
  QXStream* duplicate() override;
  int32_t lastError() override { return status_; }
  const char* id() override { return "qx_dynamicmemstream:"; }

  // Allocates the initial buffer with the given callbacks (realloc may be
  // null: growth then allocates, copies and frees; a null alloc or free
  // keeps the C library's). Does not open.
  virtual int32_t create(uint32_t initialCapacity, AllocFn alloc, FreeFn free, ReallocFn realloc);
  virtual int32_t create(uint32_t initialCapacity);

  int64_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

 private:
  bool grow(int64_t needed);

  uint8_t* data_ = nullptr;
  uint32_t initialCapacity_ = 0;
  int64_t capacity_ = 0;
  int64_t size_ = 0;
  int64_t position_ = -1;
  bool open_ = false;
  AllocFn alloc_ = std::malloc;
  FreeFn free_ = std::free;
  ReallocFn realloc_ = std::realloc;
  int32_t status_ = 1;
  bool eof_ = false;
};
