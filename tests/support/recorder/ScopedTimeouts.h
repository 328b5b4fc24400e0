// Sets the instrument library's time-outs for one test and restores the
// shipped values when it ends. A test that wants to see a wait expire sets
// that wait to 0 ms, so the expiry comes at once and no test sleeps on a
// clock to see it.
#pragma once

#include "Driver_Code/link/ZvoTimeouts.h"

namespace zvotest {

class ScopedTimeouts {
 public:
  explicit ScopedTimeouts(const ZvoTimeouts& timeouts) { ZvoSetTimeouts(timeouts); }
  ~ScopedTimeouts() { ZvoSetTimeouts(ZvoTimeouts{}); }
  ScopedTimeouts(const ScopedTimeouts&) = delete;
  ScopedTimeouts& operator=(const ScopedTimeouts&) = delete;
};

// The shipped values with one changed: ScopedTimeouts t(With(&ZvoTimeouts::collectionLockMs, 0)).
inline ZvoTimeouts With(DWORD ZvoTimeouts::*field, DWORD milliseconds) {
  ZvoTimeouts timeouts;
  timeouts.*field = milliseconds;
  return timeouts;
}

}  // namespace zvotest
