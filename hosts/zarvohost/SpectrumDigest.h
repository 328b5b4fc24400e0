// One fixed set of spectra and a digest of their bytes. The stand-in host
// computes it from the DLL under Wine and the native tests from the Linux
// library: both compare it with the value pinned here, so that the two builds
// are shown to give the same floats bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace spectrumdigest {

inline constexpr uint64_t kPinnedDigest = 0xec8bed99e49a68a9ull;

// Floats behind each output buffer that a transform must leave alone.
inline constexpr size_t kGuard = 4;
inline constexpr float kGuardValue = -12345.5f;

struct Case {
  int32_t window;
  int32_t length;
  int complexOut;
};

// Windows of every kind and correction, lengths of both transforms.
inline constexpr Case kCases[] = {
    {5, 1024, 0}, {15, 1000, 1}, {10, 1155, 0}, {0, 4096, 1}, {14, 777, 1}, {3, 32768, 0}, {9, 5000, 1},
};

// The samples of a case: small integers in steps of 1/8, made without any
// library function.
inline std::vector<float> input(const Case& c) {
  std::vector<float> x(static_cast<size_t>(c.length));
  uint32_t state = 2463534242u + static_cast<uint32_t>(c.window);
  for (int32_t i = 0; i < c.length; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const int32_t tone = ((i * 37 + 11) % 101) - 50;
    x[static_cast<size_t>(i)] = static_cast<float>(tone) / 8.0f + static_cast<float>(state % 64u) / 256.0f;
  }
  return x;
}

// FNV-1a over the bytes of the floats.
inline void add(uint64_t& digest, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char bytes[sizeof(float)];
    std::memcpy(bytes, &values[i], sizeof bytes);
    for (unsigned char b : bytes) {
      digest ^= b;
      digest *= 1099511628211ull;
    }
  }
}

inline bool guarded(const std::vector<float>& buffer, size_t used) {
  for (size_t i = used; i < buffer.size(); ++i)
    if (std::memcmp(&buffer[i], &kGuardValue, sizeof kGuardValue) != 0) return false;
  return true;
}

// Runs every case through `transform` (the export's signature) and answers
// the digest of all bins; false when a transform fails or writes past the
// samples or the bins.
template <class Transform>
bool digestOf(Transform&& transform, uint64_t* digest) {
  uint64_t d = 14695981039346656037ull;
  for (const Case& c : kCases) {
    const size_t samples = static_cast<size_t>(c.length), bins = samples / 2 + 1;
    std::vector<float> data = input(c);
    data.resize(samples + kGuard, kGuardValue);
    std::vector<float> imag(bins + kGuard, kGuardValue);
    std::fill(imag.begin(), imag.begin() + static_cast<std::ptrdiff_t>(bins), 0.0f);
    if (transform(c.window, c.length, c.complexOut, data.data(), c.complexOut ? imag.data() : nullptr) != -1 ||
        !guarded(data, samples) || !guarded(imag, bins)) {
      return false;
    }
    add(d, data.data(), bins);
    if (c.complexOut) add(d, imag.data(), bins);
  }
  *digest = d;
  return true;
}

}  // namespace spectrumdigest
