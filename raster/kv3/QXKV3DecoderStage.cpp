#include "raster/kv3/QXKV3DecoderStage.h"

#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3SubblockSource.h"

#include <memory>

int32_t QXKV3DecoderStage::initialise() {
  std::unique_ptr<QXKV3BlockSource> blocks;
  const int32_t status = source_.createBlockSource(blocks);
  if (status != 0) return status;
  setBlockSource(std::move(blocks));
  return QXKV3StripStage::initialise();
}

int32_t QXKV3DecoderStage::beginRead() {
  const int32_t status = source_.imageInfo().container().beginRead();
  if (status != 0) return status;
  return QXKV3StripStage::beginRead();
}

int32_t QXKV3DecoderStage::endRead() {
  const int32_t status = QXKV3StripStage::endRead();
  const int32_t closed = source_.imageInfo().container().endRead();
  return status != 0 ? status : closed;
}
