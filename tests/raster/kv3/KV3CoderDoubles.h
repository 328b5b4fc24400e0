// A block source that serves segments from memory, for the coefficient
// decoder's tests.
#pragma once

#include "raster/kv3/QXKV3BandRowSource.h"
#include "raster/kv3/QXKV3CodeBlockDecoder.h"
#include "raster/kv3/QXKV3ComponentTransform.h"
#include "raster/kv3/QXKV3Subblock.h"
#include "tests/support/kv3/KV3CoefficientCoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace kv3coder {

// One segment as put() records it. value16 reaches a slot only when withValue16 is set, so a
// decoder can be shown a segment both with and without that value.
struct StoredSegment {
  std::vector<uint8_t> bytes;
  bool withValue16 = false;
  uint16_t value16 = 0;
};

// Answers exists() and read() from a map keyed by the four id fields, so a test decides exactly
// which segments are there. The fail settings are compared with id.part and not with a call count:
// failReadAt = 2 makes read() fail for part 2 of whatever subband, position and band is asked for.
class MemoryBlockSource : public QXKV3BlockSource {
 public:
  using Key = std::tuple<uint8_t, uint32_t, uint16_t, uint8_t>;  // subband, position, band, part

  // Putting a segment under a key that is already there replaces the earlier one.
  void put(uint8_t subband, uint32_t position, uint16_t band, uint8_t part, std::vector<uint8_t> bytes,
           bool withValue16 = false) {
    segments_[Key{subband, position, band, part}] = StoredSegment{std::move(bytes), withValue16, 0x1234};
  }

  int32_t exists(const QXKV3SubblockId& id, bool& found) override {
    // Counted ahead of the failure check, so a probe that fails counts as well. On failure found
    // is left as the caller had it.
    ++probes;
    if (failExistsAt >= 0 && id.part == failExistsAt) return failStatus;
    found = segments_.count(key(id)) != 0;
    return 0;
  }

  int32_t read(const QXKV3SubblockId& id, QXKV3SubblockSlot& slot) override {
    slot.clear();
    if (failReadAt >= 0 && id.part == failReadAt) {
      // A failing read may leave owned data behind; the caller frees it.
      slot.data = new uint8_t[4]();
      slot.length = 4;
      slot.flags = QXKV3SubblockSlot::kOwnsData;
      return failStatus;
    }
    auto it = segments_.find(key(id));
    // A missing segment is no error: the status is 0 and the slot stays cleared, without kLoaded.
    // A stored segment of zero bytes differs from it by having kLoaded set, with length 0 and no
    // owned data.
    if (it == segments_.end()) return 0;
    const StoredSegment& s = it->second;
    slot.length = s.bytes.size();
    if (!s.bytes.empty()) {
      // Each read hands out its own copy, because the slot owns its bytes while the map has to
      // keep the segment for later reads.
      slot.data = new uint8_t[s.bytes.size()];
      std::memcpy(slot.data, s.bytes.data(), s.bytes.size());
      slot.flags |= QXKV3SubblockSlot::kOwnsData;
    }
    slot.flags |= QXKV3SubblockSlot::kLoaded;
    if (s.withValue16) {
      slot.value16 = s.value16;
      slot.flags |= QXKV3SubblockSlot::kHasValue16;
    }
    return 0;
  }

  int probes = 0;
  // Part numbers are unsigned, so -1 matches none of them and leaves both failures switched off.
  int failExistsAt = -1;
  int failReadAt = -1;
  int32_t failStatus = 2001;

 private:
  static Key key(const QXKV3SubblockId& id) { return Key{id.subband, id.position, id.band, id.part}; }
  std::map<Key, StoredSegment> segments_;
};

// Every coded segment of a writer-made image.
inline void putAll(MemoryBlockSource& src, const kv3test::CoefficientImage& image, bool withValue16 = false) {
  for (const kv3test::CodedSegment& s : image.segments)
    src.put(s.subband, s.position, s.band, s.part, s.bytes, withValue16);
}

// Decodes every code-block of every subband of an image of the given size,
// levels, bands and code-block size into whole subband planes, and undoes
// the component transform on them: planes[s][b].
inline int32_t decodeSubbands(QXKV3BlockSource& source, uint32_t width, uint32_t height, uint32_t levels,
                              uint16_t bands, uint32_t blockSize, const QXKV3ComponentTransform& transform,
                              std::vector<std::vector<kv3test::Plane>>& planes) {
  QXKV3CodeBlockDecoder dec;
  QXKV3SegmentTable table;
  // Four subbands per level and one more: levels = 2 gives 9 entries, s = 0 to 8.
  planes.assign(4 * levels + 1, std::vector<kv3test::Plane>(bands));
  for (uint32_t s = 0; s < planes.size(); ++s) {
    uint32_t w = 0;
    uint32_t h = 0;
    kv3test::subbandSize(width, height, levels, s, w, h);
    for (auto& p : planes[s]) p = kv3test::Plane(w, h);
    const uint32_t across = kv3test::blocksAlong(w, blockSize);
    const uint32_t down = kv3test::blocksAlong(h, blockSize);
    std::vector<int32_t*> ptrs(bands);
    for (uint32_t row = 0; row < down; ++row) {
      for (uint32_t col = 0; col < across; ++col) {
        const uint32_t x0 = col * blockSize;
        const uint32_t y0 = row * blockSize;
        // Blocks at the right and bottom edges are cut to the subband: with w = 40 and blockSize =
        // 16 the block at x0 = 32 is 40 - 32 = 8 wide.
        const uint32_t bw = std::min(blockSize, w - x0);
        const uint32_t bh = std::min(blockSize, h - y0);
        // Positions count the blocks row by row within the subband, and the rectangle, with
        // inclusive corners, covers the whole block.
        dec.reset(static_cast<uint8_t>(s), row * across + col, static_cast<uint16_t>(bw), static_cast<uint16_t>(bh),
                  QXRect{0, 0, static_cast<int32_t>(bw) - 1, static_cast<int32_t>(bh) - 1}, bands);
        const int32_t status = dec.collectSegments(source, table);
        if (status != 0) return status;
        // Each band's pointer is set to the block's top left sample inside the full plane. The
        // plane's width w goes along as the row step, so the rows of a narrower block land in the
        // right place.
        for (uint16_t b = 0; b < bands; ++b) ptrs[b] = planes[s][b].samples.data() + static_cast<size_t>(y0) * w + x0;
        dec.decodeInto(table, ptrs.data(), 1, w);
      }
    }
    // The block loop left the pointers at the last block; they go back to the plane starts because
    // the transform runs over all w * h samples. It runs once per subband, after the last block,
    // as it needs every band decoded.
    for (uint16_t b = 0; b < bands; ++b) ptrs[b] = planes[s][b].samples.data();
    const int32_t status = transform.apply(s, ptrs.data(), static_cast<uint64_t>(w) * h);
    if (status != 0) return status;
  }
  return 0;
}

// Serves rows of subband planes; subbands beyond its table have no rows, and
// a row or column outside a subband answers 2009 (and is counted).
class PlaneRowSource : public QXKV3BandRowSource {
 public:
  std::vector<std::vector<kv3test::Plane>> subbands;  // [subband][band]
  int outside = 0;
  int calls = 0;
  // Counts calls from 0, so 0 fails the first call; -1 never matches. The failing call is counted
  // too.
  int32_t failOnCall = -1;

  int32_t levelRows(const int32_t** rows, uint32_t subband, uint32_t row, uint32_t firstColumn,
                    uint32_t lastColumn) override {
    if (calls++ == failOnCall) return 2001;
    // Leaves rows untouched and does not count as outside, so a caller that needs to tell this
    // case apart has to clear rows beforehand.
    if (subband >= subbands.size()) return 0;
    for (size_t b = 0; b < subbands[subband].size(); ++b) {
      const kv3test::Plane& p = subbands[subband][b];
      // Columns are inclusive at both ends, so lastColumn == width is already outside. The first
      // band that refuses ends the call: outside grows by one at most, and rows of earlier bands
      // may already be written.
      if (row >= p.height || firstColumn > lastColumn || lastColumn >= p.width) {
        ++outside;
        return 2009;
      }
      // Points into the plane at firstColumn, not at column 0, and nothing is copied; subbands
      // must not be changed while a caller still uses the rows.
      rows[b] = p.samples.data() + static_cast<size_t>(row) * p.width + firstColumn;
    }
    return 0;
  }
};

}  // namespace kv3coder
