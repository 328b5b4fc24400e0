/*
 * Keeps, for each subband, where the first stored record of a block position lies in the file. A
 * memory model is chosen from the environment or an estimate, create builds the matching store,
 * insert fills it as records arrive, and lookups read it. Entries live in pools and are reached
 * through one position table per subband. The full and old models keep every position; the partial
 * model keeps one in sixteen and has the reader scan forward from the nearest earlier entry,
 * storing what it finds. That makes lookups write to the tables, so they run under the lock.
 */
#include "raster/kv3/QXKV3SubblockIndex.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3ObjectTypes.h"
#include "raster/kv3/QXKV3SubblockReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

int32_t readKV3MemoryModel() {
  const char* value = std::getenv("QX_KV3_MEMORY_MODEL");
  if (!value) return kKV3MemoryAuto;
  // Only the beginning of the value is compared, with case: "fullest" counts as full, "Full" falls
  // through to auto.
  auto begins = [value](const char* prefix) { return std::strncmp(value, prefix, std::strlen(prefix)) == 0; };
  if (begins("partial")) return kKV3MemoryPartial;
  if (begins("full")) return kKV3MemoryFull;
  if (begins("old")) return kKV3MemoryOld;
  return kKV3MemoryAuto;
}

int32_t chooseMemoryModel(const QXKV3Geometry& geometry, const QXKV3SubblockDataObject& data) {
  int32_t model = readKV3MemoryModel();
  if (model == kKV3MemoryAuto) {
    // 3 x (8 x (data length / 5) + blocks) bytes, saturating.
    const uint64_t fifth = data.dataLength / 5;
    // The largest fifth for which the estimate below still fits 64 bits; anything above saturates
    // and so ends up as partial.
    const uint64_t limit = (UINT64_MAX / 3 - geometry.totalBlocks()) / 8;
    const uint64_t estimate = fifth > limit ? UINT64_MAX : 3 * (8 * fifth + geometry.totalBlocks());
    // The switch comes at 256 MiB. With 100000 blocks, a data length of 50000000 gives 240300000
    // bytes, or 229, and stays full; 60000000 gives 288300000, or 274, and becomes partial.
    model = (estimate >> 20) >= 256 ? kKV3MemoryPartial : kKV3MemoryFull;
  }
  // Partial holds only for this one combination of order, layout and tags, even when the
  // environment asks for it; otherwise full takes its place. The old model passes through
  // untouched.
  if (model == kKV3MemoryPartial &&
      !(data.orderCode == QXKV3File::kOrderInterleaved && data.layoutCode == QXKV3File::kLayoutTable &&
        data.tag1() == 0 && data.tag2() == 1))
    model = kKV3MemoryFull;
  return model;
}

namespace {

// Entries from pools that grow towards the kind's pool size as entries
// arrive; entries never move.
class Pools {
 public:
  explicit Pools(uint32_t poolSize) : poolSize_(poolSize) {}
  KV3VSP* take() {
    if (pools_.empty() || used_ == sizes_.back()) {
      // Each pool doubles the one before up to the limit: a first pool of 1024 and a limit of 3000
      // give 1024, 2048, 3000, 3000. A full pool is never enlarged, because the position tables
      // hold plain pointers into it.
      const uint32_t size = sizes_.empty() ? std::min(QXKV3File::kFirstPoolEntries, poolSize_)
                                           : std::min<uint32_t>(sizes_.back() * 2, poolSize_);
      pools_.push_back(std::make_unique<KV3VSP[]>(size));
      sizes_.push_back(size);
      used_ = 0;
    }
    ++count_;
    return &pools_.back()[used_++];
  }
  uint64_t count() const { return count_; }
  uint64_t bytes() const {
    uint64_t b = 0;
    for (uint32_t s : sizes_) b += static_cast<uint64_t>(s) * sizeof(KV3VSP);
    return b;
  }

 private:
  uint32_t poolSize_;
  std::vector<std::unique_ptr<KV3VSP[]>> pools_;
  std::vector<uint32_t> sizes_;
  uint32_t used_ = 0;
  uint64_t count_ = 0;
};

// The entries of one subband by position: a dense table while the highest
// position stays near the entry count, a sorted list after.
class PositionTable {
 public:
  KV3VSP* find(uint32_t position) const {
    if (!sparse_) return position < dense_.size() ? dense_[position] : nullptr;
    auto it = std::lower_bound(list_.begin(), list_.end(), position,
                               [](const Item& i, uint32_t p) { return i.position < p; });
    return it != list_.end() && it->position == position ? it->entry : nullptr;
  }
  // The entry at the highest position not above `position`.
  const KV3VSP* atOrBefore(uint32_t position, uint32_t* found) const {
    if (!sparse_) {
      // Starting one above and testing p-- > 0 lets the walk reach position 0 without the unsigned
      // counter wrapping. An empty table makes one pass that the size test rejects.
      for (uint64_t p = std::min<uint64_t>(position, dense_.empty() ? 0 : dense_.size() - 1) + 1; p-- > 0;)
        if (p < dense_.size() && dense_[p]) {
          *found = static_cast<uint32_t>(p);
          return dense_[p];
        }
      return nullptr;
    }
    auto it = std::upper_bound(list_.begin(), list_.end(), position,
                               [](uint32_t p, const Item& i) { return p < i.position; });
    // upper_bound gives the first item above the position, so the one before it is the answer; at
    // the list's start there is none.
    if (it == list_.begin()) return nullptr;
    --it;
    *found = it->position;
    return it->entry;
  }
  // The position must be new to the table: the count rises on every call, and the list form would
  // keep both entries.
  void put(uint32_t position, KV3VSP* entry) {
    ++count_;
    if (!sparse_) {
      const uint64_t needed = static_cast<uint64_t>(position) + 1;
      // The slack lets a small table start dense. A first entry at position 4000 needs 4001 slots
      // against 2 + 4096 and stays dense; one at 5000 needs 5001 and turns the table into a list
      // for good.
      if (needed <= 2 * count_ + kDenseSlack) {
        if (dense_.size() < needed) dense_.resize(static_cast<size_t>(needed), nullptr);
        dense_[position] = entry;
        return;
      }
      // Far more positions than entries: keep them as a list from now on.
      for (uint32_t p = 0; p < dense_.size(); ++p)
        if (dense_[p]) list_.push_back({p, dense_[p]});
      // Swapping with an empty vector gives the memory back, which clear() would not do.
      std::vector<KV3VSP*>().swap(dense_);
      sparse_ = true;
    }
    // Records that arrive in rising position order land at the end, so nothing has to be shifted.
    auto it = std::lower_bound(list_.begin(), list_.end(), position,
                               [](const Item& i, uint32_t p) { return i.position < p; });
    list_.insert(it, Item{position, entry});
  }
  uint64_t bytes() const { return dense_.capacity() * sizeof(KV3VSP*) + list_.capacity() * sizeof(Item); }
  uint64_t slots() const { return sparse_ ? list_.size() : dense_.size(); }
  uint64_t used() const { return count_; }

 private:
  static constexpr uint64_t kDenseSlack = 4096;
  struct Item {
    uint32_t position;
    KV3VSP* entry;
  };
  bool sparse_ = false;
  std::vector<KV3VSP*> dense_;
  std::vector<Item> list_;
  uint64_t count_ = 0;
};

}  // namespace

// The store behind one memory model: the pools own the entries, the tables only point at them.
// seen_ and last_ serve insert alone, one element per subband.
class QXKV3SubblockIndex::Kind {
 public:
  // keepEvery: 1 keeps every position's first record; n keeps one in n.
  Kind(uint32_t subbands, uint32_t poolSize, uint32_t keepEvery)
      : pools_(poolSize), tables_(subbands), seen_(subbands, 0), last_(subbands, QXKV3SubblockId::kNonePosition),
        keepEvery_(keepEvery) {}

  // Just the previous position is remembered, so the records of one position must arrive together
  // within their subband, first record first.
  void insert(const QXKV3SubblockId& id, uint64_t dataOffset, uint64_t headerOffset) {
    // Only a position's first record counts.
    if (last_[id.subband] == id.position) return;
    // Noted before the sampling test, so that a skipped position's later records are not taken for
    // a new position.
    last_[id.subband] = id.position;
    // With keepEvery_ 16, the 1st, 17th and 33rd positions of a subband are kept. The first is
    // always among them, which gives scans a place to start.
    if (seen_[id.subband]++ % keepEvery_ != 0) return;
    put(id, dataOffset, headerOffset);
  }

  // Stores without sampling; findPosition uses it directly for positions found by a scan.
  void put(const QXKV3SubblockId& id, uint64_t dataOffset, uint64_t headerOffset) {
    KV3VSP* e = pools_.take();
    *e = KV3VSP{dataOffset, headerOffset, id.band, id.part, 0};
    tables_[id.subband].put(id.position, e);
  }

  PositionTable& table(uint8_t subband) { return tables_[subband]; }
  uint64_t entries() const { return pools_.count(); }
  uint64_t poolBytes() const { return pools_.bytes(); }
  uint64_t tableBytes() const {
    uint64_t b = tables_.capacity() * sizeof(PositionTable);
    for (const auto& t : tables_) b += t.bytes();
    return b;
  }
  uint64_t slots() const {
    uint64_t s = 0;
    for (const auto& t : tables_) s += t.slots();
    return s;
  }
  uint64_t used() const {
    uint64_t s = 0;
    for (const auto& t : tables_) s += t.used();
    return s;
  }
  // When true, a position missing from the table is not in the index at all, and no scan is tried.
  bool complete() const { return keepEvery_ == 1; }

 private:
  Pools pools_;
  std::vector<PositionTable> tables_;
  std::vector<uint64_t> seen_;
  std::vector<uint32_t> last_;
  uint32_t keepEvery_;
};

QXKV3SubblockIndex::QXKV3SubblockIndex(const QXKV3Geometry& geometry) : geometry_(geometry) { lock_.init(); }

// Defined here because destroying kind_ needs the complete Kind type.
QXKV3SubblockIndex::~QXKV3SubblockIndex() = default;

int32_t QXKV3SubblockIndex::create(int32_t model) {
  constexpr uint32_t kPartialEvery = 16;
  const uint32_t n = geometry_.subbandCount();
  try {
    switch (model) {
      case kKV3MemoryOld: kind_ = std::make_unique<Kind>(n, QXKV3File::kOldPoolEntries, 1); break;
      case kKV3MemoryFull: kind_ = std::make_unique<Kind>(n, QXKV3File::kFullPoolEntries, 1); break;
      case kKV3MemoryPartial: kind_ = std::make_unique<Kind>(n, QXKV3File::kOldPoolEntries, kPartialEvery); break;
      // Auto ends here as well; chooseMemoryModel has to settle it first.
      default: return QXError::kKV3BadKind;
    }
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  model_ = model;
  return QXError::kOk;
}

// Takes no lock itself, so filling should be over before other threads start to look up.
int32_t QXKV3SubblockIndex::insert(const QXKV3SubblockId& id, uint64_t dataOffset, uint64_t headerOffset) {
  if (!kind_ || id.subband >= geometry_.subbandCount()) return QXError::kKV3BadKind;
  try {
    kind_->insert(id, dataOffset, headerOffset);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  return QXError::kOk;
}

int32_t QXKV3SubblockIndex::findPosition(uint8_t subband, uint32_t position, QXKV3SubblockReader& reader,
                                         bool* found, QXKV3IndexHit* hit) {
  *found = false;
  if (!kind_) return QXError::kKV3BadKind;
  if (subband >= geometry_.subbandCount()) return QXError::kOk;
  // Held across the reader's scan as well, since the scan's result goes into the same tables and
  // pools. From here to leave() there must be no early return.
  if (int32_t status = lock_.enter()) return status;
  int32_t status = QXError::kOk;
  try {
    PositionTable& table = kind_->table(subband);
    if (const KV3VSP* e = table.find(position)) {
      *found = true;
      hit->id = QXKV3SubblockId{position, e->band, subband, e->part};
      hit->dataOffset = e->dataOffset;
      hit->headerOffset = e->headerOffset;
    } else if (!kind_->complete()) {
      // Scan from the nearest known earlier position, and remember the
      // position found.
      uint32_t from = 0;
      // With no earlier entry to start from, the answer is not found with status 0.
      if (const KV3VSP* e = table.atOrBefore(position, &from)) {
        const QXKV3SubblockId start{from, e->band, subband, e->part};
        status = reader.seekToPosition(start, e->headerOffset, e->dataOffset, position, found, &hit->id,
                                       &hit->dataOffset, &hit->headerOffset);
        // The next lookup of this position is then a direct hit, and scans for later positions
        // start closer.
        if (status == 0 && *found) kind_->put(hit->id, hit->dataOffset, hit->headerOffset);
      }
    }
  } catch (const std::bad_alloc&) {
    status = QXError::kOutOfMemory;
  }
  lock_.leave();
  return status;
}

int32_t QXKV3SubblockIndex::lookup(const QXKV3SubblockId& id, QXKV3SubblockReader& reader, bool* found,
                                   QXKV3IndexHit* hit) {
  *found = false;
  if (int32_t status = findPosition(id.subband, id.position, reader, found, hit)) return status;
  if (!*found) return QXError::kOk;
  // The position's first record: the id itself, an earlier one to scan
  // from, or a later one (the id is not stored).
  const bool later = hit->id.band > id.band || (hit->id.band == id.band && hit->id.part > id.part);
  // Found does not mean that the id itself is stored. If the position's first record is band 2,
  // part 0, asking for band 1 gives not found, while band 3 gives found with the hit at band 2,
  // from which the caller has to scan on.
  if (later) *found = false;
  return QXError::kOk;
}

int32_t QXKV3SubblockIndex::report() const {
  if (model_ != kKV3MemoryFull || !kind_) return QXError::kOk;
  const uint64_t mb = 1u << 20;
  std::printf("sizeof(KV3VSP)=%d\n", static_cast<int>(sizeof(KV3VSP)));
  // Whole pools are counted here, unused entries included; the figure in brackets below covers
  // only entries taken. Both are rounded down to full MiB.
  std::printf("alloc mem usage: %d MB\n", static_cast<int>(kind_->poolBytes() / mb));
  std::printf("table mem usage: %d MB\n", static_cast<int>(kind_->tableBytes() / mb));
  std::printf("VSP count:       %d (needs %d MB)\n", static_cast<int>(kind_->entries()),
              static_cast<int>(kind_->entries() * sizeof(KV3VSP) / mb));
  std::printf("sbTot=%d, sbUsed=%d\n", static_cast<int>(kind_->slots()), static_cast<int>(kind_->used()));
  return QXError::kOk;
}

uint64_t QXKV3SubblockIndex::entryCount() const { return kind_ ? kind_->entries() : 0; }
uint64_t QXKV3SubblockIndex::poolBytes() const { return kind_ ? kind_->poolBytes() : 0; }
uint64_t QXKV3SubblockIndex::tableBytes() const { return kind_ ? kind_->tableBytes() : 0; }
