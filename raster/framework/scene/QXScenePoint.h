// A point of a resolution level: column, row and the level itself.
#pragma once

#include <cstdint>

struct QXScenePoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t level = 0;

  bool operator==(const QXScenePoint&) const = default;
};
