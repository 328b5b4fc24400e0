#include "Driver_Code/link/ZvoGuard.h"

#include <atomic>

namespace {
std::atomic<ZvoFaultHook> g_faultHook{nullptr};
}  // namespace

void ZvoSetFaultHook(ZvoFaultHook hook) noexcept { g_faultHook.store(hook); }

void ZvoFaultPoint(const char* step) {
  if (ZvoFaultHook hook = g_faultHook.load()) hook(step);
}
