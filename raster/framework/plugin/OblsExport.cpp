// The library's one export.
#include "raster/framework/plugin/QXOblsObjectImpl.h"

#include <new>

// The constructor's own allocations can throw despite nothrow; the result is null.
QX_EXPORT QXOblsObject* __cdecl CreateOblsObj() {
  try {
    return new (std::nothrow) QXOblsObjectImpl();
  } catch (...) {
    return nullptr;
  }
}
