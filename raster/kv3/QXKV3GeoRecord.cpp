#include "raster/kv3/QXKV3GeoRecord.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/kv3/QXKV3File.h"

void QXKV3GeoRecord::setTransform(double x0, double y0, double xMax, double yMin, double xRes, double yRes) {
  xOrigin = x0;
  yOrigin = y0;
  xMaximum = xMax;
  yMinimum = yMin;
  xResolution = xRes;
  yResolution = yRes;
  flags |= QXKV3File::kGeoTransform;
}

int32_t QXKV3GeoRecord::read(QXStream& stream) {
  QXBigEndianIO io(&stream);
  uint8_t byte = 0;
  if (!io.readByte(&byte)) return QXError::kKV3Read;
  flags = byte & QXKV3File::kGeoMaxFlags;
  if (byte > QXKV3File::kGeoMaxFlags) return QXError::kKV3Range;
  if (flags & QXKV3File::kGeoTransform) {
    double* fields[] = {&xOrigin, &yOrigin, &xMaximum, &yMinimum, &xResolution, &yResolution};
    for (double* f : fields)
      if (!io.read8Bytes(f)) return QXError::kKV3Read;
  }
  if ((flags & QXKV3File::kGeoValue) && !io.readUInt32(&value)) return QXError::kKV3Read;
  if (flags & QXKV3File::kGeoPixel) {
    pixel.emplace();
    if (int32_t status = pixel->read(stream)) return status;
  }
  if (flags & QXKV3File::kGeoNoData) {
    noData.emplace();
    if (int32_t status = noData->read(stream)) return status;
  }
  return QXError::kOk;
}
