// The client's progress callback.
#pragma once

#include <cstdint>

class QXProgressDelegate {
 public:
  virtual ~QXProgressDelegate() = default;
  // Told the fraction done, 0 to 1. Answers 0 to go on; any other value is a
  // status that ends the work.
  virtual int32_t progress(float fraction) = 0;
};
