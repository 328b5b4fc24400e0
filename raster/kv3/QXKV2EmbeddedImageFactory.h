// The tile factory of KV2 files embedded in a mosaic (tiles of kind 3): a
// QXKV2EmbeddedImageStage over the window on the tile's embedded file,
// whose strips are `option` rows high.
#pragma once

#include "raster/kv3/QXKV3TileFactory.h"

class QXKV2EmbeddedImageFactory : public QXKV3TileFactory {
 public:
  QXKV2EmbeddedImageFactory(bool enabled, uint32_t option) : QXKV3TileFactory(QXKV3Entry::kEmbeddedKV2, option, enabled) {}

  // None when disabled or when the tile owns no embedded file; the window's
  // and the stage's open statuses otherwise (the KV2 reader's own codes
  // among them).
  int32_t create(QXKV3Container& container, const QXKV3Entry& tile, std::unique_ptr<QXImageStage>& out) override;
};
