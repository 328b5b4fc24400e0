// The multi-level inverse 5/3 transform of a region of one image level,
// produced row by row from the top of the region down. Each level pulls its
// low band from the next coarser level and its detail bands and low-band
// residual from the band-row source; only the region's columns plus the
// lifting's margins are kept, two line pairs per level and band.
//
// Subbands: entry 0 and entry 1 are the coarsest low band, summed; level n
// (1 the coarsest) has entries 4n - 3 (a residual added to the low band
// coming up from level n - 1), 4n - 2 HL, 4n - 1 LH and 4n HH. With no levels
// to synthesise the output is entry 0 plus entry 1.
#pragma once

#include "raster/framework/scene/QXRect.h"
#include "raster/kv3/QXKV3BandRowSource.h"
#include "raster/kv3/QXKV3LevelSynthesis.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3Synthesis {
 public:
  // bands, the number of levels to synthesise, the region's width and
  // height and its rectangle at the decoded level, the decoded level's width
  // and height, and the source of the subbands' rows. Fails (status 2009)
  // without bands, or when the region does not lie inside the level or its
  // size disagrees with its rectangle.
  QXKV3Synthesis(uint16_t bands, uint32_t levels, uint32_t regionWidth, uint32_t regionHeight, const QXRect& region,
                 uint32_t levelWidth, uint32_t levelHeight, QXKV3BandRowSource& source);

  bool ok() const { return status_ == 0; }
  int32_t status() const { return status_; }

  // The next count rows of the region into planes[b] (row i at planes[b] +
  // i x region width). Answers 0, 2009 past the region's last row or after
  // a failure, or the band-row source's status.
  int32_t nextRows(int32_t* const* planes, uint32_t count);

  uint32_t rowsDone() const { return rowsDone_; }

 private:
  int32_t status_ = 2009;
  uint16_t bands_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowsDone_ = 0;
  std::unique_ptr<QXKV3BandSumRows> coarsest_;
  std::vector<std::unique_ptr<QXKV3LevelSynthesis>> levels_;  // coarsest first
  QXKV3RowProducer* top_ = nullptr;
};
