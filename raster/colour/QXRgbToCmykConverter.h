// RGB to CMYK with full under-colour removal, in the destination range's
// scale; the source window and level have no effect.
#pragma once

#include "raster/colour/QXColorMapper.h"

struct QXRgbToCmykKernel : QXColorSpaces<kQXColorCMYK, kQXColorRGB> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::rgbToCmyk(dst, src, p, m.destination.hi, m.destination.lo);
  }
};

template <typename DstT, typename SrcT>
using QXRgbToCmykMapper = QXColorMapper<DstT, SrcT, QXRgbToCmykKernel>;
template <typename DstT, typename SrcT>
using QXRgbToCmykConverter = QXConverter<QXRgbToCmykMapper<DstT, SrcT>>;

class QXRgbToCmykFactory final : public QXConverterFactoryFor<QXRgbToCmykMapper, 2, 0> {};
