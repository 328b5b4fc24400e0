// A critical section that reports use before initialisation.
#pragma once

#include <windows.h>

#include <cstdint>

class QXCriticalSection {
 public:
  // Only clears the flag: init must follow before use.
  QXCriticalSection() = default;
  ~QXCriticalSection();
  QXCriticalSection(const QXCriticalSection&) = delete;
  QXCriticalSection& operator=(const QXCriticalSection&) = delete;

  // 0, or 3010 when already initialised.
  int32_t init();
  // 0, or 3010 (without blocking) when not initialised.
  int32_t enter();
  int32_t leave();
  bool isInitialised() const { return initialised_; }

 private:
  bool initialised_ = false;
  CRITICAL_SECTION section_{};
};
