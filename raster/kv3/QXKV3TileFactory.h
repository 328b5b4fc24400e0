// A maker of stages for the tiles of a mosaic that are not KV3 images of
// the container: each factory serves one tile kind, is built with an option
// of its own and can be disabled. The mosaic asks the first enabled factory
// of its list that serves a tile's kind.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3Container.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3TileFactory {
 public:
  QXKV3TileFactory(uint8_t tileKind, uint32_t option, bool enabled)
      : tileKind_(tileKind), option_(option), enabled_(enabled) {}
  virtual ~QXKV3TileFactory() = default;
  QXKV3TileFactory(const QXKV3TileFactory&) = delete;
  QXKV3TileFactory& operator=(const QXKV3TileFactory&) = delete;

  uint8_t tileKind() const { return tileKind_; }
  uint32_t option() const { return option_; }
  bool enabled() const { return enabled_; }

  // An opened stage for the tile of the container, or none (status 0) when
  // the factory is disabled or finds nothing to read for the tile; a
  // failure to open what it found is answered as a status.
  virtual int32_t create(QXKV3Container& container, const QXKV3Entry& tile, std::unique_ptr<QXImageStage>& out) = 0;

 private:
  uint8_t tileKind_;
  uint32_t option_;
  bool enabled_;
};

// The factories a mosaic asks, in order; the list does not own them.
using QXKV3TileFactoryList = std::vector<QXKV3TileFactory*>;
