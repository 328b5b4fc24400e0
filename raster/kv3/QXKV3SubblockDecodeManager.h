// Serves the synthesis rows of subbands: finds the code-blocks that cover a
// requested subband row, decodes their block row once into a band buffer,
// undoes the component transform on it, and hands out row pointers until
// the synthesis moves on to the next block row.
#pragma once

#include "raster/kv3/QXKV3BandBuffer.h"
#include "raster/kv3/QXKV3BandRowSource.h"
#include "raster/kv3/QXKV3CodeBlockDecoder.h"
#include "raster/kv3/QXKV3ComponentTransform.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3SegmentTable.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXInterruptDelegate;
class QXKV3BlockSource;

class QXKV3SubblockDecodeManager : public QXKV3BandRowSource {
 public:
  // The most one code-block's flag plane and scratch block may take.
  static constexpr uint64_t kMaxBlockBytes = uint64_t{64} << 20;

  // The image record (its crop rectangle is the valid area), the block
  // source (neither owned) and the interrupt delegate, asked after every
  // code-block (may be null).
  QXKV3SubblockDecodeManager(const QXKV3Geometry& record, QXKV3BlockSource& blocks, QXInterruptDelegate* interrupt);

  // Rows of an index beyond the record's table answer 0 and stay null. A
  // row at or beyond the subband's height, or a column range not inside its
  // width, answers 2009.
  int32_t levelRows(const int32_t** rows, uint32_t subband, uint32_t row, uint32_t firstColumn,
                    uint32_t lastColumn) override;

  // Decodes the code-blocks of subband s that meet the band rectangle
  // (subband coordinates) into the band planes (row stride planeWidth, the
  // rectangle's first sample at each plane's start).
  int32_t decodeRegion(uint32_t subband, int32_t* const* planes, uint64_t planeWidth, const QXRect& rect);

  // The most the band buffers together may hold (3001 beyond).
  void setLimit(uint64_t bytes) { limit_ = bytes; }
  // Forgets what the band buffers hold (their memory stays).
  void dropBuffers();
  // Code-blocks decoded since construction.
  uint64_t blocksDecoded() const { return blocksDecoded_; }
  // Bytes held by the band buffers and the scratch block.
  uint64_t workingBytes() const;
  int32_t transformStatus() const { return transform_.status(); }

 private:
  const QXKV3Geometry& record_;
  QXKV3BlockSource& blocks_;
  QXInterruptDelegate* interrupt_;
  uint16_t bands_;
  QXKV3ComponentTransform transform_;
  std::unique_ptr<QXKV3BandBufferSet> buffers_;
  QXKV3CodeBlockDecoder decoder_;
  QXKV3SegmentTable table_;
  std::vector<int32_t> scratch_;
  std::vector<int32_t*> pointers_;
  uint64_t blocksDecoded_ = 0;
  uint64_t limit_ = uint64_t{192} << 20;
};
