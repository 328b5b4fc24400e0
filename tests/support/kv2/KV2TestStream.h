// A QXStream over a shared, read-only byte array for tests: duplicates share
// the bytes, every read is logged (offset and count), and opening can be made
// to fail.
#pragma once

#include "raster/framework/io/QXStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kv2test {

struct ReadRecord {
  uint64_t offset;
  uint32_t count;
};

class TestStream : public QXStream {
 public:
  // The stream starts closed.
  explicit TestStream(std::vector<uint8_t> bytes);
  // A null log keeps none (for tests that count the heap).
  TestStream(std::shared_ptr<const std::vector<uint8_t>> bytes, std::shared_ptr<std::vector<ReadRecord>> log);
  ~TestStream() override;

  bool isEOF() override { return eof_; }
  bool isOpen() override { return open_; }
  int32_t open() override;
  int32_t close() override;
  uint32_t read(void* buffer, uint32_t count) override;
  uint32_t write(const void* buffer, uint32_t count) override;
  int32_t seek(int64_t offset, int32_t origin) override;
  int64_t tell() override;
  QXStream* duplicate() override;
  int32_t lastError() override { return lastError_; }
  const char* id() override { return "kv2test_stream:"; }

  // Reads of this stream and of every duplicate, in order.
  std::vector<ReadRecord>& log() { return *log_; }
  // Seeks of this stream (not of its duplicates) since it was made.
  uint64_t seekCount() const { return seeks_; }
  const std::vector<uint8_t>& bytes() const { return *bytes_; }
  // The number of open calls to fail from now on.
  void failOpens(int count) { failOpens_ = count; }
  // Reads see size zero bytes inserted before byte `at` (a large file whose
  // middle is not kept in memory); duplicates see the same.
  void setGap(uint64_t at, uint64_t size) { gap_ = std::make_shared<Gap>(Gap{at, size}); }
  uint64_t size() const { return bytes_->size() + (gap_ ? gap_->size : 0); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::shared_ptr<std::vector<ReadRecord>> log_;
  struct Gap {
    uint64_t at, size;
  };
  std::shared_ptr<const Gap> gap_;
  uint64_t position_ = 0;
  uint64_t seeks_ = 0;
  bool open_ = false;
  bool eof_ = false;
  int32_t lastError_ = 0;
  int failOpens_ = 0;
};

}  // namespace kv2test
