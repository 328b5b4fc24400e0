// The code of the QXUtilException an action throws, or 0 when it throws
// none: lets a table of cases compare error codes in one line each.
#pragma once

#include "raster/framework/QXUtilException.h"

#include <cstdint>

template <typename Action>
int32_t thrownCode(Action&& action) {
  try {
    action();
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}
