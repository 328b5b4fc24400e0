// One level of the line-based 5/3 synthesis, and the row producers it is
// chained from: each level pulls the rows of its low band from the next
// coarser level (or from the coarsest stored band) and the rows of its three
// detail bands and its low-band residual from the band-row source, and
// produces its output rows in pairs, from the top of its region down.
#pragma once

#include "raster/kv3/QXKV3BandRowSource.h"
#include "raster/kv3/QXKV3LevelSpan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Produces rows of a region in order; rows[b] points at the region's first
// column of band b and stays valid until the next call.
class QXKV3RowProducer {
 public:
  virtual ~QXKV3RowProducer() = default;
  virtual int32_t nextRow(const int32_t* const*& rows) = 0;
};

// Rows of one stored subband, plus those of a second one sample by sample
// (the coarsest low band is entry 0 plus entry 1): columns first..last, rows
// from firstRow down.
class QXKV3BandSumRows : public QXKV3RowProducer {
 public:
  // second < 0: no second subband.
  QXKV3BandSumRows(QXKV3BandRowSource& source, uint16_t bands, uint32_t first, int32_t second, int32_t firstColumn,
                   int32_t lastColumn, int32_t firstRow);
  int32_t nextRow(const int32_t* const*& rows) override;

 private:
  QXKV3BandRowSource& source_;
  uint16_t bands_;
  uint32_t first_;
  int32_t second_;
  int32_t c0_;
  int32_t c1_;
  int32_t row_;
  size_t n_;
  std::vector<int32_t> lines_;
  std::vector<const int32_t*> out_;
  std::vector<const int32_t*> fetched_;
};

class QXKV3LevelSynthesis : public QXKV3RowProducer {
 public:
  // level n (1 the coarsest) of an image level of the given height, its
  // column span, its rows firstRow..lastRow, and where its low band comes
  // from (the coarser level's span and rows must be the ones this level
  // asks for: span.coarser(), rows firstRow / 2 to min(lastRow / 2 + 1,
  // ceil(height / 2) - 1)).
  QXKV3LevelSynthesis(uint32_t level, const QXKV3LevelSpan& span, int32_t firstRow, int32_t lastRow, int32_t height,
                      uint16_t bands, QXKV3RowProducer& low, QXKV3BandRowSource& source);

  int32_t nextRow(const int32_t* const*& rows) override;

 private:
  int32_t start();
  int32_t producePair();
  int32_t fetchEven(int32_t p, size_t slot);
  int32_t fetchOdd(int32_t p, size_t slot);
  int32_t scatter(size_t slot, uint32_t subband, int32_t p, int32_t first, int32_t last, int32_t offset, bool add);
  int32_t* line(size_t slot, uint16_t band) { return lines_.data() + (slot * bands_ + band) * m_; }

  QXKV3RowProducer& low_;
  QXKV3BandRowSource& source_;
  uint32_t residual_;  // the level's own low-band entry, then HL, LH, HH
  uint16_t bands_;
  QXKV3LevelSpan span_;
  int32_t lo_;
  int32_t hi_;
  size_t m_;  // extended columns kept
  int32_t evenLo_;
  int32_t evenHi_;
  int32_t oddLo_;
  int32_t oddHi_;
  int32_t firstRow_;
  int32_t lastRow_;
  int32_t height_;
  int32_t oddRows_;
  int32_t p_ = 0;
  bool started_ = false;
  // Lines per band, by slot: the grid row being built, the current and next
  // odd grid rows, the current and next vertically synthesised even rows,
  // and the two output rows of a pair.
  // The current and next slots swap roles from pair to pair.
  enum Slot : size_t { kGrid, kOut0, kOut1, kSlotA, kSlotB, kSlotC, kSlotD, kSlots };
  size_t oddCur_ = kSlotA;
  size_t oddNext_ = kSlotB;
  size_t evenCur_ = kSlotC;
  size_t evenNext_ = kSlotD;
  std::vector<int32_t> lines_;
  std::vector<int32_t> scratch_;
  std::vector<const int32_t*> rows_;
  std::vector<const int32_t*> pending_[2];
  int pendingCount_ = 0;
  int pendingNext_ = 0;
  std::vector<const int32_t*> fetched_;
};
