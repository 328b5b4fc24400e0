// Block access to a KV2 file: the header, the subband table and, on demand,
// the block records, band blocks and code-blocks a region needs. Two variants:
// QXKV2PlainDecoder reads nothing at construction beyond the headers and
// iterates every block of a subband; QXKV2IndexedDecoder reads every block
// rectangle once and iterates only the blocks that intersect a region.
//
// Every failure throws QXUtilException with a code of the 8000s (3001 without
// a stream). Every count, offset and length read from the file is checked
// against the file's size before it is used or allocated.
//
// One thread uses a decoder at a time; the mutex guards block access only for
// a shared decoder, and no decoder of this library is shared (each render
// stage works on its own duplicate over a duplicated stream).
#pragma once

#include <windows.h>

#include "raster/framework/io/QXStreamHandle.h"
#include "raster/kv2/QXKV2BlockIterator.h"
#include "raster/kv2/QXKV2BlockSet.h"
#include "raster/kv2/QXKV2MetadataPointer.h"
#include "raster/kv2/QXKV2SubbandHeader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QXKV2Decoder {
 public:
  virtual ~QXKV2Decoder();
  QXKV2Decoder(const QXKV2Decoder&) = delete;
  QXKV2Decoder& operator=(const QXKV2Decoder&) = delete;

  // Always false in this library.
  virtual bool isShared() const { return shared_; }
  // Locks when shared, then opens the stream when it is not open (8030).
  virtual void beginAccess();
  // Unless keep-open: rewinds (8030) and closes the stream (8006). Unlocks
  // when shared.
  virtual void endAccess();
  // Waits for the mutex without time-out: 0 or 3021.
  virtual int32_t lock();
  // Releases the mutex: 0 or 3022.
  virtual int32_t unlock();
  // The blocks of the subband needed for the region (inclusive, subband
  // coordinates): the plain variant yields all of them, the indexed one those
  // that intersect the region. The iterator refers to the decoder.
  virtual std::unique_ptr<QXKV2BlockIterator> createBlockIterator(uint32_t subband, int32_t x0, int32_t y0,
                                                                  int32_t x1, int32_t y1) = 0;
  std::unique_ptr<QXKV2BlockIterator> createBlockIterator(uint32_t subband, const QXScene& region) {
    return createBlockIterator(subband, region.x0(), region.y0(), region.x1(), region.y1());
  }
  // A new decoder of the same variant over a duplicate of the stream, with
  // the same dither, keep-open and cache flags.
  virtual std::unique_ptr<QXKV2Decoder> duplicate() = 0;
  virtual bool ditherFlag() const { return dither_; }
  virtual void* reserved() const { return nullptr; }
  virtual QXStreamHandle streamHandle() const { return stream_; }
  virtual bool keepOpen() const { return keepOpen_; }
  virtual bool keepOpenAgain() const { return keepOpen_; }

  // Header values: full-resolution size, level count N, band count B.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t levels() const { return levels_; }
  uint32_t bands() const { return bands_; }
  const uint8_t* version() const { return version_; }
  bool cacheFlag() const { return cache_; }
  // Size of the file (or window) the stream reads.
  uint64_t fileSize() const { return fileSize_; }
  const QXKV2MetadataPointer& metadataPointer() const { return metadataPointer_; }

  // 3N + 1; subband 0 is the coarsest low-pass band.
  uint32_t subbandCount() const { return static_cast<uint32_t>(subbands_.size()); }
  const QXKV2SubbandHeader& subbandHeader(uint32_t i) const;

  // Reads block record k of subband s with its band blocks and answers it
  // (with the cache flag, or while blocks are held, the subband's kept set,
  // decoded once while the kept sets stay within the hold limit; otherwise
  // the one current set, overwritten by the next fetch). Throws 8033 for k
  // out of range.
  QXKV2BlockSet* fetchBlock(uint32_t s, uint32_t k);
  // While on, every block set fetched is kept (as with the cache flag) until
  // it is turned off: the renders of a stage read each block record, band
  // block and code-block offset table once.
  void holdBlocks(bool on);
  // The most heap the kept sets may take together. A fetch that would keep
  // more first lets every other kept set go (each is read again when it is
  // next fetched), so a set answered earlier stays valid only until the next
  // fetch, as the current set does without holding; a set larger than the
  // limit is kept alone until then. Lowering the limit below what is kept
  // lets them all go. No limit unless one is set.
  void setHoldLimit(uint64_t bytes);
  uint64_t holdLimit() const { return holdLimit_; }
  // The heap the kept sets take (QXKV2BlockSet::heapBytes), with their
  // entries in the list of kept sets.
  uint64_t heldBytes() const { return heldBytes_; }
  // Reads length bytes at offset and answers them; valid until the next
  // read. The bytes come through a read-ahead buffer: a read inside what the
  // last fill brought in reads nothing from the stream, and the stream is
  // sought only when it is not already at the offset. 8005 on a failed seek
  // or short read, 8034 when the range lies outside the file.
  std::span<const uint8_t> readAt(uint64_t offset, uint64_t length);

  // Steps of construction and block decoding, usable on their own.
  void readHeader();
  // Accepts a first byte 0, or 1 followed by 0; otherwise 8002.
  static void checkVersion(const uint8_t version[3]);
  void readSubbandHeader(uint32_t i);
  void decodeBlock(uint32_t s, uint32_t k);
  // Lengths of band b's code-blocks of the current set (the distance to the
  // next structure in the file).
  void computeCodeBlockLengths(uint32_t s, const std::vector<uint32_t>& bandOffsets);

 protected:
  // Takes a reference to the stream (3001 when empty), opens it when needed
  // (8030), reads the header and the subband headers, ends the access.
  QXKV2Decoder(QXStreamHandle stream, void* reserved, bool dither, bool keepOpen, bool cache);
  // Reads the rectangle of block record k of subband s (8005, 8030) and
  // checks it lies inside the subband (8033).
  void readBlockRectangle(uint32_t s, uint32_t k, int32_t rect[4]);

  QXStreamHandle stream_;
  void* reserved_;
  bool shared_ = false;
  bool dither_;
  bool keepOpen_;
  bool cache_;

 private:
  void openStream();
  void seekTo(uint64_t offset, int32_t failure);
  uint32_t readU32(int32_t failure);
  void readExact(void* buffer, uint64_t count, int32_t failure);
  uint64_t nextStructureAfterBand(uint32_t s, uint32_t k, uint32_t band, const std::vector<uint32_t>& bandOffsets);
  // Lets every kept set go; answers one of them for reuse (or null).
  std::unique_ptr<QXKV2BlockSet> releaseHeld();

  HANDLE mutex_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t levels_ = 0;
  uint32_t bands_ = 0;
  uint8_t version_[3] = {};
  uint64_t fileSize_ = 0;
  QXKV2MetadataPointer metadataPointer_;
  std::vector<QXKV2SubbandHeader> subbands_;
  std::unique_ptr<QXKV2BlockSet> current_;
  bool holding_ = false;
  // The kept sets in the order they were kept (subband, block record), and
  // what they take.
  struct HeldEntry {
    uint32_t subband;
    uint32_t block;
  };
  std::vector<HeldEntry> held_;
  uint64_t heldBytes_ = 0;
  uint64_t holdLimit_ = UINT64_MAX;
  // The stream's position when known (kUnknown otherwise): reads and seeks
  // of the decoder keep it, so a seek to where the stream already is is
  // left out.
  static constexpr uint64_t kUnknown = UINT64_MAX;
  uint64_t position_ = kUnknown;
  // Read-ahead: readBuffer_ holds readFilled_ bytes of the file from
  // readStart_.
  std::vector<uint8_t> readBuffer_;
  uint64_t readStart_ = 0;
  uint64_t readFilled_ = 0;
  std::vector<uint8_t> raw_;
};

// 8003 unless the four bytes are "ombl".
void checkKV2Magic(const uint8_t magic[4]);
