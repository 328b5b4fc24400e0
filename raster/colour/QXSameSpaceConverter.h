// The same-space conversion: sample type, bits per sample, dynamic range and
// band order change, colours do not. It is the registry's default: equal
// colour spaces, and grey from YIQ or YIQK (the luma channel).
#pragma once

#include "raster/colour/QXConverterBase.h"

#include <cstring>
#include <type_traits>

template <typename DstT, typename SrcT>
class QXSameSpaceMapper : public QXSampleMapper<DstT, SrcT> {
 public:
  // 15004 unless the spaces are equal or grey is made from grey, YIQ or
  // YIQK; then the ranges (15002, 15003).
  void bind(const QXPixelProps& destination, const QXPixelProps& source) {
    if (!admits(destination.colorSpace(), source.colorSpace())) throw QXUtilException(QXError::kConverterSameSpace);
    this->setRanges(destination, source);
    // Channels of the destination's colour space; a grey destination takes
    // channel 0 of YIQ or YIQK, which the source's band map locates.
    count_ = bandsForColorSpace(destination.colorSpace());
    this->cachePositions(destination, destinationPositions_, count_);
    this->cachePositions(source, sourcePositions_, count_);
  }

  void mapPixel(DstT* destination, const SrcT* source) const {
    for (int32_t k = 0; k < count_; ++k) {
      destination[destinationPositions_[k]] = this->mapSample(source[sourcePositions_[k]]);
    }
  }

  // A row in blocks of pixels: every channel of a block is read before any
  // is written, as pixel by pixel.
  void mapRow(const QXSampleRange<DstT>& destination, const QXSampleRange<const SrcT>& source, int32_t width) const
    requires QXSampleMapper<DstT, SrcT>::kMapsFloatsToBytes
  {
    using qxconvert::kRowBlock;
    SrcT in[4][kRowBlock];
    DstT out[kRowBlock];
    const int32_t channels = std::min<int32_t>(count_, 4);  // a colour space has at most four
    if (channels == 1 && source.step == 1 && destination.step == 1) {
      // One channel with the samples side by side on both sides (grey from
      // a plane): mapped in place of the row, without the copies of a block.
      this->mapSamples(destination.base + destinationPositions_[0], source.base + sourcePositions_[0], width);
      return;
    }
    for (int32_t x = 0; x < width; x += kRowBlock) {
      const int32_t n = std::min(kRowBlock, width - x);
      for (int32_t k = 0; k < channels; ++k) qxconvert::gatherChannel(in[k], source, x, n, sourcePositions_[k]);
      for (int32_t k = 0; k < channels; ++k) {
        this->mapSamples(out, in[k], n);
        qxconvert::scatterChannel(destination, x, n, destinationPositions_[k], out);
      }
    }
  }

  static bool admits(int32_t destinationSpace, int32_t sourceSpace) {
    if (destinationSpace == kQXColorGray) {
      return sourceSpace == kQXColorGray || sourceSpace == kQXColorYIQ || sourceSpace == kQXColorYIQK;
    }
    return sourceSpace == destinationSpace;
  }

 private:
  int32_t count_ = 0;
  int32_t destinationPositions_[4] = {};
  int32_t sourcePositions_[4] = {};
};

// The same-space converter with its copy fast path: identical interleaved
// layouts without colour maps, the same sample type and the same effective
// ranges copy rows of whole pixels; anything else runs the general
// conversion.
template <class Mapper>
class QXSameSpaceConverter : public QXConverter<Mapper> {
  using DstT = typename Mapper::DstType;
  using SrcT = typename Mapper::SrcType;

 public:
  void convert() override {
    this->checkBuffers();
    if constexpr (std::is_same_v<DstT, SrcT>) {
      if (copyApplies()) {
        copyRows();
        return;
      }
    }
    QXConverter<Mapper>::convert();
  }

 private:
  // The ranges the options give, started from the sample types alone.
  template <typename T>
  static QXSampleBounds<T> optionRange(float window, float level) {
    QXSampleBounds<T> range = QXSampleBounds<T>::initial();
    if (!isUnsetWindow(window)) {
      range.applyWindowLevel(window, (static_cast<double>(range.hi) + static_cast<double>(range.lo)) * 0.5);
    }
    if (level != 0.0f) range.applyWindowLevel(qxsample::narrowFloat(range.span()), level);
    return range;
  }

  bool copyApplies() const {
    const QXPixelProps& dst = this->destination_.props();
    const QXPixelProps& src = this->source_.props();
    // A copy would hand indices over as colours (or colours as indices), and
    // planar planes lie outside the rows it copies.
    if (this->sourceMapped() || this->destinationMapped()) return false;
    if (!(dst == src) || dst.planar() || src.planar()) return false;
    return optionRange<DstT>(this->destinationWindow_, this->destinationLevel_) ==
           optionRange<SrcT>(this->sourceWindow_, this->sourceLevel_);
  }

  void copyRows() {
    const int32_t rows = std::min(this->destination_.height(), this->source_.height());
    const int32_t width = std::min(this->destination_.width(), this->source_.width());
    const size_t rowBytes =
        static_cast<size_t>(width) * static_cast<size_t>(this->source_.pixelStep()) * sizeof(SrcT);
    if (rowBytes == 0) return;
    for (int32_t y = 0; y < rows; ++y) {
      std::memmove(this->destination_.row(y).base, this->source_.row(y).base, rowBytes);
    }
  }
};

class QXSameSpaceFactory final : public QXConverterFactoryFor<QXSameSpaceMapper, kQXColorAny, kQXColorAny, QXSameSpaceConverter> {};
