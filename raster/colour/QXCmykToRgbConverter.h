// CMYK to RGB and CMYK to RGBK. Most type pairs of CMYK to RGB use the
// two-term formula in the destination range's scale; an 8-bit destination
// from 8-bit or float inks goes through L*a*b*, and a 16-bit source into an
// 8-bit destination computes in its own scale and is rescaled.
#pragma once

#include "raster/colour/QXColorMapper.h"

#include <type_traits>

// A 16-bit source into an 8-bit destination: the formulas run against the
// source maximum and the results are mapped, as in the other conversions.
template <class D, class S>
inline constexpr bool kQXCmykRescaled = std::is_same_v<D, uint8_t> && std::is_same_v<S, uint16_t>;

struct QXCmykToRgbKernel : QXColorSpaces<kQXColorRGB, kQXColorCMYK> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    if constexpr (std::is_same_v<D, uint8_t> && !kQXCmykRescaled<D, S>) {
      QXColor::cmykToRgbLab(dst, src, p, m.destination.hi, m.destination.lo);
    } else if constexpr (kQXCmykRescaled<D, S>) {
      QXColor::cmykToRgbRescaled(dst, src, p, m.source.hi, m);
    } else {
      QXColor::cmykToRgbFormula(dst, src, p, m.destination.hi, m.destination.lo);
    }
  }
};

struct QXCmykToRgbkKernel : QXColorSpaces<kQXColorRGBK, kQXColorCMYK> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    const double max = kQXCmykRescaled<D, S> ? static_cast<double>(m.source.hi) : static_cast<double>(m.destination.hi);
    QXColor::cmykToRgbk(dst, src, p, max, m);
  }
};

template <typename DstT, typename SrcT>
using QXCmykToRgbMapper = QXColorMapper<DstT, SrcT, QXCmykToRgbKernel>;
template <typename DstT, typename SrcT>
using QXCmykToRgbkMapper = QXColorMapper<DstT, SrcT, QXCmykToRgbkKernel>;
template <typename DstT, typename SrcT>
using QXCmykToRgbConverter = QXConverter<QXCmykToRgbMapper<DstT, SrcT>>;
template <typename DstT, typename SrcT>
using QXCmykToRgbkConverter = QXConverter<QXCmykToRgbkMapper<DstT, SrcT>>;

class QXCmykToRgbFactory final : public QXConverterFactoryFor<QXCmykToRgbMapper, 0, 2> {};
class QXCmykToRgbkFactory final : public QXConverterFactoryFor<QXCmykToRgbkMapper, 4, 2> {};
