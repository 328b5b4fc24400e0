/*
 * Rebuilds the rows of one 5/3 level on demand: nextRow hands out finished rows and calls
 * producePair when the pending ones run out. Each pair pulls grid rows through fetchEven and
 * fetchOdd, applies the vertical lifting and then the horizontal one. The low band comes from
 * another row producer whose nextRow takes no row number, so levels chain by pulling and rows can
 * only be made from the top down. QXKV3BandSumRows is such a producer, reading stored subbands
 * straight from the source.
 */
#include "raster/kv3/QXKV3LevelSynthesis.h"

#include "raster/kv3/QXKV3Lifting.h"

#include <algorithm>
#include <cstring>
#include <utility>

using QXKV3Lifting::wrapAdd;

// out_ keeps fixed pointers into lines_, one per band and n_ samples apart, so lines_ must not be
// resized after this.
QXKV3BandSumRows::QXKV3BandSumRows(QXKV3BandRowSource& source, uint16_t bands, uint32_t first, int32_t second,
                                   int32_t firstColumn, int32_t lastColumn, int32_t firstRow)
    : source_(source),
      bands_(bands),
      first_(first),
      second_(second),
      c0_(firstColumn),
      c1_(lastColumn),
      row_(firstRow),
      n_(static_cast<size_t>(lastColumn - firstColumn + 1)),
      lines_(n_ * bands),
      out_(bands),
      fetched_(bands) {
  for (uint16_t b = 0; b < bands; ++b) out_[b] = lines_.data() + b * n_;
}

int32_t QXKV3BandSumRows::nextRow(const int32_t* const*& rows) {
  // Cleared before the call so that a band the source leaves null is seen as such and read as
  // zeros.
  std::fill(fetched_.begin(), fetched_.end(), nullptr);
  int32_t status = source_.levelRows(fetched_.data(), first_, static_cast<uint32_t>(row_), static_cast<uint32_t>(c0_),
                                     static_cast<uint32_t>(c1_));
  if (status != 0) return status;
  for (uint16_t b = 0; b < bands_; ++b) {
    int32_t* dst = lines_.data() + b * n_;
    if (fetched_[b] != nullptr) {
      std::memcpy(dst, fetched_[b], n_ * sizeof(int32_t));
    } else {
      std::fill(dst, dst + n_, 0);
    }
  }
  if (second_ >= 0) {
    std::fill(fetched_.begin(), fetched_.end(), nullptr);
    status = source_.levelRows(fetched_.data(), static_cast<uint32_t>(second_), static_cast<uint32_t>(row_),
                               static_cast<uint32_t>(c0_), static_cast<uint32_t>(c1_));
    if (status != 0) return status;
    for (uint16_t b = 0; b < bands_; ++b) {
      if (fetched_[b] == nullptr) continue;
      int32_t* dst = lines_.data() + b * n_;
      for (size_t i = 0; i < n_; ++i) dst[i] = wrapAdd(dst[i], fetched_[b][i]);
    }
  }
  // Advanced only on success: after a failure the next call asks for the same row again.
  ++row_;
  rows = out_.data();
  return 0;
}

// A level's subbands are four consecutive entries: 1 to 4 for level 1, 5 to 8 for level 2. With
// lo_ 5 and hi_ 9, the even columns 6 and 8 are subband columns 3 and 4, and the odd columns 5, 7
// and 9 are 2 to 4. oddHi_ uses a shift because hi_ 0 must give -1, an empty range, where a
// division would give 0. low and source are held by reference and must outlive this object.
QXKV3LevelSynthesis::QXKV3LevelSynthesis(uint32_t level, const QXKV3LevelSpan& span, int32_t firstRow, int32_t lastRow,
                                         int32_t height, uint16_t bands, QXKV3RowProducer& low,
                                         QXKV3BandRowSource& source)
    : low_(low),
      source_(source),
      residual_(4 * level - 3),
      bands_(bands),
      span_(span),
      lo_(span.low()),
      hi_(span.high()),
      m_(static_cast<size_t>(span.high() - span.low() + 1)),
      evenLo_((span.low() + 1) / 2),
      evenHi_(span.high() / 2),
      oddLo_(span.low() / 2),
      oddHi_((span.high() - 1) >> 1),
      firstRow_(firstRow),
      lastRow_(lastRow),
      height_(height),
      oddRows_(height / 2),
      lines_(m_ * bands * kSlots),
      scratch_(m_),
      rows_(bands),
      fetched_(bands) {
  pending_[0].resize(bands);
  pending_[1].resize(bands);
}

// Row p of a subband into every other column of the slot's lines, from
// offset on: stored, or added to what is there; columns first..last of the
// subband. A subband without rows gives zeros (adds nothing).
int32_t QXKV3LevelSynthesis::scatter(size_t slot, uint32_t subband, int32_t p, int32_t first, int32_t last,
                                     int32_t offset, bool add) {
  if (last < first) return 0;
  const size_t n = static_cast<size_t>(last - first + 1);
  std::fill(fetched_.begin(), fetched_.end(), nullptr);
  const int32_t status = source_.levelRows(fetched_.data(), subband, static_cast<uint32_t>(p),
                                           static_cast<uint32_t>(first), static_cast<uint32_t>(last));
  if (status != 0) return status;
  for (uint16_t b = 0; b < bands_; ++b) {
    // The step of 2 leaves the columns between untouched. The even and odd calls together fill the
    // whole line, so a slot needs no clearing. With lo_ 5 the even columns start at offset 1 and
    // the odd ones at offset 0.
    int32_t* g = line(slot, b) + offset;
    const int32_t* r = fetched_[b];
    if (add) {
      if (r != nullptr)
        for (size_t i = 0; i < n; ++i) g[2 * i] = wrapAdd(g[2 * i], r[i]);
    } else {
      for (size_t i = 0; i < n; ++i) g[2 * i] = r != nullptr ? r[i] : 0;
    }
  }
  return 0;
}

// Even grid row p into slot: the low band (coarser level plus this level's
// residual) at even columns, HL at odd ones.
int32_t QXKV3LevelSynthesis::fetchEven(int32_t p, size_t slot) {
  const int32_t* const* lowRows = nullptr;
  // This takes the next low-band row whatever p is, so fetchEven must run once for each p, in
  // rising order.
  int32_t status = low_.nextRow(lowRows);
  if (status != 0) return status;
  const size_t ne = static_cast<size_t>(evenHi_ - evenLo_ + 1);
  const int32_t firstEven = 2 * evenLo_ - lo_;  // offset of the first even column in the line
  for (uint16_t b = 0; b < bands_; ++b) {
    int32_t* g = line(slot, b) + firstEven;
    for (size_t i = 0; i < ne; ++i) g[2 * i] = lowRows[b][i];
  }
  // Has to follow the copy above, because it adds to the even columns instead of storing them.
  status = scatter(slot, residual_, p, evenLo_, evenHi_, firstEven, true);
  if (status != 0) return status;
  return scatter(slot, residual_ + 1, p, oddLo_, oddHi_, 2 * oddLo_ + 1 - lo_, false);
}

// Odd grid row p into slot: LH at even columns, HH at odd ones.
int32_t QXKV3LevelSynthesis::fetchOdd(int32_t p, size_t slot) {
  const int32_t status = scatter(slot, residual_ + 2, p, evenLo_, evenHi_, 2 * evenLo_ - lo_, false);
  if (status != 0) return status;
  return scatter(slot, residual_ + 3, p, oddLo_, oddHi_, 2 * oddLo_ + 1 - lo_, false);
}

// Sets up what producePair expects: evenCur_ holds row 2 * p_ after the vertical step only, and
// oddCur_ the grid row below it. An odd firstRow_ such as 5 starts at p_ 2, that is row 4, because
// row 5 is built from it.
int32_t QXKV3LevelSynthesis::start() {
  started_ = true;
  p_ = firstRow_ / 2;
  int32_t status = fetchEven(p_, kGrid);
  if (status != 0) return status;
  if (oddRows_ == 0) {
    // A level one row high: the column passes unchanged.
    for (uint16_t b = 0; b < bands_; ++b) std::memcpy(line(evenCur_, b), line(kGrid, b), m_ * sizeof(int32_t));
    return 0;
  }
  // The odd row above (mirrored at the top) and the current one (mirrored at
  // the bottom of a level of odd height).
  status = fetchOdd(p_ > 0 ? p_ - 1 : 0, oddNext_);
  if (status != 0) return status;
  if (p_ < oddRows_) {
    if (p_ > 0) {
      status = fetchOdd(p_, oddCur_);
      if (status != 0) return status;
    } else {
      for (uint16_t b = 0; b < bands_; ++b) std::memcpy(line(oddCur_, b), line(oddNext_, b), m_ * sizeof(int32_t));
    }
  } else {
    // Height 5 has odd rows 1 and 3, so row 4 takes row 3 both as the row above and as the row
    // below.
    for (uint16_t b = 0; b < bands_; ++b) std::memcpy(line(oddCur_, b), line(oddNext_, b), m_ * sizeof(int32_t));
  }
  // Here oddNext_ holds the odd row above, not the next one; producePair refills it before reading
  // it.
  for (uint16_t b = 0; b < bands_; ++b)
    QXKV3Lifting::inverseEvenRow(line(evenCur_, b), line(kGrid, b), line(oddNext_, b), line(oddCur_, b), m_);
  return 0;
}

// Makes rows 2 * p_ and 2 * p_ + 1 and leaves pointers to the wanted ones in pending_; none
// pending means the region is finished. The pointers lead into kOut0 and kOut1, which the next
// pair overwrites.
int32_t QXKV3LevelSynthesis::producePair() {
  pendingCount_ = 0;
  pendingNext_ = 0;
  const int32_t even = 2 * p_;
  if (even > lastRow_) return 0;
  // The odd row of the last pair is made only when it is wanted.
  const bool hasOdd = even + 1 < height_ && even + 1 <= lastRow_;
  // Skips the left margin: with start 7 the line begins at column 5, so the output begins 2
  // samples in.
  const size_t offset = static_cast<size_t>(span_.start - lo_);
  for (uint16_t b = 0; b < bands_; ++b) {
    // The horizontal step works on a copy, because inverseOddRow below needs evenCur_ with the
    // vertical step alone.
    std::memcpy(line(kOut0, b), line(evenCur_, b), m_ * sizeof(int32_t));
    QXKV3Lifting::inverseSpan(line(kOut0, b), lo_, hi_, span_.width);
  }
  if (hasOdd) {
    if (even + 2 < height_) {
      // An odd row needs the even row below it, so an odd lastRow_ reads one low-band row further:
      // lastRow_ 7 in height 9 fetches row 4.
      int32_t status = fetchEven(p_ + 1, kGrid);
      if (status != 0) return status;
      if (p_ + 1 < oddRows_) {
        status = fetchOdd(p_ + 1, oddNext_);
        if (status != 0) return status;
      } else {
        // In height 7, row 6 is the last one, so row 5 also stands in for the odd row below it.
        for (uint16_t b = 0; b < bands_; ++b) std::memcpy(line(oddNext_, b), line(oddCur_, b), m_ * sizeof(int32_t));
      }
      for (uint16_t b = 0; b < bands_; ++b)
        QXKV3Lifting::inverseEvenRow(line(evenNext_, b), line(kGrid, b), line(oddCur_, b), line(oddNext_, b), m_);
    } else {
      // In height 8, row 7 has no row 8 below it, so row 6 is used on both sides.
      for (uint16_t b = 0; b < bands_; ++b) std::memcpy(line(evenNext_, b), line(evenCur_, b), m_ * sizeof(int32_t));
    }
    for (uint16_t b = 0; b < bands_; ++b) {
      QXKV3Lifting::inverseOddRow(line(kOut1, b), line(oddCur_, b), line(evenCur_, b), line(evenNext_, b), m_);
      QXKV3Lifting::inverseSpan(line(kOut1, b), lo_, hi_, span_.width);
    }
  }
  // With an odd firstRow_, the even row of the first pair is only an input and is not handed out.
  if (even >= firstRow_) {
    for (uint16_t b = 0; b < bands_; ++b) pending_[pendingCount_][b] = line(kOut0, b) + offset;
    ++pendingCount_;
  }
  if (hasOdd && even + 1 >= firstRow_) {
    for (uint16_t b = 0; b < bands_; ++b) pending_[pendingCount_][b] = line(kOut1, b) + offset;
    ++pendingCount_;
  }
  if (hasOdd) {
    // The next pair starts from the rows just made.
    std::swap(evenCur_, evenNext_);
    std::swap(oddCur_, oddNext_);
  }
  ++p_;
  return 0;
}

int32_t QXKV3LevelSynthesis::nextRow(const int32_t* const*& rows) {
  if (pendingNext_ >= pendingCount_) {
    if (!started_) {
      const int32_t status = start();
      if (status != 0) return status;
    }
    const int32_t status = producePair();
    if (status != 0) return status;
    if (pendingCount_ == 0) return 2009;  // asked for a row past the level's last
  }
  rows = pending_[pendingNext_++].data();
  return 0;
}
