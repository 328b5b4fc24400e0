// The sample mapper shared by the colour-space conversions: the pair's
// ranges, one conversion's colour-space check and its cached channel
// positions, and a call of its kernel per pixel.
//
// A conversion is described by a kernel policy:
//   static constexpr bool kChecksSpaces;                 // 15001 on other spaces
//   static constexpr int32_t kDestinationSpace, kSourceSpace;
//   static constexpr int32_t kDestinationChannels, kSourceChannels;
//   template <class Mapper, class D, class S>
//   static void apply(const Mapper&, D* destination, const S* source,
//                     const QXColor::QXChannelPositions&);
// and, where kMapsRows is true, the same over a row of width pixels:
//   template <class Mapper, class D, class S>
//   static void applyRow(const Mapper&, const QXSampleRange<D>& destination,
//                        const QXSampleRange<const S>& source, int32_t width,
//                        const QXColor::QXChannelPositions&);
#pragma once

#include "raster/colour/QXColorKernels.h"
#include "raster/colour/QXConverterBase.h"

template <typename DstT, typename SrcT, class Kernel>
class QXColorMapper : public QXSampleMapper<DstT, SrcT> {
 public:
  // Ranges (15002, 15003), then the colour spaces (15001), then the
  // positions from the two band maps. A bind that fails keeps the positions
  // of the previous one.
  void bind(const QXPixelProps& destination, const QXPixelProps& source) {
    this->setRanges(destination, source);
    if constexpr (Kernel::kChecksSpaces) {
      QXColor::requireSpaces(destination, Kernel::kDestinationSpace, source, Kernel::kSourceSpace);
    }
    positions_ =
        QXColor::bindPositions(destination, Kernel::kDestinationChannels, source, Kernel::kSourceChannels);
  }

  void mapPixel(DstT* destination, const SrcT* source) const { Kernel::apply(*this, destination, source, positions_); }

  // A row at once, for the kernels that have a row form, where the samples
  // are mapped four at a time.
  void mapRow(const QXSampleRange<DstT>& destination, const QXSampleRange<const SrcT>& source, int32_t width) const
    requires(Kernel::kMapsRows && QXSampleMapper<DstT, SrcT>::kMapsFloatsToBytes)
  {
    Kernel::applyRow(*this, destination, source, width, positions_);
  }

 private:
  QXColor::QXChannelPositions positions_;
};

// The policy fields of a conversion between two colour spaces.
template <int32_t DstSpace, int32_t SrcSpace, bool ChecksSpaces = true>
struct QXColorSpaces {
  static constexpr bool kChecksSpaces = ChecksSpaces;
  // Whether the kernel has a row form, applyRow.
  static constexpr bool kMapsRows = false;
  static constexpr int32_t kDestinationSpace = DstSpace;
  static constexpr int32_t kSourceSpace = SrcSpace;
  // Grey has no colour channels of its own; three-band and four-band spaces
  // have three and four.
  static constexpr int32_t channelsOf(int32_t space) {
    return space == kQXColorGray ? 0 : (space == kQXColorRGB || space == kQXColorYIQ ? 3 : 4);
  }
  static constexpr int32_t kDestinationChannels = channelsOf(DstSpace);
  static constexpr int32_t kSourceChannels = channelsOf(SrcSpace);
};
