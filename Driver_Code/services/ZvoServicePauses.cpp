#include "Driver_Code/services/ZvoServicePauses.h"

#include "Driver_Code/link/ZvoTimeouts.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_afterResync{ZvoServicePauses{}.afterResyncMs};
std::atomic<DWORD> g_bootPoll{ZvoServicePauses{}.bootPollMs};
std::atomic<DWORD> g_afterRelease{ZvoServicePauses{}.afterReleaseMs};
std::atomic<DWORD> g_flushPoll{ZvoServicePauses{}.flushPollMs};
}  // namespace

ZvoServicePauses ZvoGetServicePauses() noexcept {
  return {g_afterResync.load(), g_bootPoll.load(), g_afterRelease.load(), g_flushPoll.load()};
}

void ZvoSetServicePauses(const ZvoServicePauses& p) noexcept {
  g_afterResync = p.afterResyncMs;
  g_bootPoll = p.bootPollMs;
  g_afterRelease = p.afterReleaseMs;
  g_flushPoll = p.flushPollMs;
}

DWORD ZvoFlushPollLimit() noexcept {
  const DWORD polls = ZvoGetTimeouts().usbTransferMs / ZvoServicePauses{}.flushPollMs;
  return polls > 0 ? polls : 1;
}
