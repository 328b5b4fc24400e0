// Counts every allocation of a test program: the live bytes and their peak,
// for tests that bound what decoding a damaged file may allocate. It
// replaces the global operator new and delete, so include it in exactly one
// translation unit of a program (each *_test.cpp is a program of its own).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace allocationcount {

inline std::atomic<int64_t> g_live{0};
inline std::atomic<int64_t> g_peak{0};
inline constexpr size_t kHeader = 16;

inline void* counted(size_t size) {
  void* p = std::malloc(size + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  const int64_t now = g_live += static_cast<int64_t>(size);
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + kHeader;
}

inline void release(void* p) {
  if (!p) return;
  void* base = static_cast<char*>(p) - kHeader;
  g_live -= static_cast<int64_t>(*static_cast<size_t*>(base));
  std::free(base);
}

// The live bytes now; the peak restarts from them.
inline int64_t startPeak() {
  const int64_t live = g_live.load();
  g_peak = live;
  return live;
}

inline int64_t peak() { return g_peak.load(); }

}  // namespace allocationcount

void* operator new(size_t size) { return allocationcount::counted(size); }
void* operator new[](size_t size) { return allocationcount::counted(size); }
void operator delete(void* p) noexcept { allocationcount::release(p); }
void operator delete[](void* p) noexcept { allocationcount::release(p); }
void operator delete(void* p, size_t) noexcept { allocationcount::release(p); }
void operator delete[](void* p, size_t) noexcept { allocationcount::release(p); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocationcount::counted(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocationcount::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocationcount::release(p); }
