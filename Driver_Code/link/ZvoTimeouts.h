// Every wait of the instrument library that can expire, in milliseconds, in
// one place. The library ships with the defaults below; tests shorten them
// (ZvoSetTimeouts) so that a time-out is seen at once instead of after
// seconds. Neither function is exported: only code linked with the static
// library (the tests) can change the values.
#pragma once

#include <windows.h>

struct ZvoTimeouts {
  // Every USB transfer of a bus command, and the abort-and-resync request.
  DWORD usbTransferMs = 10000;
  // The hand-overs between a download's main thread and its two workers
  // (SRAM read, memory-image download): each start, done and exit wait.
  DWORD workerHandoffMs = 10000;
  // Each default-pipe request of the firmware download.
  DWORD firmwareControlMs = 10000;
  // The collection's mutex.
  DWORD collectionLockMs = 10000;
  // The transport's device-list mutex.
  DWORD deviceListLockMs = 5000;
  // A descriptor request while a device is probed.
  DWORD descriptorMs = 3000;
  // The start waiting for the notification window to exist.
  DWORD notificationReadyMs = 10000;
  // An expired request coming back cancelled before its file is closed.
  DWORD cancelMs = 1000;
  // A recording ending (its status bits 0-1 clearing) before a calibration
  // or battery record is installed.
  DWORD endRecordingMs = 10000;
};

// The values in force; a copy, safe to take from any thread.
ZvoTimeouts ZvoGetTimeouts() noexcept;
// Replaces them; ZvoSetTimeouts(ZvoTimeouts{}) restores the shipped values.
void ZvoSetTimeouts(const ZvoTimeouts& timeouts) noexcept;
