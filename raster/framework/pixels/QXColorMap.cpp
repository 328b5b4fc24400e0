/*
 * Holds a table of colour entries and finds the entry closest to a given pixel. The constructor
 * picks a matcher for the sample type, records the entry layout and fills one contiguous byte
 * table. The matcher keeps a pointer back to its map and reads the table, entry count and layout
 * from there at each lookup, so it must belong to the map it searches. Copying therefore clones
 * the matcher for the new owner, while the table bytes are duplicated.
 */
#include "raster/framework/pixels/QXColorMap.h"

#include "raster/framework/pixels/QXPixelValue.h"
#include "raster/framework/base/QXUtilException.h"

#include <cstdint>
#include <cstring>
#include <new>

// One matcher per sample type; the search is a linear scan that allocates
// nothing.
template <class T>
class QXColorLookupOf final : public QXColorLookup {
 public:
  using QXColorLookup::QXColorLookup;

  int32_t nearestEntry(const void* samples) const override {
    const QXColorMap& map = *map_;
    const auto* entries = reinterpret_cast<const T*>(map.table());
    if (!entries || map.entryCount() <= 0) return -1;
    const int32_t n = bandsForColorSpace(map.entryProps().colorSpace());
    // Entries are stepped over by the stored band count, while the distance uses the bands of the
    // colour space.
    const size_t stride = static_cast<size_t>(map.entryProps().bandCount());
    const auto* pixel = static_cast<const T*>(samples);
    double best = 2147483647.0;
    int32_t answer = -1;
    for (int32_t i = 0; i < map.entryCount(); ++i) {
      const T* entry = entries + static_cast<size_t>(i) * stride;
      double sum = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        const double d = difference(pixel[j], entry[j]);
        sum += d * d;
      }
      // The strict comparison lets the lowest index win a tie, so duplicate entries resolve to the
      // first.
      if (sum < best) {
        best = sum;
        answer = i;
      }
    }
    return answer;
  }

  QXColorLookup* clone(const QXColorMap* owner) const override { return new QXColorLookupOf<T>(owner); }

 private:
  static double difference(T a, T b) {
    if constexpr (sizeof(T) < 4) {
      // Widening to signed keeps negative differences: 3 against 5 gives -2, which adds 4 to the
      // sum.
      return static_cast<double>(static_cast<int32_t>(a) - static_cast<int32_t>(b));
    } else {
      return static_cast<double>(a - b);  // formed as a float, squared as a double
    }
  }
};

using QXColorLookupU8 = QXColorLookupOf<uint8_t>;
using QXColorLookupU16 = QXColorLookupOf<uint16_t>;
using QXColorLookupF32 = QXColorLookupOf<float>;

QXColorMap::QXColorMap() = default;

QXColorMap::QXColorMap(const int32_t& colorSpace, int32_t entryCount, int32_t dataType, const void* data) {
  switch (dataType) {
    case kQXDataUInt8: matcher_.reset(new (std::nothrow) QXColorLookupU8(this)); break;
    case kQXDataUInt16: matcher_.reset(new (std::nothrow) QXColorLookupU16(this)); break;
    case kQXDataFloat32: matcher_.reset(new (std::nothrow) QXColorLookupF32(this)); break;
    default: throw QXUtilException(QXError::kColorMap);
  }
  // A negative count must be refused here, before the cast to unsigned below turns it into a huge
  // size.
  if (!matcher_ || entryCount < 0) throw QXUtilException(QXError::kColorMap);
  entryProps_.setColorSpace(colorSpace);
  entryProps_.setBandCount(bandsForColorSpace(colorSpace));
  entryProps_.setPlanar(0);
  entryProps_.setDataType(dataType);
  entryCount_ = entryCount;
  // In 64 bits: a large entry count must not wrap into a small table.
  const uint64_t bytes = static_cast<uint64_t>(entryCount) * entryBytes();
  if (bytes > SIZE_MAX / 2) throw QXUtilException(QXError::kColorMap);
  tableBytes_ = static_cast<size_t>(bytes);
  // At least one byte is allocated, so a map without entries still has a non-null table. The
  // trailing parentheses zero it, which is what the entries hold when no data is given.
  table_.reset(new uint8_t[tableBytes_ ? tableBytes_ : 1]());
  if (data && tableBytes_) std::memcpy(table_.get(), data, tableBytes_);
}

QXColorMap::QXColorMap(const QXColorMap& other) { *this = other; }

QXColorMap& QXColorMap::operator=(const QXColorMap& other) {
  if (this == &other) return *this;
  table_.reset();
  tableBytes_ = 0;
  matcher_.reset();
  entryCount_ = other.entryCount_;
  entryProps_ = other.entryProps_;
  // The clone is bound to this map; sharing the source's matcher would search the source's table.
  if (other.matcher_) matcher_.reset(other.matcher_->clone(this));
  if (other.table_) {
    tableBytes_ = other.tableBytes_;
    table_.reset(new uint8_t[tableBytes_ ? tableBytes_ : 1]());
    std::memcpy(table_.get(), other.table_.get(), tableBytes_);
  }
  return *this;
}

QXColorMap::~QXColorMap() = default;

uint32_t QXColorMap::entryBytes() const {
  return static_cast<uint32_t>(std::max(entryProps_.bandCount(), 0)) * bytesPerSample(entryProps_);
}

// Bad indexes and values without samples are ignored silently. A value shorter than an entry
// overwrites only its leading bytes.
void QXColorMap::setEntry(int32_t i, const QXPixelValue& value) {
  const size_t n = entryBytes();
  const size_t offset = static_cast<size_t>(i) * n;
  if (!table_ || i < 0 || i >= entryCount_ || offset + n > tableBytes_ || !value.samples()) return;
  std::memcpy(table_.get() + offset, value.samples(), std::min<size_t>(n, value.heldBytes()));
}

namespace {

template <class T>
const T* entryOf(const uint8_t* table, int32_t i, int32_t bandCount) {
  if (!table) return nullptr;
  // The offset counts samples, not bytes: with 3 bands, entry 2 starts at sample 6. The index is
  // not checked, and the pointer lasts only as long as the table.
  return reinterpret_cast<const T*>(table) + static_cast<ptrdiff_t>(i) * bandCount;
}

}  // namespace

void QXColorMap::entryU8(int32_t i, const uint8_t** out) const {
  *out = entryOf<uint8_t>(table_.get(), i, entryProps_.bandCount());
}

void QXColorMap::entryU16(int32_t i, const uint16_t** out) const {
  *out = entryOf<uint16_t>(table_.get(), i, entryProps_.bandCount());
}

void QXColorMap::entry32(int32_t i, const uint32_t** out) const {
  *out = entryOf<uint32_t>(table_.get(), i, entryProps_.bandCount());
}

void QXColorMap::entry32(int32_t i, const float** out) const {
  *out = entryOf<float>(table_.get(), i, entryProps_.bandCount());
}

// The samples must have the map's own data type, since the matcher casts them unchecked. A
// default-constructed map has no matcher and answers -1.
int32_t QXColorMap::lookup(const void* samples) const { return matcher_ ? matcher_->nearestEntry(samples) : -1; }
