#include "raster/kv3/QXKV3Synthesis.h"

#include <algorithm>
#include <cstring>

QXKV3Synthesis::QXKV3Synthesis(uint16_t bands, uint32_t levels, uint32_t regionWidth, uint32_t regionHeight,
                               const QXRect& region, uint32_t levelWidth, uint32_t levelHeight,
                               QXKV3BandRowSource& source) {
  if (bands == 0 || levels > 31) return;
  if (region.x0 < 0 || region.y0 < 0 || region.x1 < region.x0 || region.y1 < region.y0) return;
  if (static_cast<uint32_t>(region.x1) >= levelWidth || static_cast<uint32_t>(region.y1) >= levelHeight) return;
  if (region.width() != regionWidth || region.height() != regionHeight) return;
  bands_ = bands;
  width_ = regionWidth;
  height_ = regionHeight;

  if (levels == 0) {
    coarsest_ = std::make_unique<QXKV3BandSumRows>(source, bands, 0, 1, region.x0, region.x1, region.y0);
    top_ = coarsest_.get();
    status_ = 0;
    return;
  }

  // Spans and rows from the finest level up.
  struct LevelPlan {
    QXKV3LevelSpan span;
    int32_t firstRow;
    int32_t lastRow;
    int32_t height;
  };
  std::vector<LevelPlan> plan(levels);
  int32_t w = static_cast<int32_t>(levelWidth);
  int32_t h = static_cast<int32_t>(levelHeight);
  QXKV3LevelSpan span = QXKV3LevelSpan::make(region.x0, region.x1, w);
  int32_t r0 = region.y0;
  int32_t r1 = region.y1;
  for (uint32_t n = levels; n >= 1; --n) {
    plan[n - 1] = LevelPlan{span, r0, r1, h};
    span = span.coarser();
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    r1 = std::min(r1 / 2 + 1, h - 1);
    r0 = r0 / 2;
  }
  // Entry 0 alone: level 1 adds entry 1 as its residual.
  coarsest_ = std::make_unique<QXKV3BandSumRows>(source, bands, 0, -1, span.start, span.end, r0);
  QXKV3RowProducer* low = coarsest_.get();
  for (uint32_t n = 1; n <= levels; ++n) {
    const LevelPlan& p = plan[n - 1];
    levels_.push_back(
        std::make_unique<QXKV3LevelSynthesis>(n, p.span, p.firstRow, p.lastRow, p.height, bands, *low, source));
    low = levels_.back().get();
  }
  top_ = low;
  status_ = 0;
}

int32_t QXKV3Synthesis::nextRows(int32_t* const* planes, uint32_t count) {
  if (status_ != 0) return status_;
  if (count > height_ - rowsDone_) return 2009;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t* const* rows = nullptr;
    const int32_t status = top_->nextRow(rows);
    if (status != 0) {
      status_ = status;
      return status;
    }
    for (uint16_t b = 0; b < bands_; ++b)
      std::memcpy(planes[b] + static_cast<size_t>(i) * width_, rows[b], width_ * sizeof(int32_t));
    ++rowsDone_;
  }
  return 0;
}
