// What the subblock layer hands to the coefficient decoder: the address of one
// stored subblock, the slot its bytes arrive in, and the source that answers
// both. The container side (subblock reader, index, per-position cache)
// implements QXKV3BlockSource; the bit-plane decoder only reads through it.
#pragma once

#include <cstdint>

// One stored subblock: a code-block's part (bit-plane segment) of one band at
// one block position of one subband. Within a subband, ids are ordered by
// position, then band, then part; an id with any field at its "none" value
// ends a walk.
struct QXKV3SubblockId {
  static constexpr uint32_t kNonePosition = 0xFFFFFFFFu;
  static constexpr uint16_t kNoneBand = 0xFFFFu;
  static constexpr uint8_t kNoneSubband = 0xFFu;
  static constexpr uint8_t kNonePart = 0xFFu;

  uint32_t position = kNonePosition;  // block index inside the subband, row-major
  uint16_t band = kNoneBand;          // image band
  uint8_t subband = kNoneSubband;     // 0 the coarsest low-pass, then four per level
  uint8_t part = kNonePart;           // below the image's part count

  static constexpr QXKV3SubblockId none() { return QXKV3SubblockId{}; }

  constexpr bool isNone() const {
    return position == kNonePosition || band == kNoneBand || subband == kNoneSubband || part == kNonePart;
  }

  friend constexpr bool operator==(const QXKV3SubblockId&, const QXKV3SubblockId&) = default;

  // Position, band, part; the subband only breaks ties between ids of
  // different subbands, so that the order is total and agrees with ==.
  friend constexpr bool operator<(const QXKV3SubblockId& a, const QXKV3SubblockId& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.band != b.band) return a.band < b.band;
    if (a.part != b.part) return a.part < b.part;
    return a.subband < b.subband;
  }
};

// The bytes of one subblock as fetched. A plain record: copying it copies the
// pointer, not the data; only the copy that carries kOwnsData frees it, with
// clear(). Each flag bit has one meaning.
struct QXKV3SubblockSlot {
  static constexpr uint8_t kRaw = 0x02;       // the segment is stored raw, not arithmetic-coded
  static constexpr uint8_t kOwnsData = 0x04;  // data was allocated with new[] for this slot
  static constexpr uint8_t kLoaded = 0x40;    // the subblock was found and its bytes are here
  static constexpr uint8_t kHasValue16 = 0x80;  // value16 was read from the file

  uint8_t* data = nullptr;  // length bytes, or null for a subblock of length 0
  uint64_t length = 0;
  uint16_t value16 = 0;     // the record's 16-bit value, when the image stores one
  uint32_t extra = 0;       // the record's extra field (0, 1, 2 or 4 bytes wide in the file)
  uint8_t flags = 0;

  bool loaded() const { return (flags & kLoaded) != 0; }
  bool ownsData() const { return (flags & kOwnsData) != 0; }
  bool hasValue16() const { return (flags & kHasValue16) != 0; }
  bool raw() const { return (flags & kRaw) != 0; }

  // Frees owned data and empties the slot.
  void clear() {
    if (ownsData()) delete[] data;
    *this = QXKV3SubblockSlot{};
  }
};

// Where a decoder gets its subblocks. Both operations answer 0 or a container
// status (2001-2015) and throw nothing.
class QXKV3BlockSource {
 public:
  virtual ~QXKV3BlockSource() = default;

  // found becomes true when the file stores the subblock.
  virtual int32_t exists(const QXKV3SubblockId& id, bool& found) = 0;

  // Clears the slot, then fills it; a subblock the file does not store leaves
  // it cleared (flags 0) and answers 0.
  virtual int32_t read(const QXKV3SubblockId& id, QXKV3SubblockSlot& slot) = 0;
};
