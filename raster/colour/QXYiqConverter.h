// YIQ and YIQK conversions: YIQ to RGB and back (a 3x3 matrix each way,
// signed chroma carrying no offset), and CMYK to YIQK and back (the YIQ of
// the RGB pixel that inks and black make against the constant 255, with the
// smallest colour ink as a fourth band). Every computed value passes through
// the sample mapping.
#pragma once

#include "raster/colour/QXColorMapper.h"

#include <type_traits>

struct QXYiqToRgbKernel : QXColorSpaces<kQXColorRGB, kQXColorYIQ> {
  static constexpr bool kMapsRows = true;

  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::yiqToRgb(dst, src, p, QXColor::kYiqInverse, m);
  }

  // The row in blocks: a block's Y, I and Q are read, its red, green and
  // blue computed, then each mapped and written, so that every step runs
  // over contiguous samples.
  template <class Mapper, class D, class S>
  static void applyRow(const Mapper& m, const QXSampleRange<D>& dst, const QXSampleRange<const S>& src, int32_t width,
                       const QXColor::QXChannelPositions& p) {
    using qxconvert::kRowBlock;
    S yiq[3][kRowBlock];
    S rgb[3][kRowBlock];
    D out[kRowBlock];
    for (int32_t x = 0; x < width; x += kRowBlock) {
      const int32_t n = std::min(kRowBlock, width - x);
      for (int32_t c = 0; c < 3; ++c) qxconvert::gatherChannel(yiq[c], src, x, n, p.src[c]);
      int32_t j = 0;
#if QX_HAVE_SSE2
      if constexpr (std::is_same_v<S, float>) {
        const float* const in[3] = {yiq[0], yiq[1], yiq[2]};
        float* const out3[3] = {rgb[0], rgb[1], rgb[2]};
        j = QXColor::yiqToRgbFloats(in, out3, n, QXColor::kYiqInverse);
      }
#endif
      for (; j < n; ++j)
        QXColor::yiqToRgbValues(yiq[0][j], yiq[1][j], yiq[2][j], QXColor::kYiqInverse, rgb[0][j], rgb[1][j],
                                rgb[2][j]);
      for (int32_t c = 0; c < 3; ++c) {
        m.mapSamples(out, rgb[c], n);
        qxconvert::scatterChannel(dst, x, n, p.dst[c], out);
      }
    }
  }
};

struct QXRgbToYiqKernel : QXColorSpaces<kQXColorYIQ, kQXColorRGB> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::rgbToYiq(dst, src, p, m);
  }
};

struct QXCmykToYiqkKernel : QXColorSpaces<kQXColorYIQK, kQXColorCMYK> {
  template <class Mapper, class D, class S>
  static void apply(const Mapper& m, D* dst, const S* src, const QXColor::QXChannelPositions& p) {
    QXColor::cmykToYiqk(dst, src, p, m);
  }
};

struct QXYiqkToCmykKernel : QXColorSpaces<kQXColorCMYK, kQXColorYIQK> {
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
