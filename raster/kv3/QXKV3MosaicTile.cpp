/*
 * Checks that a set of tiles can share one pixel grid, then gives each tile its column and row on
 * it. A first pass refuses tiles that differ from the first in pixel size or sample layout, a
 * second widens the extent to the union, and a third measures each origin against that finished
 * extent, so the passes cannot be merged. The grid is written only on success, whereas a failure
 * in the last pass can leave earlier tiles with new positions.
 */
#include "raster/kv3/QXKV3MosaicTile.h"

#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCoordinateLimit = 2147483647.0;

bool usablePixelSize(double v) { return std::isfinite(v) && v != 0.0; }

// int((|end - start| + size) / size + 0.5), or -1 beyond the coordinate range.
int64_t pixelsAcross(double start, double end, double size) {
  // Both ends are pixel positions, so one size is added to count them both: 0 to 90 at size 10
  // gives (90 + 10) / 10 + 0.5 = 10.5, floored to 10.
  const double n = std::floor((std::fabs(end - start) + size) / size + 0.5);
  // The negated range also refuses a NaN, which fails both comparisons, before the cast.
  if (!(n >= 1.0 && n <= kCoordinateLimit)) return -1;
  return static_cast<int64_t>(n);
}

// The distance in pixels, rounded to nearest, or -1 when it is not a place
// on the grid.
int64_t pixelsFrom(double from, double to, double size) {
  const double n = std::floor((to - from) / size + 0.5);
  if (!(n >= 0.0 && n <= kCoordinateLimit)) return -1;
  return static_cast<int64_t>(n);
}

}  // namespace

bool samePixelSize(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

int32_t placeMosaicTiles(std::vector<QXKV3MosaicTile>& tiles, QXKV3MosaicGrid* grid) {
  if (tiles.empty()) return QXError::kKV3Absent;
  const QXKV3MosaicTile& first = tiles.front();
  QXKV3MosaicGrid g;
  g.xResolution = first.xResolution;
  g.yResolution = first.yResolution;
  // The checks and divisions use magnitudes, so tiles whose resolutions differ only in sign are
  // accepted.
  const double xSize = std::fabs(first.xResolution), ySize = std::fabs(first.yResolution);
  for (const QXKV3MosaicTile& t : tiles) {
    if (!t.georeferenced || !usablePixelSize(t.xResolution) || !usablePixelSize(t.yResolution) ||
        !std::isfinite(t.xOrigin) || !std::isfinite(t.yOrigin) || !std::isfinite(t.xMaximum) ||
        !std::isfinite(t.yMinimum))
      return QXError::kKV3NotSupported;
    if (!samePixelSize(std::fabs(t.xResolution), xSize) || !samePixelSize(std::fabs(t.yResolution), ySize))
      return QXError::kKV3NotSupported;
    if (t.bands != first.bands || t.bytesPerSample != first.bytesPerSample || t.dataType != first.dataType ||
        t.signedSamples != first.signedSamples)
      return QXError::kKV3NotSupported;
    if (t.width <= 0 || t.height <= 0) return QXError::kKV3NotSupported;
  }
  // Seeded from the first tile, because the zero defaults would pull the union towards coordinate
  // 0.
  g.xOrigin = first.xOrigin;
  g.xMaximum = first.xMaximum;
  g.yOrigin = first.yOrigin;
  g.yMinimum = first.yMinimum;
  for (const QXKV3MosaicTile& t : tiles) {
    g.xOrigin = std::min(g.xOrigin, t.xOrigin);
    g.xMaximum = std::max(g.xMaximum, t.xMaximum);
    g.yOrigin = std::max(g.yOrigin, t.yOrigin);
    g.yMinimum = std::min(g.yMinimum, t.yMinimum);
    g.levels = std::max(g.levels, t.levels);
  }
  const int64_t width = pixelsAcross(g.xOrigin, g.xMaximum, xSize);
  const int64_t height = pixelsAcross(g.yMinimum, g.yOrigin, ySize);
  if (width < 0 || height < 0) return QXError::kKV3NotSupported;
  g.width = static_cast<int32_t>(width);
  g.height = static_cast<int32_t>(height);
  for (QXKV3MosaicTile& t : tiles) {
    t.column = pixelsFrom(g.xOrigin, t.xOrigin, xSize);
    // Rows count downwards from the largest Y, so the arguments are swapped: grid origin 100, tile
    // origin 70 and size 10 give row 3.
    t.row = pixelsFrom(t.yOrigin, g.yOrigin, ySize);
    if (t.column < 0 || t.row < 0) return QXError::kKV3NotSupported;
  }
  *grid = g;
  return 0;
}
