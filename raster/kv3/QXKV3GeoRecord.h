// The georeferencing of one image, stored in the blob (3, 0, image id):
// a flags byte (bit 0 six doubles, bit 1 a u32, bit 2 a pixel value, bit 3
// the no-data pixel follow), then what the flags announce.
#pragma once

#include "raster/kv3/QXKV3PixelValueRecord.h"

#include <cstdint>
#include <optional>

class QXStream;

struct QXKV3GeoRecord {
  uint8_t flags = 0;
  // With flag bit 0.
  double xOrigin = 0, yOrigin = 0, xMaximum = 0, yMinimum = 0, xResolution = 0, yResolution = 0;
  uint32_t value = 0;                            // flag bit 1
  std::optional<QXKV3PixelValueRecord> pixel;    // flag bit 2
  std::optional<QXKV3PixelValueRecord> noData;   // flag bit 3

  bool hasTransform() const { return (flags & 1) != 0; }
  void clear() { *this = QXKV3GeoRecord{}; }
  // Stores the six doubles and sets flag bit 0.
  void setTransform(double xOrigin, double yOrigin, double xMaximum, double yMinimum, double xResolution,
                    double yResolution);
  // 0; 2001 for a short read; 2005 for a flags byte above 15.
  int32_t read(QXStream& stream);
};
