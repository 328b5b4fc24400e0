// Which part of a subband a rectangle of the full-resolution image touches,
// and from it the part of a code-block to decode.
#pragma once

#include "raster/framework/scene/QXRect.h"

#include <cstdint>

// One direction: full size, range start and end (inclusive, full
// resolution), d decompositions between the image and the subband, and
// whether the subband is high-pass in this direction. With d = 0 the range
// comes back unchanged. The answer may be empty (end below start).
void qxKV3SubbandExtent(uint32_t fullSize, int32_t start, int32_t end, uint32_t d, bool highPass, int32_t& outStart,
                        int32_t& outEnd);

// Decompositions between the image and subband index s of an image of L
// levels: L for entry 0, L - k + 1 for the four entries of group k (0 for
// an index beyond the image's table).
uint32_t qxKV3SubbandDepth(uint32_t subband, uint32_t levels);

// The rectangle of subband s that the valid area (full-resolution
// coordinates) touches.
QXRect qxKV3SubbandValidRect(uint32_t subband, uint32_t levels, uint32_t width, uint32_t height,
                             const QXRect& validArea);

// The part of the code-block at blockX, blockY (subband coordinates of its
// first sample) of size blockWidth x blockHeight that lies inside the valid
// area, in block coordinates; x0 = 1, x1 = 0 (or y0 = 1, y1 = 0) when
// nothing does.
QXRect qxKV3BlockDecodedRect(uint32_t subband, uint32_t levels, uint32_t width, uint32_t height,
                             const QXRect& validArea, uint32_t blockX, uint32_t blockY, uint32_t blockWidth,
                             uint32_t blockHeight);
