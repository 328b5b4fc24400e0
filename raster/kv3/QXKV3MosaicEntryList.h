// The images of a mosaic as the container lists them, in its order. A
// mosaic is read only from a file of the current signature.
#pragma once

#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ObjectDatabase.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3MosaicEntryList {
 public:
  explicit QXKV3MosaicEntryList(QXKV3Container& container) : container_(container) {}

  // 2006 when the container's signature, or that of its private database
  // copy, is not exactly the current version; then copies the entries.
  int32_t open();
  const std::vector<QXKV3Entry>& entries() const { return entries_; }

 private:
  QXKV3Container& container_;
  std::unique_ptr<QXKV3ObjectDatabase> database_;
  std::vector<QXKV3Entry> entries_;
};
