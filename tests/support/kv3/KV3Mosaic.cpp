/*
 * Builds mosaic files and computes the pixels they should show. writeMosaic joins the tiles'
 * records behind one signature; their georeferencing, from tileGeoRecord or kv2Georeferencing, has
 * to be in the tiles by then. For the expected picture, decimate shrinks a tile that lacks the
 * wanted level, and composeMosaic paints the tiles in order.
 */
#include "tests/support/kv3/KV3Mosaic.h"

#include <cmath>
#include <cstring>

namespace kv3test {

Bytes writeMosaic(const Mosaic& mosaic) {
  Bytes out = signature(mosaic.version);
  for (const MosaicTile& tile : mosaic.tiles) {
    if (tile.image) {
      // A copy, so that giving it the tile's id leaves the caller's mosaic as it was.
      SingleImage image = *tile.image;
      image.imageId = tile.id;
      const Bytes file = writeSingleImage(image);
      // Its records, without the signature.
      out.insert(out.end(), file.begin() + 8, file.end());
    } else {
      append(out, record(Key{7, tile.id, 0, tile.id}, tile.kv2));
    }
  }
  return out;
}

std::vector<kv2test::MetadataEntry> kv2Georeferencing(double xOrigin, double yOrigin, double xResolution,
                                                      double yResolution) {
  return {kv2test::MetadataEntry{"IMAGE::XY_ORIGIN", 7, {2, 1}, {xOrigin, yOrigin}, {}},
          kv2test::MetadataEntry{"IMAGE::X_RESOLUTION", 7, {1, 1}, {xResolution}, {}},
          kv2test::MetadataEntry{"IMAGE::Y_RESOLUTION", 7, {1, 1}, {yResolution}, {}}};
}

GeoRecord tileGeoRecord(double xOrigin, double yOrigin, double xResolution, double yResolution, uint32_t width,
                        uint32_t height) {
  GeoRecord geo;
  geo.flags = 1;
  // Width minus one, because the maximum is the last pixel's place and not its far edge: origin
  // 1000, resolution 2 and width 4 give 1006. The stored resolutions keep their sign; the extent
  // uses their size.
  geo.transform = {xOrigin,
                   yOrigin,
                   xOrigin + std::fabs(xResolution) * (width - 1.0),
                   yOrigin - std::fabs(yResolution) * (height - 1.0),
                   xResolution,
                   yResolution};
  return geo;
}

std::vector<uint8_t> composeMosaic(int32_t width, int32_t height, int32_t level, size_t pixelBytes,
                                   const std::vector<PlacedImage>& tiles, const std::vector<uint8_t>& noData) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * pixelBytes, 0);
  if (noData.size() == pixelBytes)
    for (size_t at = 0; at < out.size(); at += pixelBytes) std::memcpy(out.data() + at, noData.data(), pixelBytes);
  for (const PlacedImage& t : tiles) {
    // The right shift rounds down for negative places too: at level 1 column 5 becomes 2 and
    // column -3 becomes -2. A negative level multiplies instead.
    const int64_t c = level >= 0 ? t.column >> level : t.column << -level;
    const int64_t r = level >= 0 ? t.row >> level : t.row << -level;
    const std::vector<uint8_t>& skip = t.noData.size() == pixelBytes ? t.noData : noData;
    for (int64_t y = 0; y < t.height; ++y) {
      if (r + y < 0 || r + y >= height) continue;
      for (int64_t x = 0; x < t.width; ++x) {
        if (c + x < 0 || c + x >= width) continue;
        const uint8_t* from = t.samples.data() + static_cast<size_t>(y * t.width + x) * pixelBytes;
        // Skipping leaves the earlier tile's pixel, or the background, in place.
        if (skip.size() == pixelBytes && std::memcmp(from, skip.data(), pixelBytes) == 0) continue;
        std::memcpy(out.data() + static_cast<size_t>((r + y) * width + (c + x)) * pixelBytes, from, pixelBytes);
      }
    }
  }
  return out;
}

std::vector<uint8_t> decimate(const std::vector<uint8_t>& samples, int32_t width, int32_t height, size_t pixelBytes,
                              int32_t extra, int32_t* outWidth, int32_t* outHeight) {
  const int64_t step = int64_t{1} << extra;
  // Rounding up keeps the last partial step, whose source still lies inside: width 5 with extra 1
  // gives 3 pixels, from columns 0, 2 and 4.
  const int32_t w = static_cast<int32_t>((width + step - 1) / step), h = static_cast<int32_t>((height + step - 1) / step);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * pixelBytes);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t* from = samples.data() + static_cast<size_t>((y * step) * width + x * step) * pixelBytes;
      out.insert(out.end(), from, from + pixelBytes);
    }
  *outWidth = w;
  *outHeight = h;
  return out;
}

}  // namespace kv3test
