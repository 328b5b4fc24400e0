// The image-info record of one image (object type 1): a flag word, the image
// description and, with flag bit 15, a crop rectangle. Reading it builds the
// image's QXKV3Geometry.
#pragma once

#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3Object.h"

#include <cstdint>
#include <memory>

class QXKV3ImageObject : public QXKV3Object {
 public:
  explicit QXKV3ImageObject(const QXKV3ObjectKey& key);
  QXKV3Object* clone() const override;
  // Same crop flag, flag word and geometry.
  bool sameContent(const QXKV3Object& other) const override;

  uint64_t flags() const { return flags_; }
  void setFlags(uint64_t flags) { flags_ = flags; }
  // Null until a record was read or a geometry given.
  const QXKV3Geometry* geometry() const { return geometry_.get(); }
  void setGeometry(const QXKV3Geometry& geometry) { geometry_ = std::make_unique<QXKV3Geometry>(geometry); }
  bool cropRequest() const { return cropRequest_; }

 private:
  friend class QXKV3ImageInfoReader;
  uint64_t flags_;
  std::unique_ptr<QXKV3Geometry> geometry_;
  bool cropRequest_ = false;
};

class QXKV3ImageObjectDescriptor : public QXKV3ObjectDescriptor {
 public:
  QXKV3ImageObjectDescriptor();
  QXKV3Object* createObject(const QXKV3ObjectKey& key) const override;
  QXKV3ObjectReader* createReader(QXKV3Object& object) const override;
  QXKV3ObjectWriter* createWriter(QXKV3Object& object) const override;
};

// Checks a description as the reader does before a geometry is built from
// it: 0, or 2001 for a size, level, band, part or block count the code-block
// grid and the subblock ids cannot hold.
int32_t checkImageDescription(const QXKV3ImageDescription& description);
