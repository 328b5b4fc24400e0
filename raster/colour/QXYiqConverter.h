// YIQ and YIQK conversions: YIQ to RGB and back (a 3x3 matrix each way,
// signed chroma carrying no offset), and CMYK to YIQK and back (the YIQ of
// the RGB pixel that inks and black make against the constant 255, with the
// smallest colour ink as a fourth band). Every computed value passes through
// the sample mapping.
#pragma once

#include "raster/colour/QXColorMapper.h"

struct QXYiqToRgbKernel : QXColorSpaces<0, 10> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::yiqToRgb(dst, src, p, QXColor::kYiqInverse, m);
  }
};

struct QXRgbToYiqKernel : QXColorSpaces<10, 0> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::rgbToYiq(dst, src, p, m);
  }
};

struct QXCmykToYiqkKernel : QXColorSpaces<11, 2> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::cmykToYiqk(dst, src, p, m);
  }
};

struct QXYiqkToCmykKernel : QXColorSpaces<2, 11> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::yiqkToCmyk(dst, src, p, QXColor::kYiqInverse, m);
  }
};

template <typename DstT, typename SrcT>
using QXYiqToRgbMapper = QXColorMapper<DstT, SrcT, QXYiqToRgbKernel>;
template <typename DstT, typename SrcT>
using QXRgbToYiqMapper = QXColorMapper<DstT, SrcT, QXRgbToYiqKernel>;
template <typename DstT, typename SrcT>
using QXCmykToYiqkMapper = QXColorMapper<DstT, SrcT, QXCmykToYiqkKernel>;
template <typename DstT, typename SrcT>
using QXYiqkToCmykMapper = QXColorMapper<DstT, SrcT, QXYiqkToCmykKernel>;
template <typename DstT, typename SrcT>
using QXYiqToRgbConverter = QXConverter<QXYiqToRgbMapper<DstT, SrcT>>;
template <typename DstT, typename SrcT>
using QXRgbToYiqConverter = QXConverter<QXRgbToYiqMapper<DstT, SrcT>>;
template <typename DstT, typename SrcT>
using QXCmykToYiqkConverter = QXConverter<QXCmykToYiqkMapper<DstT, SrcT>>;
template <typename DstT, typename SrcT>
using QXYiqkToCmykConverter = QXConverter<QXYiqkToCmykMapper<DstT, SrcT>>;

class QXYiqToRgbFactory final : public QXConverterFactoryFor<QXYiqToRgbMapper, 0, 10> {};
class QXRgbToYiqFactory final : public QXConverterFactoryFor<QXRgbToYiqMapper, 10, 0> {};
class QXCmykToYiqkFactory final : public QXConverterFactoryFor<QXCmykToYiqkMapper, 11, 2> {};
class QXYiqkToCmykFactory final : public QXConverterFactoryFor<QXYiqkToCmykMapper, 2, 11> {};
