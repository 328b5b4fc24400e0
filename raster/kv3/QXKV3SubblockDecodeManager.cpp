/*
 * Turns requests for single subband rows into decodes of whole block rows, so that later requests
 * for the same rows and columns come out of a buffer. A miss places the band buffer over the block
 * row, decodes each code-block that meets it, undoes the component transform and only then hands
 * out pointers. The decoder, segment table, scratch block and pointer list are members reused from
 * block to block, so one object serves one request at a time. Status codes travel up unchanged,
 * and a failed fill leaves its buffer invalidated.
 */
#include "raster/kv3/QXKV3SubblockDecodeManager.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/readers/QXInterruptDelegate.h"
#include "raster/kv3/QXKV3SubbandExtent.h"

#include <algorithm>
#include <cstring>
#include <new>

// Building the transform can fail without a sign here; its status is kept and checked by levelRows
// before anything is decoded.
QXKV3SubblockDecodeManager::QXKV3SubblockDecodeManager(const QXKV3Geometry& record, QXKV3BlockSource& blocks,
                                                       QXInterruptDelegate* interrupt)
    : record_(record),
      blocks_(blocks),
      interrupt_(interrupt),
      bands_(record.bands()),
      transform_(record.colorTransform(), record.minValue(), record.maxValue(), record.bands()) {}

void QXKV3SubblockDecodeManager::dropBuffers() {
  if (buffers_) buffers_->invalidate();
}

uint64_t QXKV3SubblockDecodeManager::workingBytes() const {
  return (buffers_ ? buffers_->capacityBytes() : 0) + scratch_.capacity() * sizeof(int32_t);
}

int32_t QXKV3SubblockDecodeManager::levelRows(const int32_t** rows, uint32_t subband, uint32_t row,
                                              uint32_t firstColumn, uint32_t lastColumn) {
  if (subband >= record_.subbandCount()) return 0;
  const QXKV3Subband& s = record_.subband(subband);
  if (row >= s.height || firstColumn > lastColumn || lastColumn >= s.width) return QXError::kKV3NotFound;
  if (transform_.status() != 0) return transform_.status();
  try {
    // The buffer set is created at the first request, so an object that serves no rows holds no
    // band memory.
    if (!buffers_) buffers_ = std::make_unique<QXKV3BandBufferSet>(record_.subbandCount());
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  QXKV3BandBuffer& buffer = buffers_->buffer(subband);
  if (!buffer.holds(row, firstColumn, lastColumn)) {
    const uint32_t b = record_.blockSize();
    const uint32_t first = row - row % b;
    // The sum is taken in 64 bits so that it cannot wrap near the top of the range, and row <
    // height above ensures that height - 1 does not wrap either. With blocks of 64 and height 100,
    // row 70 gives rows 64 to 99.
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(first) + b - 1, s.height - 1));
    // The band buffers stay within the render's working memory.
    const uint64_t wanted = (static_cast<uint64_t>(lastColumn) - firstColumn + 1) * (last - first + 1) * bands_ *
                            sizeof(int32_t);
    // Only growth is tested. The buffer's present capacity is taken off the total because the new
    // allocation stands in for it. As a measure, 1024 columns by 64 rows by 4 bands of 4-byte
    // samples want 1 MiB.
    if (wanted > buffer.capacityBytes() && buffers_->capacityBytes() - buffer.capacityBytes() + wanted > limit_)
      return QXError::kOutOfMemory;
    int32_t status = buffer.place(bands_, firstColumn, lastColumn, first, last);
    if (status != 0) return status;
    const QXRect rect{static_cast<int32_t>(firstColumn), static_cast<int32_t>(first), static_cast<int32_t>(lastColumn),
                      static_cast<int32_t>(last)};
    status = decodeRegion(subband, buffer.planePointers(), buffer.columns(), rect);
    // The transform gets the planes of all bands at once, so it has to wait until every block of
    // the region is decoded.
    if (status == 0) status = transform_.apply(subband, buffer.planePointers(), buffer.samples());
    if (status != 0) {
      // The planes may be half filled or still untransformed at this point; without this a later
      // request could take them for finished rows.
      buffer.invalidate();
      return status;
    }
  }
  const uint64_t offset = static_cast<uint64_t>(row - buffer.firstRow()) * buffer.columns();
  for (uint16_t band = 0; band < bands_; ++band) rows[band] = buffer.plane(band) + offset;
  return 0;
}

int32_t QXKV3SubblockDecodeManager::decodeRegion(uint32_t subband, int32_t* const* planes, uint64_t planeWidth,
                                                 const QXRect& rect) {
  if (record_.description().codingParameter != 0) return QXError::kKV3NotSupported;
  const QXKV3Subband& s = record_.subband(subband);
  const uint32_t b = record_.blockSize();
  if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 < rect.x0 || rect.y1 < rect.y0 ||
      static_cast<uint32_t>(rect.x1) >= s.width || static_cast<uint32_t>(rect.y1) >= s.height)
    return QXError::kKV3NotFound;
  // Block rows and columns include both ends: with blocks of 64, a rectangle from x = 60 to 130
  // touches columns 0, 1 and 2.
  const uint32_t rowFirst = static_cast<uint32_t>(rect.y0) / b, rowLast = static_cast<uint32_t>(rect.y1) / b;
  const uint32_t colFirst = static_cast<uint32_t>(rect.x0) / b, colLast = static_cast<uint32_t>(rect.x1) / b;
  try {
    // Sized once before the loop, since both decode paths below write one pointer per band by
    // index.
    pointers_.resize(bands_);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  for (uint32_t by = rowFirst; by <= rowLast; ++by) {
    for (uint32_t bx = colFirst; bx <= colLast; ++bx) {
      const uint64_t index = record_.blockIndex(subband, by, bx);
      uint32_t bw = 0, bh = 0;
      record_.blockDims(subband, index, &bw, &bh);
      const uint64_t x0 = static_cast<uint64_t>(bx) * b, y0 = static_cast<uint64_t>(by) * b;
      const QXRect decoded = qxKV3BlockDecodedRect(subband, record_.levels(), record_.width(), record_.height(),
                                                   record_.extent(), static_cast<uint32_t>(x0),
                                                   static_cast<uint32_t>(y0), bw, bh);
      // The segments first, with nothing to decode yet: a block without any
      // is zero and needs neither a flag plane nor a scratch block.
      decoder_.reset(static_cast<uint8_t>(subband), static_cast<uint32_t>(index), static_cast<uint16_t>(bw),
                     static_cast<uint16_t>(bh), QXRect{1, 1, 0, 0}, bands_);
      int32_t status = decoder_.collectSegments(blocks_, table_);
      if (status != 0) return status;
      bool coded = false;
      // One band with a present segment is enough to send the block through the decoder, because
      // all bands are decoded in one call. A negative firstSegment means the band has none.
      for (uint16_t band = 0; band < table_.bandCount() && !coded; ++band)
        coded = table_.list(band).firstSegment() >= 0 && table_.list(band).lastPresent() >= table_.list(band).firstSegment();
      // Overlap of the block with the rectangle, in subband coordinates with both ends included.
      // It is never empty, since the loops visit just the blocks that meet the rectangle.
      const int64_t ox0 = std::max<int64_t>(x0, rect.x0), ox1 = std::min<int64_t>(x0 + bw - 1, rect.x1);
      const int64_t oy0 = std::max<int64_t>(y0, rect.y0), oy1 = std::min<int64_t>(y0 + bh - 1, rect.y1);
      if (!coded || decoded.width() <= 0 || decoded.height() <= 0) {
        // The planes may still hold samples of an earlier block row, so a block without data has
        // to be written as zeros, not skipped.
        for (uint16_t band = 0; band < bands_; ++band)
          for (int64_t y = oy0; y <= oy1; ++y)
            std::fill_n(planes[band] + static_cast<uint64_t>(y - rect.y0) * planeWidth + (ox0 - rect.x0),
                        ox1 - ox0 + 1, 0);
        // Zero blocks count as decoded too, and they also reach the interrupt check, so a long run
        // of them can still be stopped.
        ++blocksDecoded_;
        if (interrupt_ && (status = interrupt_->check()) != 0) return status;
        continue;
      }
      // The flag plane and the scratch block stay within their share of the
      // render's working memory.
      const uint64_t flagBytes = (static_cast<uint64_t>(decoded.x1) + 5) * (static_cast<uint64_t>(decoded.y1) + 5) * 4;
      const uint64_t scratchBytes = static_cast<uint64_t>(bw) * bh * bands_ * sizeof(int32_t);
      if (flagBytes + scratchBytes > kMaxBlockBytes) return QXError::kOutOfMemory;
      try {
        decoder_.reset(static_cast<uint8_t>(subband), static_cast<uint32_t>(index), static_cast<uint16_t>(bw),
                       static_cast<uint16_t>(bh), decoded, bands_);
      } catch (const std::bad_alloc&) {
        return QXError::kOutOfMemory;
      }
      // The block's first sample relative to the rectangle.
      const int64_t dx = static_cast<int64_t>(x0) - rect.x0, dy = static_cast<int64_t>(y0) - rect.y0;
      // Direct decoding needs both conditions: the block lies inside the rectangle, or samples
      // would land outside the planes' area, and all of it is decoded, or the rest would keep what
      // the plane held before.
      const bool whole = dx >= 0 && dy >= 0 && x0 + bw - 1 <= static_cast<uint64_t>(rect.x1) &&
                         y0 + bh - 1 <= static_cast<uint64_t>(rect.y1) && decoded.x0 == 0 && decoded.y0 == 0 &&
                         decoded.x1 == static_cast<int32_t>(bw) - 1 && decoded.y1 == static_cast<int32_t>(bh) - 1;
      if (whole) {
        for (uint16_t band = 0; band < bands_; ++band)
          pointers_[band] = planes[band] + static_cast<uint64_t>(dy) * planeWidth + static_cast<uint64_t>(dx);
        decoder_.decodeInto(table_, pointers_.data(), 1, static_cast<ptrdiff_t>(planeWidth));
      } else {
        // Into a scratch block of the block's size (zero where nothing is
        // decoded), then its overlap with the rectangle row by row.
        const uint64_t area = static_cast<uint64_t>(bw) * bh;
        try {
          // The scratch block only grows, so it can be larger than this block needs; the fill
          // below clears just the part in use. Pointers into it are taken after the resize because
          // that may move the memory.
          if (scratch_.size() < area * bands_) scratch_.resize(static_cast<size_t>(area * bands_));
        } catch (const std::bad_alloc&) {
          return QXError::kOutOfMemory;
        }
        std::fill(scratch_.begin(), scratch_.begin() + static_cast<ptrdiff_t>(area * bands_), 0);
        for (uint16_t band = 0; band < bands_; ++band) pointers_[band] = scratch_.data() + band * area;
        decoder_.decodeInto(table_, pointers_.data(), 1, bw);
        for (uint16_t band = 0; band < bands_; ++band) {
          for (int64_t y = oy0; y <= oy1; ++y) {
            // Source rows are bw apart and counted from the block's first sample; target rows are
            // planeWidth apart and counted from the rectangle's first sample.
            const int32_t* from = scratch_.data() + band * area + static_cast<uint64_t>(y - y0) * bw + (ox0 - x0);
            int32_t* to = planes[band] + static_cast<uint64_t>(y - rect.y0) * planeWidth + (ox0 - rect.x0);
            std::memcpy(to, from, static_cast<size_t>(ox1 - ox0 + 1) * sizeof(int32_t));
          }
        }
      }
      ++blocksDecoded_;
      if (interrupt_) {
        status = interrupt_->check();
        if (status != 0) return status;
      }
    }
  }
  return 0;
}
