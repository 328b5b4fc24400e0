/*
 * Implements the host's function table on top of a file reader and a navigator, and draws regions
 * of the opened image into Windows bitmaps. Table entries forward to member functions and turn
 * exceptions into 0 or null, since none may reach the host. Opening fills the converter registry,
 * then builds the reader and the navigator that refers to it; rendering sets the navigator's level
 * and region and draws straight into the bitmap's memory. The object owns the last bitmap, so a
 * handle given to the host lasts until the next render or the object's destruction.
 */
#include "raster/framework/plugin/QXOblsObjectImpl.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/readers/QXFileImageReader.h"
#include "raster/framework/readers/QXImageNavigator.h"
#include "raster/framework/io/QXPath.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/scene/QXSceneBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Valid just for objects of this class, whose base is the table-pointer struct the host holds.
QXOblsObjectImpl* impl(QXOblsObject* self) { return static_cast<QXOblsObjectImpl*>(self); }

// Entry points of the table: each one calls the member function and lets no
// exception out; truth values leave as 0 or 1 in the whole register.
template <auto Method, typename... Args>
QX_THISCALL int32_t callBool(QXOblsObject* self, Args... args) {
  try {
    return (impl(self)->*Method)(args...) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

template <auto Method, typename... Args>
QX_THISCALL int32_t callInt(QXOblsObject* self, Args... args) {
  try {
    return (impl(self)->*Method)(args...);
  } catch (...) {
    // The host cannot tell a failure from a real answer of 0.
    return 0;
  }
}

// With bit 0 clear the object is destroyed in place and its memory stays with the caller. With it
// set, the returned pointer is a bare address that must not be dereferenced.
QX_THISCALL QXOblsObject* entryDestroy(QXOblsObject* self, uint32_t flags) {
  QXOblsObjectImpl* object = impl(self);
  if (flags & 1u) {
    delete object;  // the destructor catches what its releases throw
  } else {
    object->~QXOblsObjectImpl();
  }
  return self;
}

QX_THISCALL int32_t entryOpen(QXOblsObject* self, const char* path) {
  return callBool<&QXOblsObjectImpl::open>(self, path);
}
// The unused argument must stay in the signature: under thiscall the callee pops its arguments, so
// dropping it would unbalance the host's stack on 32-bit Windows.
QX_THISCALL int32_t entryReserved2(QXOblsObject*, uint32_t) { return 0; }
QX_THISCALL int32_t entryReserved14(QXOblsObject*) { return 0; }

QX_THISCALL double entryScaleForLevel(QXOblsObject* self, int32_t level) {
  try {
    return impl(self)->scaleForLevel(level);
  } catch (...) {
    return 0.0;
  }
}

QX_THISCALL HBITMAP entryRenderRegion(QXOblsObject* self, int32_t x, int32_t y, int32_t w, int32_t h,
                                      int32_t level) {
  try {
    return impl(self)->renderRegion(x, y, w, h, level);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Initialised by position, so the order must match the fields of QXOblsObjectTable; several
// neighbours share a type, and swapping them would still compile.
const QXOblsObjectTable QXOblsObjectImpl::kTable = {
    &entryDestroy,
    &entryOpen,
    &entryReserved2,
    &callInt<&QXOblsObjectImpl::width>,
    &callInt<&QXOblsObjectImpl::height>,
    &callInt<&QXOblsObjectImpl::numLevels>,
    &callBool<&QXOblsObjectImpl::isOpen>,
    &callBool<&QXOblsObjectImpl::isGeoreferenced>,
    &callBool<&QXOblsObjectImpl::getXResolution, double*>,
    &callBool<&QXOblsObjectImpl::getYResolution, double*>,
    &callBool<&QXOblsObjectImpl::getXOrigin, double*>,
    &callBool<&QXOblsObjectImpl::getYOrigin, double*>,
    &callBool<&QXOblsObjectImpl::getXRotation, double*>,
    &callBool<&QXOblsObjectImpl::getYRotation, double*>,
    &entryReserved14,
    &entryScaleForLevel,
    &callInt<&QXOblsObjectImpl::levelForScale, double>,
    &entryRenderRegion,
    &callBool<&QXOblsObjectImpl::renderFullResolution>,
};

struct QXOblsObjectImpl::Header24 {
  BITMAPINFOHEADER header;
  RGBQUAD colour;
};

// The palette directly follows the header, where GDI looks for it, so the struct can be passed as
// a BITMAPINFO with 256 colours.
struct QXOblsObjectImpl::Header8 {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

namespace {

void fillHeader(BITMAPINFOHEADER* header, int32_t width, int32_t height, WORD bitCount) {
  // The zeros carry meaning: biClrUsed 0 means the full 256 colours at 8 bits, and biSizeImage may
  // be 0 for BI_RGB.
  std::memset(header, 0, sizeof *header);
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = -height;  // rows run top-down
  header->biPlanes = 1;
  header->biBitCount = bitCount;
  header->biCompression = BI_RGB;
}

}  // namespace

QXOblsObjectImpl::QXOblsObjectImpl() : header24_(new Header24()), header8_(new Header8()) {
  table = &kTable;
  path_[0] = '\0';
  for (int i = 0; i < 256; ++i) {
    const BYTE v = static_cast<BYTE>(i);
    // Palette index i is the grey level i, so 8-bit grey samples serve directly as indices.
    header8_->colours[i] = RGBQUAD{v, v, v, v};
  }
}

QXOblsObjectImpl::~QXOblsObjectImpl() {
  try {
    // Exceptions stop here so that the bitmap and the converter registration are still released.
    releaseImage();
  } catch (...) {
  }
  deleteLastBitmap();
  releasePixelConverters(this);
}

void QXOblsObjectImpl::releaseImage() {
  // The navigator was built on a reference to the reader, so it goes first.
  navigator_.reset();
  reader_.reset();
}

void QXOblsObjectImpl::deleteLastBitmap() {
  if (lastBitmap_) DeleteObject(lastBitmap_);
  lastBitmap_ = nullptr;
}

// A null or overlong path returns early and leaves the current image open. Past those checks the
// old image is closed, even if the new one then fails to open, and path_ keeps the new path.
bool QXOblsObjectImpl::open(const char* path) {
  if (!path) return false;
  const size_t length = std::strlen(path);
  // The capacity includes the terminator, so a length equal to it is already too long.
  if (length >= kPathCapacity) return false;
  std::memcpy(path_, path, length + 1);
  releaseImage();
  try {
    // Registered under this object's address. A failed open does not undo it; the destructor does.
    registerPixelConverters(this);
    reader_ = std::make_unique<QXFileImageReader>(QXPath(path_), nullptr, 0);
    navigator_ = std::make_unique<QXImageNavigator>(*reader_);
    return true;
  } catch (...) {
    releaseImage();
    return false;
  }
}

int32_t QXOblsObjectImpl::width() const { return reader_ ? reader_->width() : 0; }
int32_t QXOblsObjectImpl::height() const { return reader_ ? reader_->height() : 0; }
int32_t QXOblsObjectImpl::numLevels() const { return reader_ ? reader_->numLevels() : 0; }
bool QXOblsObjectImpl::isOpen() const { return reader_ != nullptr; }
bool QXOblsObjectImpl::isGeoreferenced() const { return reader_ && reader_->isGeoreferenced(); }

// The value goes through a local, so *out is untouched when there is no image or the reader has no
// answer.
bool QXOblsObjectImpl::getter(bool (QXImageReader::*get)(double*) const, double* out) const {
  if (!reader_ || !out) return false;
  double value = 0.0;
  if (!((*reader_).*get)(&value)) return false;
  *out = value;
  return true;
}

bool QXOblsObjectImpl::getXResolution(double* out) const { return getter(&QXImageReader::xResolution, out); }
bool QXOblsObjectImpl::getYResolution(double* out) const { return getter(&QXImageReader::yResolution, out); }
bool QXOblsObjectImpl::getXOrigin(double* out) const { return getter(&QXImageReader::xOrigin, out); }
bool QXOblsObjectImpl::getYOrigin(double* out) const { return getter(&QXImageReader::yOrigin, out); }
bool QXOblsObjectImpl::getXRotation(double* out) const { return getter(&QXImageReader::xRotation, out); }
bool QXOblsObjectImpl::getYRotation(double* out) const { return getter(&QXImageReader::yRotation, out); }

// Two to the power of level: level 3 gives 8, level -2 gives 0.25.
double QXOblsObjectImpl::scaleForLevel(int32_t level) const { return std::ldexp(1.0, level); }

// Zero, negative, infinite and NaN scales have no level: they answer 0.
int32_t QXOblsObjectImpl::levelForScale(double scale) const {
  // Written as a negation so that NaN, for which each ordered comparison is false, is caught too.
  if (!(scale > 0.0) || std::isinf(scale)) return 0;
  double level = std::log10(scale) / std::log10(2.0);
  // Truncates toward zero: scale 5 has logarithm 2.32 and gives level 2, scale 0.3 has -1.74 and
  // gives -1.
  return static_cast<int32_t>(std::trunc(level));
}

HBITMAP QXOblsObjectImpl::renderRegion(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level) {
  if (!reader_ || !navigator_) return nullptr;
  const int32_t n = std::max(reader_->numLevels(), 0);
  level = std::clamp(level, -n, n);
  // From here the handle returned by the previous render is invalid, even if this call goes on to
  // return null.
  deleteLastBitmap();
  if (w == 0 || h == 0) return nullptr;
  // The navigator counts levels with the opposite sign. Host level 2 becomes -2 and s is 4, so a
  // width of 100 asks for 400 pixels.
  navigator_->setLevel(-level);
  // Through the table, as the host would call it.
  const double s = table->scaleForLevel(this, level);
  navigator_->setPosition(QXImageNavigator::clampCoordinate(s * x), QXImageNavigator::clampCoordinate(s * y),
                          QXScene::kCentre);
  navigator_->setSize(QXImageNavigator::clampCoordinate(s * w), QXImageNavigator::clampCoordinate(s * h),
                      QXScene::kCentre);
  return renderScene(false);
}

bool QXOblsObjectImpl::renderFullResolution() {
  if (!reader_ || !navigator_) return false;
  deleteLastBitmap();
  navigator_->setLevel(0);
  // The host learns just success or failure; the bitmap itself stays in lastBitmap_.
  return renderScene(true) != nullptr;
}

HBITMAP QXOblsObjectImpl::renderScene(bool reportBitmapFailure) {
  // The bitmap takes its size from the navigator's scene, so level, position and size must be set
  // before this call.
  const QXImageDims size = navigator_->scene().dims();
  const int32_t width = size.width();
  const int32_t height = size.height();
  const bool grey = reader_->colorSpace() == kQXColorGray;
  BITMAPINFO* info;
  if (grey) {
    fillHeader(&header8_->header, width, height, 8);
    info = reinterpret_cast<BITMAPINFO*>(header8_.get());
  } else {
    fillHeader(&header24_->header, width, height, 24);
    info = reinterpret_cast<BITMAPINFO*>(header24_.get());
  }
  void* bits = nullptr;
  // A region that shrinks below one pixel at a reducing level has no bitmap:
  // it fails as a bitmap that cannot be made.
  HBITMAP bitmap =
      width > 0 && height > 0 ? CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  // Stored before drawing starts, so a bitmap whose rendering throws is still freed by a later
  // render or the destructor.
  lastBitmap_ = bitmap;
  if (!bitmap) {
    GetLastError();
    if (reportBitmapFailure) MessageBoxA(nullptr, "GetLastError", "GetLastError", MB_OK);
    return nullptr;
  }
  try {
    QXPixelProps props;
    props.setPlanar(0);
    // DIB rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy 16.
    props.setRowAlignment(4);
    props.setDataType(kQXDataUInt8);
    if (grey) {
      props.setColorSpace(kQXColorGray);
      props.setBandCount(1);
    } else {
      props.setColorSpace(kQXColorRGB);
      props.setBandCount(3);
      // A 24-bit DIB stores blue, green, red, so red is found in stored band 2. The map is set
      // after the colour space, which resets it to the identity.
      const int32_t blueGreenRed[3] = {2, 1, 0};
      props.setBandMap(blueGreenRed);
    }
    QXSceneBuffer buffer(props, static_cast<uint8_t*>(bits));
    // The scene is given by its last column and row: a 100 x 50 bitmap passes 99 and 49.
    buffer.setScene(QXScene(0, 0, width - 1, height - 1, 0));
    buffer.setFillPixel(reader_->noDataPixel());
    navigator_->render(buffer);
  } catch (...) {
    // Start again from the stored path; copied first, since open writes the
    // path field.
    navigator_.reset();
    char path[kPathCapacity];
    std::memcpy(path, path_, sizeof path);
    // This call fails whether or not the reopening works; a success gives the next render a new
    // reader and navigator.
    open(path);
    return nullptr;
  }
  return bitmap;
}
