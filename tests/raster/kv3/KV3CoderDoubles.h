// A block source that serves segments from memory, for the coefficient
// decoder's tests.
#pragma once

#include "raster/kv3/QXKV3Subblock.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace kv3coder {

struct StoredSegment {
  std::vector<uint8_t> bytes;
  bool withValue16 = false;
  uint16_t value16 = 0;
};

class MemoryBlockSource : public QXKV3BlockSource {
 public:
  using Key = std::tuple<uint8_t, uint32_t, uint16_t, uint8_t>;  // subband, position, band, part

  void put(uint8_t subband, uint32_t position, uint16_t band, uint8_t part, std::vector<uint8_t> bytes,
           bool withValue16 = false) {
    segments_[Key{subband, position, band, part}] = StoredSegment{std::move(bytes), withValue16, 0x1234};
  }

  int32_t exists(const QXKV3SubblockId& id, bool& found) override {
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
    if (it == segments_.end()) return 0;
    const StoredSegment& s = it->second;
    slot.length = s.bytes.size();
    if (!s.bytes.empty()) {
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
  int failExistsAt = -1;
  int failReadAt = -1;
  int32_t failStatus = 2001;

 private:
  static Key key(const QXKV3SubblockId& id) { return Key{id.subband, id.position, id.band, id.part}; }
  std::map<Key, StoredSegment> segments_;
};

}  // namespace kv3coder
