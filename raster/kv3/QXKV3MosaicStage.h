// The last link of a mosaic's chain: the mosaic stage over the tiles of the
// mosaic's image information, each tile's stage wrapped in a decimating
// stage for the levels beyond its own. Embedded KV2 tiles have their
// stages from the information's open; a KV3 tile gets the last link of a
// single-image chain over its own data source.
#pragma once

#include "raster/kv3/QXKV3MosaicSource.h"
#include "raster/kv3/QXKV3MosaicStageBase.h"

#include <cstdint>
#include <memory>

class QXKV3MosaicStage : public QXKV3MosaicStageBase {
 public:
  QXKV3MosaicStage(QXKV3MosaicSource& source, QXProgressDelegate* progress, QXInterruptDelegate* interrupt);

  // Takes the mosaic's grid from the opened image information and makes the
  // stages the tiles lack and the decimating stages over them; the first
  // failure is answered.
  int32_t initialise() override;

 protected:
  // The stage of a KV3 tile: the single-image chain's strip stage over the
  // tile's data source (2010 without one).
  virtual int32_t createImageStage(QXKV3MosaicTile& tile, std::unique_ptr<QXImageStage>& out);

 private:
  QXKV3MosaicImageInfoBase& info_;
};
