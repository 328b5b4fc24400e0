/*
 * Exposes the object through a table of plain functions rather than through C++ virtual calls.
 * Each entry casts the incoming pointer, calls one member function and turns an exception into 0
 * or null. The constructor stores the table's address in the object, so calls can go through it
 * from then on. Only the two conversions between level and scale compute anything; the other
 * operations answer fixed values.
 */
#include "raster/framework/QXOblsObjectImpl.h"

#include <cmath>
#include <new>

namespace {

// The cast is unchecked: self must point to a QXOblsObjectImpl.
QXOblsObjectImpl* impl(QXOblsObject* self) { return static_cast<QXOblsObjectImpl*>(self); }

// Entry points of the table: each one calls the member function and lets no
// exception out; truth values leave as 0 or 1 in the whole register.
template <auto Method, typename... Args>
QX_THISCALL int32_t callBool(QXOblsObject* self, Args... args) {
  try {
    // Method is a template argument, so each member function gets its own instantiation, whose
    // address fits a table slot.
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
    return 0;
  }
}

QX_THISCALL QXOblsObject* entryDestroy(QXOblsObject* self, uint32_t flags) {
  QXOblsObjectImpl* object = impl(self);
  // Bit 0 decides whether the storage is freed too; without it only the destructor runs and the
  // memory stays with the caller.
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
// The reserved entries hold their slots so that later ones keep their positions.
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

// Entries are matched by position alone. Neighbours such as the X and Y getters share a signature,
// so swapping them would still compile.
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

QXOblsObjectImpl::QXOblsObjectImpl() { table = &kTable; }

QXOblsObjectImpl::~QXOblsObjectImpl() = default;

// Until an image reader exists the object answers as one with no image open.
bool QXOblsObjectImpl::open(const char*) { return false; }
int32_t QXOblsObjectImpl::width() const { return 0; }
int32_t QXOblsObjectImpl::height() const { return 0; }
int32_t QXOblsObjectImpl::numLevels() const { return 0; }
bool QXOblsObjectImpl::isOpen() const { return false; }
bool QXOblsObjectImpl::isGeoreferenced() const { return false; }
// The getters return false without writing to out, so the caller's variable keeps its old value.
bool QXOblsObjectImpl::getXResolution(double*) const { return false; }
bool QXOblsObjectImpl::getYResolution(double*) const { return false; }
bool QXOblsObjectImpl::getXOrigin(double*) const { return false; }
bool QXOblsObjectImpl::getYOrigin(double*) const { return false; }
bool QXOblsObjectImpl::getXRotation(double*) const { return false; }
bool QXOblsObjectImpl::getYRotation(double*) const { return false; }

// Level 0 gives 1.0, level 3 gives 8.0 and level -1 gives 0.5.
double QXOblsObjectImpl::scaleForLevel(int32_t level) const { return std::ldexp(1.0, level); }

int32_t QXOblsObjectImpl::levelForScale(double scale) const {
  // The negated test also catches NaN, which fails every comparison. Infinity must go too, as its
  // logarithm cannot be converted to an integer.
  if (!(scale > 0.0) || std::isinf(scale)) return 0;
  double level = std::log10(scale) / std::log10(2.0);
  // Truncation is toward zero: scale 5 gives about 2.32 and level 2, scale 0.3 gives about -1.74
  // and level -1.
  return static_cast<int32_t>(std::trunc(level));
}

HBITMAP QXOblsObjectImpl::renderRegion(int32_t, int32_t, int32_t, int32_t, int32_t) { return nullptr; }
bool QXOblsObjectImpl::renderFullResolution() { return false; }
