// The plug-in object behind CreateOblsObj.
#pragma once

#include "raster/framework/QXOblsObject.h"

#include <cstdint>

class QXOblsObjectImpl : public QXOblsObject {
 public:
  QXOblsObjectImpl();
  ~QXOblsObjectImpl();
  QXOblsObjectImpl(const QXOblsObjectImpl&) = delete;
  QXOblsObjectImpl& operator=(const QXOblsObjectImpl&) = delete;

  // The operations of the interface, in table order. Any of them may throw;
  // the table's entries catch everything and answer false or null.
  bool open(const char* path);
  int32_t width() const;
  int32_t height() const;
  int32_t numLevels() const;
  bool isOpen() const;
  bool isGeoreferenced() const;
  bool getXResolution(double* out) const;
  bool getYResolution(double* out) const;
  bool getXOrigin(double* out) const;
  bool getYOrigin(double* out) const;
  bool getXRotation(double* out) const;
  bool getYRotation(double* out) const;
  double scaleForLevel(int32_t level) const;
  int32_t levelForScale(double scale) const;
  HBITMAP renderRegion(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level);
  bool renderFullResolution();

  static const QXOblsObjectTable kTable;
};
