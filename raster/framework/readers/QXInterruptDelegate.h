// The client's interrupt query, asked during decoding.
#pragma once

#include <cstdint>

class QXInterruptDelegate {
 public:
  virtual ~QXInterruptDelegate() = default;
  // 0 to go on; a non-zero answer is the status that ends the decode.
  virtual int32_t check() = 0;
};
