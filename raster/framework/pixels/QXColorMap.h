// The colour lookup table of an indexed image or buffer: entries of one
// colour space and data type, with typed lookup of the nearest entry.
#pragma once

#include "raster/framework/pixels/QXPixelProps.h"

#include <cstdint>
#include <memory>

class QXColorMap;
class QXPixelValue;

// The typed nearest-entry search of a map (one per data type); it points at
// the map that owns it.
class QXColorLookup {
 public:
  explicit QXColorLookup(const QXColorMap* map) : map_(map) {}
  virtual ~QXColorLookup() = default;
  // The index of the entry nearest to the pixel by squared distance (the
  // first of equals), or -1 when the map is empty or every distance reaches
  // 2147483647.
  virtual int32_t nearestEntry(const void* samples) const = 0;
  virtual QXColorLookup* clone(const QXColorMap* owner) const = 0;

 protected:
  const QXColorMap* map_;
};

class QXColorMap {
 public:
  // No colour map: no entries, no table, no lookup.
  QXColorMap();
  // `entryCount` entries of the colour space and data type, copied from
  // `data` or zero-filled when it is null. Data types other than UINT8,
  // UINT16 and FLOAT32 throw QXUtilException 11001; so does a negative entry
  // count.
  QXColorMap(const int32_t& colorSpace, int32_t entryCount, int32_t dataType, const void* data);
  QXColorMap(const QXColorMap& other);
  QXColorMap& operator=(const QXColorMap& other);
  virtual ~QXColorMap();

  const QXPixelProps& entryProps() const { return entryProps_; }
  int32_t entryCount() const { return entryCount_; }
  bool hasTable() const { return table_ != nullptr; }
  // Bytes of one entry: bandCount x bytesPerSample.
  uint32_t entryBytes() const;

  // Copies entryBytes of the pixel's samples into entry i (ignored outside
  // the map or for a pixel with fewer bytes).
  void setEntry(int32_t i, const QXPixelValue& value);
  // Entry i viewed as 1-, 2- or 4-byte elements. No bound check: the caller
  // keeps i below entryCount.
  void entryU8(int32_t i, const uint8_t** out) const;
  void entryU16(int32_t i, const uint16_t** out) const;
  void entry32(int32_t i, const uint32_t** out) const;
  void entry32(int32_t i, const float** out) const;
  // The nearest entry to the samples (of the entry data type), or -1.
  int32_t lookup(const void* samples) const;

 private:
  QXPixelProps entryProps_;
  std::unique_ptr<QXColorLookup> matcher_;
  int32_t entryCount_ = 0;
  std::unique_ptr<uint8_t[]> table_;
  size_t tableBytes_ = 0;

  template <class T>
  friend class QXColorLookupOf;
  const uint8_t* table() const { return table_.get(); }
};
