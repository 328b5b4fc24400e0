// The four bytes every image file of the family starts with, whatever its
// generation: the format dispatch and each decoder check them in one way.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr uint8_t kQXFileSignature[4] = {'o', 'm', 'b', 'l'};

inline bool hasFileSignature(const uint8_t bytes[4]) {
  return std::memcmp(bytes, kQXFileSignature, sizeof kQXFileSignature) == 0;
}
