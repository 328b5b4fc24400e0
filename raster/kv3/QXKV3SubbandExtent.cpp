/*
 * Projects a full-resolution rectangle onto a wavelet subband and from there onto one code-block.
 * A per-axis function does the arithmetic, while the depth and the high-pass choice for each axis
 * come from the subband index. The block function clips that result to the block and shifts it to
 * block coordinates. Ranges include both ends throughout.
 */
#include "raster/kv3/QXKV3SubbandExtent.h"

#include <algorithm>

void qxKV3SubbandExtent(uint32_t fullSize, int32_t start, int32_t end, uint32_t d, bool highPass, int32_t& outStart,
                        int32_t& outEnd) {
  if (d == 0) {
    outStart = start;
    outEnd = end;
    return;
  }
  if (d > 31) d = 31;  // sizes stay below 2^31: deeper shifts change nothing
  const int64_t s = start;
  const int64_t e = end;
  const int64_t last = static_cast<int64_t>(fullSize) - 1;
  const int64_t lo = highPass ? (s >> d) - 1 : (s >> d);
  // Index of the last sample on this axis: for size 9 and d = 1, last is 8, so low-pass ends at 4
  // and high-pass at (8 - 1) >> 1 = 3. Size 1 gives -1 for high-pass, an empty range.
  const int64_t limit = highPass ? (((last >> (d - 1)) - 1) >> 1) : (last >> d);
  outStart = static_cast<int32_t>(std::max<int64_t>(0, lo));
  // The end is rounded up: e = 9 with d = 2 gives 3, e = 8 gives 2.
  outEnd = static_cast<int32_t>(std::min<int64_t>(limit, ((e - 1) >> d) + 1));
}

uint32_t qxKV3SubbandDepth(uint32_t subband, uint32_t levels) {
  if (subband == 0) return levels;
  // With 3 levels, index 4 falls in group 1 at depth 3, index 5 in group 2 at depth 2.
  const uint32_t group = (subband + 3) / 4;
  return group > levels ? 0 : levels - group + 1;
}

QXRect qxKV3SubbandValidRect(uint32_t subband, uint32_t levels, uint32_t width, uint32_t height,
                             const QXRect& validArea) {
  const uint32_t d = qxKV3SubbandDepth(subband, levels);
  const uint32_t kind = subband == 0 ? 0 : (subband - 1) % 4;  // 0 LL, 1 HL, 2 LH, 3 HH
  QXRect r;
  qxKV3SubbandExtent(width, validArea.x0, validArea.x1, d, kind == 1 || kind == 3, r.x0, r.x1);
  qxKV3SubbandExtent(height, validArea.y0, validArea.y1, d, kind == 2 || kind == 3, r.y0, r.y1);
  return r;
}

QXRect qxKV3BlockDecodedRect(uint32_t subband, uint32_t levels, uint32_t width, uint32_t height,
                             const QXRect& validArea, uint32_t blockX, uint32_t blockY, uint32_t blockWidth,
                             uint32_t blockHeight) {
  const QXRect v = qxKV3SubbandValidRect(subband, levels, width, height, validArea);
  const int64_t bx0 = blockX;
  const int64_t by0 = blockY;
  const int64_t x0 = std::max<int64_t>(v.x0, bx0) - bx0;
  const int64_t x1 = std::min<int64_t>(v.x1, bx0 + blockWidth - 1) - bx0;
  const int64_t y0 = std::max<int64_t>(v.y0, by0) - by0;
  const int64_t y1 = std::min<int64_t>(v.y1, by0 + blockHeight - 1) - by0;
  QXRect r{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
  if (x1 < x0) {
    r.x0 = 1;
    r.x1 = 0;
  }
  if (y1 < y0) {
    r.y0 = 1;
    r.y1 = 0;
  }
  return r;
}
