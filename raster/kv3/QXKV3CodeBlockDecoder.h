// Decoding of one stored code-block into signed 32-bit coefficients.
//
// Each band of a code-block holds up to 32 segments; segment k carries
// bit-plane 31 - k of the magnitudes and is coded in one pass over the
// decoded rectangle in raster order: a significance decision (then a sign)
// for samples not yet significant, a refinement decision for the others. The
// contexts persist from segment to segment within one band; the arithmetic
// decoder restarts at every segment. Segment 0 (the sign plane) is never
// decoded.
//
// One decoder serves block after block: reset() retargets it and keeps its
// flag plane, so that a run of code-blocks allocates nothing once the
// largest block has been seen. The plane is sized by the part of the block
// that is decoded; the reconstruction's position parity counts in the
// block's own width.
#pragma once

#include "raster/framework/scene/QXRect.h"
#include "raster/kv3/QXKV3ContextTables.h"
#include "raster/kv3/QXKV3MQDecoder.h"
#include "raster/kv3/QXKV3SegmentTable.h"
#include "raster/kv3/QXKV3Subblock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QXKV3CodeBlockDecoder {
 public:
  QXKV3CodeBlockDecoder() = default;

  // subband index, block position (row-major within the subband), the
  // block's size (smaller than the code-block size at the subband's right and
  // bottom edges), the rectangle to decode in block coordinates (clamped to
  // the block; an empty one decodes nothing) and the band count.
  QXKV3CodeBlockDecoder(uint8_t subband, uint32_t position, uint16_t width, uint16_t height, const QXRect& decoded,
                        uint16_t bands);

  void reset(uint8_t subband, uint32_t position, uint16_t width, uint16_t height, const QXRect& decoded,
             uint16_t bands);

  // Fetches the segments of every band from the source into the table
  // (reset to the band count). Answers 0 or the first failing status of the
  // source; the table's lists then hold what was read so far.
  int32_t collectSegments(QXKV3BlockSource& source, QXKV3SegmentTable& table) const;

  // Decodes every band of the table into bands[b]: the coefficient of block
  // sample (x, y) goes to bands[b][y * rowStride + x * elementStride]. Only
  // the decoded rectangle is written (zeros where no segment reaches).
  void decodeInto(const QXKV3SegmentTable& table, int32_t* const* bands, ptrdiff_t elementStride, ptrdiff_t rowStride);

  uint8_t subband() const { return subband_; }
  uint32_t position() const { return position_; }
  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  uint16_t bandCount() const { return bands_; }
  const QXRect& decoded() const { return decoded_; }
  bool empty() const { return decoded_.width() <= 0 || decoded_.height() <= 0; }

 private:
  void decodeBand(const QXKV3SegmentList& list, int32_t* out, ptrdiff_t es, ptrdiff_t rs);
  void passMQ(const QXKV3SubblockSlot& slot, uint32_t bit, int32_t* out, ptrdiff_t es, ptrdiff_t rs);
  void passRaw(const QXKV3SubblockSlot& slot, uint32_t bit, int32_t* out, ptrdiff_t es, ptrdiff_t rs);
  void finalise(int8_t first, int8_t last, int32_t* out, ptrdiff_t es, ptrdiff_t rs) const;

  uint8_t subband_ = 0;
  uint32_t position_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint16_t bands_ = 0;
  QXRect decoded_{1, 1, 0, 0};
  const QXKV3ContextTables::Table* zeroCoding_ = &QXKV3ContextTables::kZeroLowOrLH;
  // Neighbour flags of one band, rows_ + 4 rows of stride_ words (the block's
  // columns up to the decoded rectangle's last, plus 4): a border of two
  // words on every side takes the updates of neighbours outside.
  std::vector<uint32_t> flags_;
  size_t stride_ = 4;
  size_t rows_ = 0;
  QXKV3MQDecoder mq_;
};
