// YIQK to RGB in two stages: YIQK to CMYK in the source's own sample type,
// then CMYK to RGB (through L*a*b* where that conversion does) into the
// destination.
#pragma once

#include "raster/colour/QXCmykToRgbConverter.h"
#include "raster/colour/QXYiqConverter.h"

template <typename DstT, typename SrcT>
class QXYiqkToRgbMapper : public QXSampleMapper<DstT, SrcT> {
 public:
  // Its own ranges first (they receive the converter's range options, which
  // neither stage reads), then 15001 unless YIQK to RGB; then the stages:
  // the first maps the source's range onto itself into a CMYK pixel of the
  // source's layout with the identity band map, the second maps that pixel
  // onto the destination.
  void bind(const QXPixelProps& destination, const QXPixelProps& source) {
    this->setRanges(destination, source);
    QXColor::requireSpaces(destination, 0, source, 11);
    QXPixelProps intermediate(source);
    int32_t cmyk = 2;
    intermediate.setColorSpace(cmyk);
    intermediate.setBandMap(nullptr);
    intermediate.setBandCount(4);
    inks_.bind(intermediate, source);
    colours_.bind(destination, intermediate);
  }

  void mapPixel(DstT* destination, const SrcT* source) const {
    SrcT cmyk[4];
    inks_.mapPixel(cmyk, source);
    colours_.mapPixel(destination, cmyk);
  }

 private:
  QXYiqkToCmykMapper<SrcT, SrcT> inks_;
  QXCmykToRgbMapper<DstT, SrcT> colours_;
};

template <typename DstT, typename SrcT>
using QXYiqkToRgbConverter = QXConverter<QXYiqkToRgbMapper<DstT, SrcT>>;

class QXYiqkToRgbFactory final : public QXConverterFactoryFor<QXYiqkToRgbMapper, 0, 11> {};
