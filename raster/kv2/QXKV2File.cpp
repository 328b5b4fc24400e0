/*
 * Derives a subband's size from the image size and level count alone, halving down to the band it
 * was split from and taking that band's low or high half on each axis.
 */
#include "raster/kv2/QXKV2File.h"

namespace QXKV2File {

namespace {
uint32_t halveUp(uint32_t v, uint32_t times) {
  // Widened because v + 1 would wrap at 2^32 - 1; 0 and 1 halve to themselves, so stopping early
  // changes nothing.
  for (uint32_t i = 0; i < times && v > 1; ++i) v = static_cast<uint32_t>((static_cast<uint64_t>(v) + 1) / 2);
  return v;
}
}  // namespace

QXKV2SubbandExtent subbandExtent(uint32_t width, uint32_t height, uint32_t levels, uint32_t subband) {
  if (subband == 0) return {halveUp(width, levels), halveUp(height, levels)};
  if (subband > 3ull * levels) return {0, 0};
  const uint32_t level = (subband - 1) / 3;  // 0 is the coarsest
  const uint32_t parentDepth = levels - level - 1;
  // Width 5, two levels, subband 1: parentDepth is 1, pw is 3, split into 2 low and 1 high
  // columns.
  const uint32_t pw = halveUp(width, parentDepth);
  const uint32_t ph = halveUp(height, parentDepth);
  const uint32_t lowW = static_cast<uint32_t>((static_cast<uint64_t>(pw) + 1) / 2);
  const uint32_t lowH = static_cast<uint32_t>((static_cast<uint64_t>(ph) + 1) / 2);
  switch ((subband - 1) % 3) {
    case 0:
      return {pw / 2, lowH};  // high horizontal, low vertical
    case 1:
      return {lowW, ph / 2};  // low horizontal, high vertical
    default:
      return {pw / 2, ph / 2};
  }
}

}  // namespace QXKV2File
