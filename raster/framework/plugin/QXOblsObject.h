// The plug-in object's binary interface with the map-display host: a table of
// 19 operations in a fixed order. On 32-bit Windows each entry is called as an
// MSVC-built host calls a virtual member function (thiscall: the object in
// ECX, arguments on the stack, popped by the callee); natively the object is
// the explicit first argument. Entry 0 is the deleting destructor with its
// flags word (bit 0: free the memory). Truth values are 0 or 1 in the whole
// return register.
#pragma once

#include <windows.h>

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define QX_THISCALL __attribute__((thiscall))
#else
#define QX_THISCALL
#endif

#if defined(_WIN32)
#define QX_EXPORT extern "C" __declspec(dllexport)
#else
#define QX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct QXOblsObject;

struct QXOblsObjectTable {
  QXOblsObject*(QX_THISCALL* destroy)(QXOblsObject* self, uint32_t flags);               // 0
  int32_t(QX_THISCALL* open)(QXOblsObject* self, const char* path);                       // 1
  int32_t(QX_THISCALL* reserved2)(QXOblsObject* self, uint32_t ignored);                  // 2
  int32_t(QX_THISCALL* width)(QXOblsObject* self);                                        // 3
  int32_t(QX_THISCALL* height)(QXOblsObject* self);                                       // 4
  int32_t(QX_THISCALL* numLevels)(QXOblsObject* self);                                    // 5
  int32_t(QX_THISCALL* isOpen)(QXOblsObject* self);                                       // 6
  int32_t(QX_THISCALL* isGeoreferenced)(QXOblsObject* self);                              // 7
  int32_t(QX_THISCALL* getXResolution)(QXOblsObject* self, double* out);                  // 8
  int32_t(QX_THISCALL* getYResolution)(QXOblsObject* self, double* out);                  // 9
  int32_t(QX_THISCALL* getXOrigin)(QXOblsObject* self, double* out);                      // 10
  int32_t(QX_THISCALL* getYOrigin)(QXOblsObject* self, double* out);                      // 11
  int32_t(QX_THISCALL* getXRotation)(QXOblsObject* self, double* out);                    // 12
  int32_t(QX_THISCALL* getYRotation)(QXOblsObject* self, double* out);                    // 13
  int32_t(QX_THISCALL* reserved14)(QXOblsObject* self);                                   // 14
  double(QX_THISCALL* scaleForLevel)(QXOblsObject* self, int32_t level);                  // 15
  int32_t(QX_THISCALL* levelForScale)(QXOblsObject* self, double scale);                  // 16
  HBITMAP(QX_THISCALL* renderRegion)(QXOblsObject* self, int32_t x, int32_t y, int32_t w, int32_t h,
                                     int32_t level);                                      // 17
  int32_t(QX_THISCALL* renderFullResolution)(QXOblsObject* self);                         // 18
};

// What the host holds: a pointer to the table, first word of the object.
struct QXOblsObject {
  const QXOblsObjectTable* table;
};

static_assert(sizeof(QXOblsObjectTable) == 19 * sizeof(void*), "the interface has 19 entries");

typedef QXOblsObject*(__cdecl* CreateOblsObjFn)();
