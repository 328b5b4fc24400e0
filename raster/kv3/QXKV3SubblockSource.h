// The middle link of the single-image chain: over the image information it
// opens the image's subblock data, builds the subblock reader and index
// once, and creates for each decoding pass a block source that hands
// subblocks out through a cache of one position's subblocks.
#pragma once

#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3Subblock.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3ImageInfo;
class QXKV3SubblockDataObject;
class QXKV3SubblockIndex;
class QXKV3SubblockReader;
class QXStream;

class QXKV3DataSource {
 public:
  QXKV3DataSource() = default;
  QXKV3DataSource(const QXKV3DataSource&) = delete;
  QXKV3DataSource& operator=(const QXKV3DataSource&) = delete;
  virtual ~QXKV3DataSource() = default;

  virtual int32_t open() = 0;
  virtual QXKV3ImageInfo& imageInfo() = 0;
  // A new block source for one decoding pass, owned by the caller.
  virtual int32_t createBlockSource(std::unique_ptr<QXKV3BlockSource>& out) = 0;
};

class QXKV3SubblockSourceBase : public QXKV3DataSource {
 public:
  explicit QXKV3SubblockSourceBase(QXKV3ImageInfo& info) : info_(info) {}
  ~QXKV3SubblockSourceBase() override;

  // Finds the image's subblock data (2010 when absent) and copies the
  // image's geometry with the data's order and layout.
  int32_t open() override;
  QXKV3ImageInfo& imageInfo() override { return info_; }

  const QXKV3Geometry* geometry() const { return geometry_.get(); }
  const QXKV3SubblockDataObject* subblockData() const { return data_; }

 protected:
  QXKV3ImageInfo& info_;
  const QXKV3SubblockDataObject* data_ = nullptr;
  std::unique_ptr<QXKV3Geometry> geometry_;
};

class QXKV3SubblockSource : public QXKV3SubblockSourceBase {
 public:
  // The model given here is not used: each open reads QX_KV3_MEMORY_MODEL.
  QXKV3SubblockSource(QXKV3ImageInfo& info, int32_t model);
  ~QXKV3SubblockSource() override;

  // The base open, then the reader over the container's stream (2004 when
  // there is none), the model, and the index built. FULL prints its report
  // when the variable names it.
  int32_t open() override;
  // Over a duplicate of the container's stream (2004 when there is none).
  int32_t createBlockSource(std::unique_ptr<QXKV3BlockSource>& out) override;

  int32_t model() const { return model_; }
  QXKV3SubblockIndex* index() const { return index_.get(); }

 private:
  std::unique_ptr<QXKV3SubblockReader> reader_;
  std::unique_ptr<QXKV3SubblockIndex> index_;
  int32_t model_;
};

// Hands out the subblocks of one decoding pass. A miss loads every stored
// subblock of the id's (subband, position) at once, by one forward walk from
// the position's first record; the cache is cleared when another position
// is asked for.
class QXKV3SubblockBlockSource : public QXKV3BlockSource {
 public:
  QXKV3SubblockBlockSource(const QXKV3Geometry& geometry, QXKV3SubblockIndex& index, const QXKV3SubblockDataObject& data,
                           std::unique_ptr<QXStream> stream);
  ~QXKV3SubblockBlockSource() override;

  int32_t exists(const QXKV3SubblockId& id, bool& found) override;
  // The caller's slot gets its own copy of the data (it owns it).
  int32_t read(const QXKV3SubblockId& id, QXKV3SubblockSlot& slot) override;

 private:
  // The cached slot of the id, or null when it is not stored; loads the
  // position on a miss.
  int32_t fetch(const QXKV3SubblockId& id, const QXKV3SubblockSlot** slot);
  void clearCache();

  const QXKV3Geometry& geometry_;
  QXKV3SubblockIndex& index_;
  std::unique_ptr<QXStream> stream_;
  std::unique_ptr<QXKV3SubblockReader> reader_;
  bool cacheValid_ = false;
  uint8_t cacheSubband_ = 0;
  uint32_t cachePosition_ = 0;
  // (band x parts + part, slot), in increasing order; only stored subblocks.
  std::vector<std::pair<uint32_t, QXKV3SubblockSlot>> cache_;
};
