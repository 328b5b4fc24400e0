/*
 * Reads a KV2 file through one seekable stream and turns its block records into block sets.
 * Construction reads the header first, since the band count, level count and file size it yields
 * bound the subband headers and block records read later. A fetch then decodes a record into the
 * current set, derives the code-block lengths from the distances between offsets, and either
 * answers that set or moves it into a kept slot. Code-block bytes come separately through a
 * read-ahead buffer. Both paths share the stream and the tracked position, so code that moves the
 * stream directly must mark the position unknown.
 */
#include "raster/kv2/QXKV2Decoder.h"

#include "raster/framework/base/QXSync.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXFileSignature.h"
#include "raster/kv2/QXKV2File.h"
#include "raster/kv2/QXKV2Lifting.h"

#include <algorithm>
#include <cstring>

namespace F = QXKV2File;

namespace {
[[noreturn]] void fail(int32_t code) { throw QXUtilException(code); }

// Bytes a code-block read brings in beyond what it asks for.
constexpr uint64_t kReadAhead = 64 * 1024;

// The most significant byte comes first: 00 00 01 02 gives 258. The bytes are widened to unsigned
// before shifting, because a promoted int would overflow when a first byte of 80 or more moves up
// by 24 bits.
uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

void checkKV2Magic(const uint8_t magic[4]) {
  if (!hasFileSignature(magic)) fail(QXError::kKV2Magic);
}

QXKV2Decoder::QXKV2Decoder(QXStreamHandle stream, void* reserved, bool dither, bool keepOpen, bool cache)
    : stream_(stream), reserved_(reserved), dither_(dither), keepOpen_(keepOpen), cache_(cache) {
  if (stream_.isEmpty()) fail(QXError::kNullHandle);
  mutex_ = createUnnamedMutex();
  try {
    openStream();
    readHeader();
    subbands_.resize(static_cast<size_t>(F::subbandCount(levels_)));
    // Subband headers need bands_, levels_ and fileSize_, so they are read after readHeader.
    for (uint32_t i = 0; i < subbands_.size(); ++i) readSubbandHeader(i);
    // The metadata reader gets the raw stream and can move it without position_ following, so the
    // tracked position is dropped first.
    position_ = kUnknown;
    metadataPointer_ = readKV2MetadataPointer(stream_.get(), levels_, fileSize_);
    endAccess();
    current_ = std::make_unique<QXKV2BlockSet>(this, bands_, cache_);
  } catch (...) {
    // A constructor that throws does not run its own destructor, so the mutex has to be closed
    // here.
    if (mutex_) closeHandleChecked(mutex_);
    mutex_ = nullptr;
    throw;
  }
}

QXKV2Decoder::~QXKV2Decoder() {
  if (mutex_) closeHandleChecked(mutex_);
}

void QXKV2Decoder::openStream() {
  QXStream* s = stream_.get();
  if (!s->isOpen()) {
    position_ = kUnknown;
    if (s->open() != 0) fail(QXError::kKV2Header);
  }
}

// The lock comes before the stream is touched, and endAccess gives it back after closing, so that
// a shared decoder opens and closes its stream under the mutex.
void QXKV2Decoder::beginAccess() {
  if (shared_) {
    const int32_t status = lock();
    if (status != 0) fail(status);
  }
  openStream();
}

void QXKV2Decoder::endAccess() {
  QXStream* s = stream_.get();
  // The next access may find the stream elsewhere or reopened. Forgetting the position forces a
  // real seek, and emptying the read-ahead forces a real read.
  position_ = kUnknown;
  readFilled_ = 0;
  if (!keepOpen_ && s->isOpen()) {
    if (s->seek(0, QXStream::kFromStart) != 0) fail(QXError::kKV2Header);
    if (s->close() != 0) fail(QXError::kKV2Close);
  }
  if (shared_) {
    const int32_t status = unlock();
    if (status != 0) fail(status);
  }
}

int32_t QXKV2Decoder::lock() { return waitForObject(mutex_); }

int32_t QXKV2Decoder::unlock() { return releaseMutexChecked(mutex_); }

const QXKV2SubbandHeader& QXKV2Decoder::subbandHeader(uint32_t i) const {
  if (i >= subbands_.size()) fail(QXError::kKV2BlockGeometry);
  return subbands_[i];
}

void QXKV2Decoder::seekTo(uint64_t offset, int32_t failure) {
  if (offset == position_) return;
  // Marked unknown before the attempt, so a failed seek cannot leave a position that a later call
  // would trust and skip its seek for.
  position_ = kUnknown;
  if (offset > static_cast<uint64_t>(INT64_MAX) || stream_.get()->seek(static_cast<int64_t>(offset), QXStream::kFromStart) != 0)
    fail(failure);
  position_ = offset;
}

uint32_t QXKV2Decoder::readU32(int32_t failure) {
  uint8_t b[4];
  readExact(b, 4, failure);
  return bigEndian32(b);
}

// Reads in chunks of at most 1 GiB because the stream takes a 32-bit count. The position moves on
// only after the whole count has arrived; a short read leaves it unknown, as does a start that was
// already unknown.
void QXKV2Decoder::readExact(void* buffer, uint64_t count, int32_t failure) {
  QXStream* s = stream_.get();
  uint8_t* p = static_cast<uint8_t*>(buffer);
  const uint64_t start = position_;
  position_ = kUnknown;
  const uint64_t total = count;
  while (count > 0) {
    const uint32_t chunk = count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(count);
    if (s->read(p, chunk) != chunk) fail(failure);
    p += chunk;
    count -= chunk;
  }
  if (start != kUnknown) position_ = start + total;
}

// The third byte plays no part: 1, 0, 7 passes and 1, 1, 0 fails.
void QXKV2Decoder::checkVersion(const uint8_t version[3]) {
  if (version[0] == 0 || (version[0] == 1 && version[1] == 0)) return;
  fail(QXError::kKV2Version);
}

void QXKV2Decoder::readHeader() {
  QXStream* s = stream_.get();
  // The size bounds every count, offset and length read from the file.
  position_ = kUnknown;
  if (s->seek(0, QXStream::kFromEnd) != 0) fail(QXError::kKV2Read);
  const int64_t size = s->tell();
  if (size < 0) fail(QXError::kKV2Read);
  fileSize_ = static_cast<uint64_t>(size);

  seekTo(0, QXError::kKV2Read);
  uint8_t magic[4];
  readExact(magic, 4, QXError::kKV2Read);
  checkKV2Magic(magic);
  readExact(version_, 3, QXError::kKV2Read);
  checkVersion(version_);
  bands_ = readU32(QXError::kKV2Header);
  levels_ = readU32(QXError::kKV2Header);
  width_ = readU32(QXError::kKV2Header);
  height_ = readU32(QXError::kKV2Header);

  // The sizes must fit the reader's signed answers with room for the
  // synthesis windows past their end; the table and at least one block
  // record's band offsets must fit the file.
  constexpr auto kMaxSide = static_cast<uint32_t>(QXKV2Lift::kMaxExtent);
  // The level count is bounded before subbandCount turns it into a table size on the next line and
  // before the constructor sizes subbands_ by it.
  if (levels_ > F::kMaxLevels || width_ > kMaxSide || height_ > kMaxSide) fail(QXError::kKV2FileBounds);
  if (F::tableEntryOffset(F::subbandCount(levels_)) > fileSize_) fail(QXError::kKV2FileBounds);
  if (F::blockRecordSize(bands_) > fileSize_) fail(QXError::kKV2FileBounds);
}

void QXKV2Decoder::readSubbandHeader(uint32_t i) {
  QXKV2SubbandHeader& h = subbands_[i];
  // A stream that cannot rewind fails with kKV2Header, one that cannot reach the table entry with
  // kKV2Read.
  seekTo(0, QXError::kKV2Header);
  seekTo(F::tableEntryOffset(i), QXError::kKV2Read);
  h.offset_ = readU32(QXError::kKV2Header);
  seekTo(h.offset_, QXError::kKV2Read);
  uint8_t mark[4];
  readExact(mark, 2, QXError::kKV2Header);
  if (mark[0] != F::kMarker || mark[1] != F::kSubbandMark) fail(QXError::kKV2Marker);
  readExact(mark, 2, QXError::kKV2Header);
  h.ditherColumn_ = mark[0];
  h.ditherRow_ = mark[1];
  h.blockCount_ = readU32(QXError::kKV2Header);
  // Every record must lie inside the file before anything is sized by K.
  if (F::blockRecordOffset(h.offset_, bands_, h.blockCount_) > fileSize_) fail(QXError::kKV2FileBounds);
  // The subband's size is not stored in its header; it follows from the full image size, the level
  // count and the subband index.
  const F::QXKV2SubbandExtent extent = F::subbandExtent(width_, height_, levels_, i);
  h.width_ = extent.width;
  h.height_ = extent.height;
  h.cached_.clear();
  if (cache_) h.cached_.resize(h.blockCount_);
}

void QXKV2Decoder::readBlockRectangle(uint32_t s, uint32_t k, int32_t rect[4]) {
  const QXKV2SubbandHeader& h = subbandHeader(s);
  if (k >= h.blockCount_) fail(QXError::kKV2BlockGeometry);
  // The rectangle follows the record's band offsets, four bytes each: with 3 bands it starts 12
  // bytes into the record.
  seekTo(F::blockRecordOffset(h.offset_, bands_, k) + 4ull * bands_, QXError::kKV2Read);
  uint32_t r[4];
  for (uint32_t& v : r) v = readU32(QXError::kKV2Header);
  // Inclusive and inside the subband: neither inverted nor wrapping.
  if (r[0] > r[2] || r[1] > r[3] || r[2] >= h.width_ || r[3] >= h.height_) fail(QXError::kKV2BlockGeometry);
  for (int i = 0; i < 4; ++i) rect[i] = static_cast<int32_t>(r[i]);
}

QXKV2BlockSet* QXKV2Decoder::fetchBlock(uint32_t s, uint32_t k) {
  const QXKV2SubbandHeader& h = subbandHeader(s);
  if (k >= h.blockCount_) fail(QXError::kKV2BlockGeometry);
  if (!cache_ && !holding_) {
    decodeBlock(s, k);
    return current_.get();
  }
  std::vector<std::unique_ptr<QXKV2BlockSet>>& kept = subbands_[s].cached_;
  // Without the cache flag the slots are first made here, when a held block is fetched. The resize
  // must come before the slot reference is taken, as it may move the vector's elements.
  if (kept.size() < h.blockCount_) kept.resize(h.blockCount_);
  std::unique_ptr<QXKV2BlockSet>& slot = kept[k];
  if (!slot) {
    // Decoding goes into the current set and the slot is filled afterwards, so a throw leaves the
    // slot null and the next fetch decodes again.
    decodeBlock(s, k);
    const uint64_t bytes = current_->heapBytes() + sizeof(HeldEntry);
    // Beyond the limit the others go (a file of many small blocks would
    // otherwise keep many times its size); a set let go serves as the next
    // current one.
    std::unique_ptr<QXKV2BlockSet> spare;
    // The first test keeps the subtraction from wrapping. With a limit of 100, 70 held and 40 new,
    // 70 exceeds 60 and the kept sets go. The new set is not in its slot yet, so it survives the
    // release.
    if (bytes > holdLimit_ || heldBytes_ > holdLimit_ - bytes) spare = releaseHeld();
    slot = std::move(current_);
    held_.push_back(HeldEntry{s, k});
    heldBytes_ += bytes;
    // decodeBlock writes through current_ without a null test, so a replacement must be in place
    // before returning.
    current_ = spare ? std::move(spare) : std::make_unique<QXKV2BlockSet>(this, bands_, cache_);
  }
  return slot.get();
}

// Turning holding off destroys the kept sets, and with them the pointers fetchBlock answered from
// them. With the cache flag they stay, along with their byte count.
void QXKV2Decoder::holdBlocks(bool on) {
  if (holding_ && !on && !cache_) {
    for (QXKV2SubbandHeader& h : subbands_) h.cached_.clear();
    held_.clear();
    heldBytes_ = 0;
  }
  holding_ = on;
}

void QXKV2Decoder::setHoldLimit(uint64_t bytes) {
  holdLimit_ = bytes;
  // The answered spare is discarded, so that set is freed as well.
  if (heldBytes_ > holdLimit_) releaseHeld();
}

std::unique_ptr<QXKV2BlockSet> QXKV2Decoder::releaseHeld() {
  std::unique_ptr<QXKV2BlockSet> spare;
  for (const HeldEntry& e : held_) {
    // A subband header read again has new slots.
    std::vector<std::unique_ptr<QXKV2BlockSet>>& kept = subbands_[e.subband].cached_;
    if (e.block >= kept.size()) continue;
    // One set is saved from destruction to become the next current one. Any of them fits, since
    // they are all built with the same band count and cache flag.
    if (!spare) spare = std::move(kept[e.block]);
    kept[e.block].reset();
  }
  held_.clear();
  heldBytes_ = 0;
  return spare;
}

void QXKV2Decoder::decodeBlock(uint32_t s, uint32_t k) {
  const QXKV2SubbandHeader& h = subbandHeader(s);
  if (k >= h.blockCount_) fail(QXError::kKV2BlockGeometry);
  QXKV2BlockSet& set = *current_;
  // The set is reused from block to block. Its rectangle is emptied first and filled in after the
  // bands, so a failure while reading them leaves the empty rectangle instead of the previous
  // block's.
  set.blockIndex_ = k;
  set.x0_ = 0;
  set.y0_ = 0;
  set.x1_ = -1;
  set.y1_ = -1;
  seekTo(F::blockRecordOffset(h.offset_, bands_, k), QXError::kKV2Read);
  std::vector<uint32_t> bandOffsets(bands_);
  for (uint32_t& off : bandOffsets) off = readU32(QXError::kKV2Header);
  int32_t rect[4];
  // The stream already stands just past the band offsets, so the seek inside this call is left
  // out.
  readBlockRectangle(s, k, rect);
  const uint64_t blockWidth = static_cast<uint64_t>(rect[2]) - rect[0] + 1;
  const uint64_t blockHeight = static_cast<uint64_t>(rect[3]) - rect[1] + 1;

  for (uint32_t b = 0; b < bands_; ++b) {
    QXKV2BandBlock& band = *set.bands_[b];
    // A band offset of 0 marks a band without data in this block. Its tables from the previous
    // block are still cleared below.
    band.absent_ = bandOffsets[b] == 0;
    band.table_.reset();
    band.symbolCount_ = 0;
    band.offsets_.clear();
    band.lengths_.clear();
    band.columns_ = band.rows_ = 0;
    if (band.absent_) continue;
    seekTo(bandOffsets[b], QXError::kKV2Read);
    uint8_t mark[2];
    readExact(mark, 2, QXError::kKV2Header);
    if (mark[0] != F::kMarker || mark[1] != F::kBandBlockMark) fail(QXError::kKV2Marker);
    readExact(band.counts_, 16, QXError::kKV2Read);
    uint32_t symbols = 0;
    for (uint8_t c : band.counts_) symbols += c;
    // Checked before any symbol is read: the buffer holds at most 256.
    if (symbols > F::kMaxSymbols) fail(QXError::kKV2HuffmanTable);
    band.symbols_.resize(band.exactSymbols_ ? symbols : F::kMaxSymbols);
    readExact(band.symbols_.data(), symbols, QXError::kKV2Read);
    band.symbolCount_ = symbols;
    const uint32_t stepBits = readU32(QXError::kKV2Header);
    // The step is stored as the bits of a single-precision float: 3F800000 gives 1.0.
    std::memcpy(&band.step_, &stepBits, 4);
    const uint32_t cw = readU32(QXError::kKV2Header);
    const uint32_t ch = readU32(QXError::kKV2Header);
    if (static_cast<int32_t>(cw) < 0 || static_cast<int32_t>(ch) < 0) fail(QXError::kNegativeSize);
    // A zero size would divide by zero in the counts below.
    if (cw == 0 || ch == 0) fail(QXError::kKV2BlockGeometry);
    band.codeBlockWidth_ = cw;
    band.codeBlockHeight_ = ch;
    // Rounded up so that a partial code-block at the edge counts: a block 100 wide with
    // code-blocks 64 wide has (100 + 63) / 64 = 2 columns.
    const uint64_t columns = (blockWidth + cw - 1) / cw;
    const uint64_t rows = (blockHeight + ch - 1) / ch;
    const uint64_t count = columns * rows;
    const uint64_t tableAt = uint64_t{bandOffsets[b]} + F::kBandBlockFixedSize + symbols;
    // Checked before raw_ and offsets_ are sized by the count, so a huge count fails here instead
    // of in an allocation.
    if (tableAt + 4 * count > fileSize_) fail(QXError::kKV2FileBounds);
    band.columns_ = static_cast<uint32_t>(columns);
    band.rows_ = static_cast<uint32_t>(rows);
    raw_.resize(4 * count);
    readExact(raw_.data(), raw_.size(), QXError::kKV2Header);
    band.offsets_.resize(count);
    for (uint64_t j = 0; j < count; ++j) band.offsets_[j] = bigEndian32(&raw_[4 * j]);
  }
  set.x0_ = rect[0];
  set.y0_ = rect[1];
  set.x1_ = rect[2];
  set.y1_ = rect[3];
  // Needs the block index and the offset tables of the bands just read. It may seek to later
  // records, so nothing after it can rely on the stream's place.
  computeCodeBlockLengths(s, bandOffsets);
}

// The first structure after band b of block record k of subband s: the next
// present band of the record, else the first present band of a later record,
// else the next subband's header, else the metadata block, else the trailer.
uint64_t QXKV2Decoder::nextStructureAfterBand(uint32_t s, uint32_t k, uint32_t band,
                                              const std::vector<uint32_t>& bandOffsets) {
  for (uint32_t b = band + 1; b < bands_; ++b)
    if (bandOffsets[b] != 0) return bandOffsets[b];
  const QXKV2SubbandHeader& h = subbands_[s];
  for (uint32_t next = k + 1; next < h.blockCount_; ++next) {
    // Later records are read from the file just for their band offsets, and the search stops at
    // the first that is not 0.
    seekTo(F::blockRecordOffset(h.offset_, bands_, next), QXError::kKV2Read);
    for (uint32_t b = 0; b < bands_; ++b) {
      const uint32_t off = readU32(QXError::kKV2Header);
      if (off != 0) return off;
    }
  }
  if (s + 1 < subbands_.size()) return subbands_[s + 1].offset_;
  return 0;  // after the last subband: see computeCodeBlockLengths
}

// A code-block's length is not stored but taken from where the next one starts. Offsets 1000 and
// 1300 with the next structure at 1450 give lengths 300 and 150.
void QXKV2Decoder::computeCodeBlockLengths(uint32_t s, const std::vector<uint32_t>& bandOffsets) {
  QXKV2BlockSet& set = *current_;
  for (uint32_t b = 0; b < bands_; ++b) {
    QXKV2BandBlock& band = *set.bands_[b];
    const size_t count = band.offsets_.size();
    if (band.absent_ || count == 0) continue;
    band.lengths_.resize(count);
    for (size_t j = 0; j < count; ++j) {
      const uint64_t start = band.offsets_[j];
      uint64_t end;
      if (j + 1 < count) {
        end = band.offsets_[j + 1];
      } else {
        end = nextStructureAfterBand(s, set.blockIndex_, b, bandOffsets);
        if (end == 0) {
          // After the last subband's data: the metadata block when its offset
          // can be used and follows the data, else the two-byte trailer.
          const bool metadata = metadataPointer_.usable && metadataPointer_.offset >= start;
          // Without usable metadata, the last code-block of a 5000-byte file ends at 4998.
          end = metadata ? metadataPointer_.offset : (fileSize_ >= 2 ? fileSize_ - 2 : 0);
        }
      }
      // Ascending, and the fetch (two bytes more) inside the file.
      if (end < start || end + F::kCodeBlockOverread > fileSize_) fail(QXError::kKV2FileBounds);
      band.lengths_[j] = static_cast<uint32_t>(end - start);
    }
  }
}

std::span<const uint8_t> QXKV2Decoder::readAt(uint64_t offset, uint64_t length) {
  // Compared by subtraction, since offset + length could wrap past 64 bits.
  if (offset > fileSize_ || length > fileSize_ - offset) fail(QXError::kKV2FileBounds);
  // With 65536 bytes held from 1000, a request for 500 bytes at 2000 lies 1000 into the buffer and
  // is answered without touching the stream or its position.
  if (offset >= readStart_ && offset - readStart_ + length <= readFilled_)
    return {readBuffer_.data() + (offset - readStart_), static_cast<size_t>(length)};
  // Fill from the offset: at least the length, and as much of what follows
  // as the read-ahead holds (neighbouring code-blocks lie side by side).
  const uint64_t fill = std::max<uint64_t>(length, std::min<uint64_t>(kReadAhead, fileSize_ - offset));
  // The buffer grows but does not shrink. Growing or refilling it invalidates the span answered by
  // an earlier call.
  if (readBuffer_.size() < fill) readBuffer_.resize(fill);
  // Emptied before the refill, so that a failed seek or read cannot leave half-overwritten bytes
  // counted as valid.
  readFilled_ = 0;
  seekTo(offset, QXError::kKV2Read);
  // A stream that ends early is a failure only when it cuts the asked bytes
  // short, not the read-ahead.
  position_ = kUnknown;
  QXStream* stream = stream_.get();
  uint64_t got = 0;
  while (got < fill) {
    const uint64_t left = fill - got;
    const uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    const uint32_t n = stream->read(readBuffer_.data() + got, chunk);
    got += n;
    if (n != chunk) break;
  }
  if (got < length) fail(QXError::kKV2Read);
  // After a short read the stream's place is not certain, so it stays unknown and the next seek is
  // carried out.
  if (got == fill) position_ = offset + fill;
  readStart_ = offset;
  readFilled_ = got;
  return {readBuffer_.data(), static_cast<size_t>(length)};
}
