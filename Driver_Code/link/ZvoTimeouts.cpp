#include "Driver_Code/link/ZvoTimeouts.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// The struct holds DWORDs only; each is kept in its own atomic so that any
// thread may read while a test sets new values, without a lock that could fail.
static_assert(std::is_trivially_copyable_v<ZvoTimeouts> && sizeof(ZvoTimeouts) % sizeof(DWORD) == 0);
constexpr size_t kCount = sizeof(ZvoTimeouts) / sizeof(DWORD);

struct Store {
  std::atomic<DWORD> values[kCount];
  Store() {
    DWORD shipped[kCount];
    const ZvoTimeouts defaults;
    std::memcpy(shipped, &defaults, sizeof shipped);
    for (size_t i = 0; i < kCount; ++i) values[i].store(shipped[i]);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

ZvoTimeouts ZvoGetTimeouts() noexcept {
  DWORD current[kCount];
  for (size_t i = 0; i < kCount; ++i) current[i] = TheStore().values[i].load();
  ZvoTimeouts timeouts;
  std::memcpy(&timeouts, current, sizeof current);
  return timeouts;
}

void ZvoSetTimeouts(const ZvoTimeouts& timeouts) noexcept {
  DWORD wanted[kCount];
  std::memcpy(wanted, &timeouts, sizeof wanted);
  for (size_t i = 0; i < kCount; ++i) TheStore().values[i].store(wanted[i]);
}
