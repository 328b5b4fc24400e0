// Grey and RGB: one grey band to red, green and blue (the mapped grey value
// in all three), and red, green and blue to one grey band (a weighted sum,
// mapped once). Neither checks the colour spaces: the registry hands them
// only these pairs.
#pragma once

#include "raster/colour/QXColorMapper.h"

struct QXGrayToRgbKernel : QXColorSpaces<kQXColorRGB, kQXColorGray, false> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::grayToRgb(dst, src, p, m);
  }
};

struct QXRgbToGrayKernel : QXColorSpaces<kQXColorGray, kQXColorRGB, false> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::rgbToGray(dst, src, p, m);
  }
};

template <typename DstT, typename SrcT>
using QXGrayToRgbMapper = QXColorMapper<DstT, SrcT, QXGrayToRgbKernel>;
template <typename DstT, typename SrcT>
using QXRgbToGrayMapper = QXColorMapper<DstT, SrcT, QXRgbToGrayKernel>;
template <typename DstT, typename SrcT>
using QXGrayToRgbConverter = QXConverter<QXGrayToRgbMapper<DstT, SrcT>>;
template <typename DstT, typename SrcT>
using QXRgbToGrayConverter = QXConverter<QXRgbToGrayMapper<DstT, SrcT>>;

class QXGrayToRgbFactory final : public QXConverterFactoryFor<QXGrayToRgbMapper, 0, 3> {};
class QXRgbToGrayFactory final : public QXConverterFactoryFor<QXRgbToGrayMapper, 3, 0> {};
