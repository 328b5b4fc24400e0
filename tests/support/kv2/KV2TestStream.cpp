/*
 * Serves reads from a shared byte array, with an optional run of zero bytes that takes up file
 * positions but no memory. Position, open state and end flag belong to one stream, while bytes and
 * log are shared with its duplicates. A stream must be opened before read or seek succeeds.
 */
#include "tests/support/kv2/KV2TestStream.h"

#include <algorithm>
#include <cstring>

namespace kv2test {

TestStream::TestStream(std::vector<uint8_t> bytes)
    : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))),
      log_(std::make_shared<std::vector<ReadRecord>>()) {}

TestStream::TestStream(std::shared_ptr<const std::vector<uint8_t>> bytes, std::shared_ptr<std::vector<ReadRecord>> log)
    : bytes_(std::move(bytes)), log_(std::move(log)) {}

TestStream::~TestStream() = default;

int32_t TestStream::open() {
  if (open_) return 145012;
  if (failOpens_ > 0) {
    --failOpens_;
    return lastError_ = 1;
  }
  open_ = true;
  position_ = 0;
  eof_ = false;
  return 0;
}

int32_t TestStream::close() {
  if (!open_) return lastError_ = 1;
  open_ = false;
  return 0;
}

uint32_t TestStream::read(void* buffer, uint32_t count) {
  if (!open_) {
    lastError_ = 1;
    return 0;
  }
  const uint64_t total = size();
  const uint64_t available = position_ < total ? total - position_ : 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  // Logs the count asked for, even when fewer bytes follow.
  if (log_) log_->push_back({position_, count});
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Copies in runs that stop at the gap's edges. With a gap of 5 at byte 10, reading 10 bytes from
  // 8 gives bytes 8 and 9, five zeros, then stored bytes 10 to 12.
  for (uint32_t done = 0; done < n;) {
    const uint64_t at = position_ + done;
    uint64_t run = n - done;
    if (gap_ && at >= gap_->at && at < gap_->at + gap_->size) {
      run = std::min<uint64_t>(run, gap_->at + gap_->size - at);
      std::memset(out + done, 0, run);
    } else {
      const uint64_t real = gap_ && at >= gap_->at ? at - gap_->size : at;
      if (gap_ && at < gap_->at) run = std::min<uint64_t>(run, gap_->at - at);
      std::memcpy(out + done, bytes_->data() + real, run);
    }
    done += static_cast<uint32_t>(run);
  }
  position_ += n;
  // Reading exactly up to the end leaves the flag clear; it takes a short read to set it.
  if (n < count) eof_ = true;
  return n;
}

uint32_t TestStream::write(const void*, uint32_t) {
  lastError_ = 1;
  return 0;
}

int32_t TestStream::seek(int64_t offset, int32_t origin) {
  ++seeks_;
  if (!open_) return lastError_ = 1;
  int64_t base = 0;
  if (origin == kFromCurrent)
    base = static_cast<int64_t>(position_);
  else if (origin == kFromEnd)
    base = static_cast<int64_t>(size());
  else if (origin != kFromStart)
    return lastError_ = 1;
  // A target past the end is accepted, and the next read then gives 0 bytes.
  const int64_t target = base + offset;
  if (target < 0) return lastError_ = 1;
  position_ = static_cast<uint64_t>(target);
  eof_ = false;
  return 0;
}

int64_t TestStream::tell() { return open_ ? static_cast<int64_t>(position_) : -1; }

// The copy starts closed at position 0, and pending open failures are not passed on.
QXStream* TestStream::duplicate() {
  auto* copy = new TestStream(bytes_, log_);
  copy->gap_ = gap_;
  return copy;
}

}  // namespace kv2test
