// The data source of a KV3 mosaic: one subblock source per KV3 tile, in
// tile order (embedded KV2 tiles read their own files). Each tile's source
// reads QX_KV3_MEMORY_MODEL at its own open.
#pragma once

#include "raster/kv3/QXKV3MosaicImageInfo.h"
#include "raster/kv3/QXKV3SubblockSource.h"

#include <cstdint>
#include <memory>

class QXKV3MosaicSourceBase : public QXKV3DataSource {
 public:
  explicit QXKV3MosaicSourceBase(QXKV3MosaicImageInfoBase& info) : info_(info) {}

  // Opens every KV3 tile's subblock source; the first failure is answered.
  int32_t open() override;
  QXKV3ImageInfo& imageInfo() override { return info_; }
  QXKV3MosaicImageInfoBase& mosaicInfo() { return info_; }
  // 2014: a mosaic's blocks belong to its tiles, whose sources serve them.
  int32_t createBlockSource(std::unique_ptr<QXKV3BlockSource>& out) override;

 private:
  QXKV3MosaicImageInfoBase& info_;
};

class QXKV3MosaicSource : public QXKV3MosaicSourceBase {
 public:
  using QXKV3MosaicSourceBase::QXKV3MosaicSourceBase;
};
