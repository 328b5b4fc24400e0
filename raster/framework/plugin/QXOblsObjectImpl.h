// The plug-in object behind CreateOblsObj: it opens one image file by path
// through a file image reader, keeps a navigator over it, and renders regions
// of it into DIB sections (8-bit with a grey palette for a grey image,
// otherwise 24-bit blue-green-red, rows top-down).
#pragma once

#include "raster/framework/plugin/QXOblsObject.h"

#include <cstdint>
#include <memory>

class QXFileImageReader;
class QXImageNavigator;
class QXImageReader;

class QXOblsObjectImpl : public QXOblsObject {
 public:
  // The longest path the object keeps is kPathCapacity - 1 characters.
  static constexpr size_t kPathCapacity = 260;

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
  // The region centred on (x, y), w by h full-resolution pixels, scaled by
  // 2^level (clamped to plus or minus the number of levels). The bitmap stays
  // the object's: it is deleted at the next render and with the object.
  HBITMAP renderRegion(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level);
  // The navigator's scene at full resolution, into the object's own bitmap.
  bool renderFullResolution();

  static const QXOblsObjectTable kTable;

 private:
  struct Header8;
  struct Header24;

  void releaseImage();
  void deleteLastBitmap();
  // Renders the navigator's scene into a new DIB section that becomes the
  // last bitmap; null when the bitmap cannot be made (with the "GetLastError"
  // message box when asked). A failure of the render itself deletes the
  // navigator, reopens the stored path and answers null.
  HBITMAP renderScene(bool reportBitmapFailure);
  bool getter(bool (QXImageReader::*get)(double*) const, double* out) const;

  std::unique_ptr<QXFileImageReader> reader_;
  std::unique_ptr<QXImageNavigator> navigator_;
  HBITMAP lastBitmap_ = nullptr;
  std::unique_ptr<Header24> header24_;
  std::unique_ptr<Header8> header8_;
  char path_[kPathCapacity];
};
