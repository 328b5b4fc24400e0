// Helpers shared by the framework's tests.
#pragma once

#include "raster/framework/QXUtilException.h"

#include <cstdint>

// The code of the QXUtilException the action throws, 0 when it throws none.
template <class Action>
int32_t codeOf(Action&& action) {
  try {
    action();
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}
