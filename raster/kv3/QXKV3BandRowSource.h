// Where the synthesis gets the coefficients of the subbands: rows of every
// band of one subband, on demand, from the top of the region down.
#pragma once

#include <cstdint>

class QXKV3BandRowSource {
 public:
  virtual ~QXKV3BandRowSource() = default;

  // Points rows[b], for every band b, at row `row` of subband index
  // `subband`, so that rows[b][i] is column firstColumn + i (up to
  // lastColumn). The pointers stay valid until the next call. A source that
  // holds no rows of the subband (an index beyond its table) answers 0 and
  // leaves the pointers null: those rows are zero. Any other answer ends
  // the synthesis with that status.
  virtual int32_t levelRows(const int32_t** rows, uint32_t subband, uint32_t row, uint32_t firstColumn,
                            uint32_t lastColumn) = 0;
};
