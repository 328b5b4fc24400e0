// Our own KV3 mosaics for tests: several images of distinct owners in one
// file of the current signature, each a KV3 image of the container (its
// image info, georeferencing blob and subblock data) or a KV2 file of our
// KV2 writer embedded as a type-7 record, georeferenced through its
// metadata.
//
// The rules a mosaic is read by, which composeMosaic follows:
// - Order: the tiles in the order of their records (the container's entry
//   order). Where tiles overlap the later one wins, except at its no-data
//   pixels (its own, else the mosaic's).
// - Grid: every tile is georeferenced with the same pixel size (within a
//   relative 1e-9) and has the first tile's band count and sample type, or
//   the mosaic does not open. X origin and Y origin are the tile's first
//   pixel's coordinates, X maximum and Y minimum its last pixel's. The
//   mosaic's extent is the union of the tiles'; its width and height are
//   int((|end - start| + |pixel size|) / |pixel size| + 0.5).
// - Placement: a tile's first column and row are its origin's distance from
//   the mosaic's origin in pixels, rounded to nearest; at level n, that
//   column and row divided by 2^n, rounded down, with the tile's own level-n
//   image there. The writer's tiles lie at multiples of 2^L pixels, where
//   the rounding makes no difference.
// - Levels: the mosaic has the largest level count of its tiles; at a level
//   beyond a tile's own the tile shows pixel (x, y) x 2^extra of its
//   coarsest level (a decimation).
// - Pixel description: the first tile's (a KV2 tile gives its reader's).
//   No-data pixel: the first tile's, in entry order, that has one; without
//   one the mosaic's background is zero bytes.
// - Georeferencing: a KV2 tile's from its reader (its metadata), a KV3
//   tile's from its georeferencing blob.
#pragma once

#include "tests/support/kv2/KV2Writer.h"
#include "tests/support/kv3/KV3Writer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv3test {

struct MosaicTile {
  // The entry's id: id1 and owner of the tile's records.
  uint32_t id = 0;
  // A KV3 image of the container (its imageId is replaced by id)...
  std::optional<SingleImage> image;
  // ...or, without one, an embedded KV2 file.
  Bytes kv2;
};

struct Mosaic {
  std::array<uint8_t, 4> version{3, 0, 26, 113};
  std::vector<MosaicTile> tiles;
};

Bytes writeMosaic(const Mosaic& mosaic);

// The KV2 metadata that georeferences a tile: "IMAGE::XY_ORIGIN",
// "IMAGE::X_RESOLUTION", "IMAGE::Y_RESOLUTION".
std::vector<kv2test::MetadataEntry> kv2Georeferencing(double xOrigin, double yOrigin, double xResolution,
                                                      double yResolution);
// A KV3 georeferencing record for a tile of width x height whose first
// pixel lies at (xOrigin, yOrigin): X maximum and Y minimum are its last
// pixel's.
GeoRecord tileGeoRecord(double xOrigin, double yOrigin, double xResolution, double yResolution, uint32_t width,
                        uint32_t height);

// One tile's image at a level, at its full-resolution place.
struct PlacedImage {
  int64_t column = 0;
  int64_t row = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> samples;  // pixel-interleaved, width x height pixels
  std::vector<uint8_t> noData;   // the tile's own no-data pixel, or empty
};

// The mosaic of width x height pixels at the level from its tiles' images
// at that level, in entry order, by the rules above.
std::vector<uint8_t> composeMosaic(int32_t width, int32_t height, int32_t level, size_t pixelBytes,
                                   const std::vector<PlacedImage>& tiles, const std::vector<uint8_t>& noData);

// The image at `extra` levels beyond its own: pixel (x, y) x 2^extra of
// the given one, which is width x height pixels.
std::vector<uint8_t> decimate(const std::vector<uint8_t>& samples, int32_t width, int32_t height, size_t pixelBytes,
                              int32_t extra, int32_t* outWidth, int32_t* outHeight);

}  // namespace kv3test
