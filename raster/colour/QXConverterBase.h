// The converter framework: the state every converter shares (two buffer
// views, two colour maps, four dynamic-range options), the row loop with its
// four colour-map paths, and the type dispatch of a conversion descriptor.
//
// A conversion supplies a mapper template Mapper<DstT, SrcT> derived from
// QXSampleMapper<DstT, SrcT> with two members the loop calls directly:
//   void bind(const QXPixelProps& destination, const QXPixelProps& source);
//     its colour-space check (15001 when the spaces are not its own), then
//     setRanges, then its cached channel positions;
//   void mapPixel(DstT* destination, const SrcT* source) const;
//     the kernel: reads the source pixel's channels at its positions and
//     writes the destination pixel's channels at its positions.
// and derives its descriptor from QXConverterFactoryFor, e.g.
//   class QXCmykToRgbFactory final
//       : public QXConverterFactoryFor<QXCmykToRgbMapper, 0, 2> {};
#pragma once

#include "raster/colour/QXSampleMapper.h"
#include "raster/framework/io/QXBufferView.h"
#include "raster/framework/pixels/QXColorMap.h"
#include "raster/framework/pixels/QXConverterFactory.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace qxconvert {

// The largest entry of a colour map a converter holds in its one-pixel
// scratch buffer (the widest colour space has four bands).
inline constexpr int32_t kMaxEntryBands = 16;

// Entry i of a map as samples of type T (the map's own sample type, which
// setRanges has checked against T).
template <typename T>
inline const T* mapEntries(const QXColorMap& map) {
  if constexpr (sizeof(T) == 1) {
    const uint8_t* p = nullptr;
    map.entryU8(0, &p);
    return reinterpret_cast<const T*>(p);
  } else if constexpr (sizeof(T) == 2) {
    const uint16_t* p = nullptr;
    map.entryU16(0, &p);
    return reinterpret_cast<const T*>(p);
  } else {
    const uint32_t* p = nullptr;
    map.entry32(0, &p);
    return reinterpret_cast<const T*>(p);
  }
}

// Pixels a row mapper takes at a time, their samples held on the stack.
inline constexpr int32_t kRowBlock = 64;

// The sample at position of pixels x .. x + n - 1 of a row, into out.
template <typename T>
inline void gatherChannel(T* out, const QXSampleRange<const T>& row, int32_t x, int32_t n, int32_t position) {
  const T* first = row.pixel(x) + position;
  if (row.step == 1) {
    // Planar samples (or a single band) lie side by side.
    std::memcpy(out, first, sizeof(T) * static_cast<size_t>(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = first[static_cast<ptrdiff_t>(i) * row.step];
}

// in[0 .. n) to the sample at position of pixels x .. x + n - 1 of a row.
template <typename T>
inline void scatterChannel(const QXSampleRange<T>& row, int32_t x, int32_t n, int32_t position, const T* in) {
  T* first = row.pixel(x) + position;
  for (int32_t i = 0; i < n; ++i) first[static_cast<ptrdiff_t>(i) * row.step] = in[i];
}

}  // namespace qxconvert

template <typename DstT, typename SrcT>
class QXConverterBase : public QXPixelConverter {
 public:
  void setDestination(void* data, int32_t width, int32_t height, int32_t rowStride,
                      const QXPixelProps& props) override {
    destination_ = QXBufferView<DstT>(static_cast<DstT*>(data), width, height, rowStride, props);
  }
  void setDestinationColorMap(const QXColorMap& map) override { destinationMap_ = map; }
  void setSource(const void* data, int32_t width, int32_t height, int32_t rowStride,
                 const QXPixelProps& props) override {
    source_ = QXBufferView<const SrcT>(static_cast<const SrcT*>(data), width, height, rowStride, props);
  }
  void setSourceColorMap(const QXColorMap& map) override { sourceMap_ = map; }
  void setSourceWindow(float window) override { sourceWindow_ = window; }
  void setSourceLevel(float level) override { sourceLevel_ = level; }
  void setDestinationWindow(float window) override { destinationWindow_ = window; }
  void setDestinationLevel(float level) override { destinationLevel_ = level; }

 protected:
  bool sourceMapped() const { return sourceMap_.hasTable(); }
  bool destinationMapped() const { return destinationMap_.hasTable(); }

  // 15005 when a side has no data (destination first); 6001 when a side's
  // width, height, stride or pixel step is negative.
  void checkBuffers() const {
    if (destination_.isEmpty() || source_.isEmpty()) throw QXUtilException(QXError::kConverterNoBuffer);
    if (!destination_.isWellFormed() || !source_.isWellFormed()) throw QXUtilException(QXError::kNegativeSize);
  }

  // A colour-mapped side must be a one-band index buffer of data type 0, 1
  // or 2 in the colour space of the map's entries, and the map's entries
  // must fit what the converter reads and writes (15006).
  void checkColorMaps() const {
    if (sourceMapped()) checkMappedSide(source_.props(), sourceMap_);
    if (destinationMapped()) checkMappedSide(destination_.props(), destinationMap_);
  }

  // The general conversion: checks, bind, options, then min(heights) rows
  // of min(widths) pixels.
  template <class Mapper>
  void convertWith(Mapper& mapper) {
    checkBuffers();
    checkColorMaps();
    const bool srcMapped = sourceMapped();
    const bool dstMapped = destinationMapped();
    mapper.bind(dstMapped ? destinationMap_.entryProps() : destination_.props(),
                srcMapped ? sourceMap_.entryProps() : source_.props());
    applyOptions(mapper);

    const int32_t rows = std::min(destination_.height(), source_.height());
    const int32_t width = std::min(destination_.width(), source_.width());
    mapper.finishRanges(static_cast<int64_t>(rows) * width * std::max(1, source_.pixelStep()));
    for (int32_t y = 0; y < rows; ++y) {
      const QXSampleRange<DstT> dstRow = destination_.row(y);
      const QXSampleRange<const SrcT> srcRow = source_.row(y);
      if (!srcMapped && !dstMapped) {
        // A mapper with a row form maps blocks of pixels at once, with the
        // same results as pixel by pixel.
        if constexpr (requires { mapper.mapRow(dstRow, srcRow, width); }) {
          mapper.mapRow(dstRow, srcRow, width);
        } else {
          for (int32_t x = 0; x < width; ++x) mapper.mapPixel(dstRow.pixel(x), srcRow.pixel(x));
        }
      } else {
        convertMappedRow(mapper, dstRow, srcRow, width, srcMapped, dstMapped);
      }
    }
  }

  // Steps the four options onto freshly bound ranges: windows narrow a
  // range around its middle and set the scale, levels then move it.
  template <class Mapper>
  void applyOptions(Mapper& mapper) const {
    if (!isUnsetWindow(sourceWindow_)) mapper.setSourceWindow(sourceWindow_);
    if (sourceLevel_ != 0.0f) mapper.setSourceLevel(sourceLevel_);
    if (!isUnsetWindow(destinationWindow_)) mapper.setDestinationWindow(destinationWindow_);
    if (destinationLevel_ != 0.0f) mapper.setDestinationLevel(destinationLevel_);
  }

  QXBufferView<const SrcT> source_;
  QXColorMap sourceMap_;
  QXBufferView<DstT> destination_;
  QXColorMap destinationMap_;
  float sourceWindow_ = FLT_MAX;
  float sourceLevel_ = 0.0f;
  float destinationWindow_ = FLT_MAX;
  float destinationLevel_ = 0.0f;

 private:
  static void checkMappedSide(const QXPixelProps& side, const QXColorMap& map) {
    const QXPixelProps& entry = map.entryProps();
    const int32_t type = side.dataType();
    if ((type != 0 && type != 1 && type != 2) || side.bandCount() != 1 || side.colorSpace() != entry.colorSpace()) {
      throw QXUtilException(QXError::kConverterColorMap);
    }
    // Entries are read at a stride of the entry band count from a table of
    // entries of the colour space's band count: the two must agree.
    const int32_t entryBands = entry.bandCount();
    if (entryBands < 1 || entryBands > qxconvert::kMaxEntryBands ||
        entryBands != bandsForColorSpace(entry.colorSpace()) || map.entryCount() < 0) {
      throw QXUtilException(QXError::kConverterColorMap);
    }
    for (int32_t k = 0; k < entryBands; ++k) {
      const int32_t position = entry.bandMap()[k];
      if (position < 0 || position >= entryBands) throw QXUtilException(QXError::kConverterColorMap);
    }
  }

  // A row with a colour map on one side or both. An index outside the
  // source map's table, or a colour the destination map cannot match, leaves
  // that destination pixel as it was.
  template <class Mapper>
  void convertMappedRow(Mapper& mapper, const QXSampleRange<DstT>& dstRow, const QXSampleRange<const SrcT>& srcRow,
                        int32_t width, bool srcMapped, bool dstMapped) {
    const SrcT* entries = srcMapped ? qxconvert::mapEntries<SrcT>(sourceMap_) : nullptr;
    const int64_t entryCount = srcMapped ? sourceMap_.entryCount() : 0;
    const int32_t entryBands = srcMapped ? sourceMap_.entryProps().bandCount() : 0;
    DstT scratch[qxconvert::kMaxEntryBands] = {};
    for (int32_t x = 0; x < width; ++x) {
      const SrcT* in = srcRow.pixel(x);
      if (srcMapped) {
        int64_t index;
        if constexpr (qxsample::kIsFloat<SrcT>) {
          if (!(*in >= 0.0f) || !(*in < static_cast<float>(entryCount))) continue;
          index = static_cast<int64_t>(*in);
        } else {
          index = static_cast<int64_t>(*in);
        }
        if (index >= entryCount) continue;
        in = entries + index * entryBands;
      }
      DstT* out = dstRow.pixel(x);
      if (!dstMapped) {
        mapper.mapPixel(out, in);
        continue;
      }
      mapper.mapPixel(scratch, in);
      const int32_t found = destinationMap_.lookup(scratch);
      if (found >= 0 && static_cast<double>(found) <= static_cast<double>(std::numeric_limits<DstT>::max())) {
        *out = static_cast<DstT>(found);
      }
    }
  }
};

// The general converter of one conversion and type pair.
template <class Mapper>
class QXConverter : public QXConverterBase<typename Mapper::DstType, typename Mapper::SrcType> {
 public:
  void convert() override { this->convertWith(mapper_); }

 protected:
  Mapper mapper_;
};

// A conversion descriptor: the destination and source colour spaces it
// stands for, and the dispatch from the two sample types to the converter
// class of that pair (null for a data type other than 0, 1 and 10).
template <template <typename, typename> class Mapper, int32_t DstSpace, int32_t SrcSpace,
          template <class> class Converter = QXConverter>
class QXConverterFactoryFor : public QXConverterFactory {
 public:
  int32_t destinationColorSpace() const override { return DstSpace; }
  int32_t sourceColorSpace() const override { return SrcSpace; }
  std::unique_ptr<QXPixelConverter> create(const QXPixelProps& destination,
                                           const QXPixelProps& source) const override {
    return createForTypes(destination, source);
  }

  static std::unique_ptr<QXPixelConverter> createForTypes(const QXPixelProps& destination,
                                                          const QXPixelProps& source) {
    switch (destination.dataType()) {
      case kQXDataUInt8:
        return forSource<uint8_t>(source);
      case kQXDataUInt16:
        return forSource<uint16_t>(source);
      case kQXDataFloat32:
        return forSource<float>(source);
      default:
        return nullptr;
    }
  }

 private:
  template <typename DstT>
  static std::unique_ptr<QXPixelConverter> forSource(const QXPixelProps& source) {
    switch (source.dataType()) {
      case kQXDataUInt8:
        return std::make_unique<Converter<Mapper<DstT, uint8_t>>>();
      case kQXDataUInt16:
        return std::make_unique<Converter<Mapper<DstT, uint16_t>>>();
      case kQXDataFloat32:
        return std::make_unique<Converter<Mapper<DstT, float>>>();
      default:
        return nullptr;
    }
  }
};
