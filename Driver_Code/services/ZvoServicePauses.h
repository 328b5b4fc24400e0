// The fixed pauses of the instrument services, in milliseconds, in one place:
// the waits the initiation sequence makes for the recorder, and the interval
// between the status reads that wait for a flush to finish. The library ships
// with the values below; tests shorten them so that no test sleeps through
// them. Neither function is exported.
#pragma once

#include <windows.h>

struct ZvoServicePauses {
  DWORD afterResyncMs = 20;     // initiation step two, after the abort and resynchronisation
  DWORD bootPollMs = 50;        // initiation step three, before each boot-memory poll
  DWORD afterReleaseMs = 250;   // initiation step three, after the reset is released
  DWORD flushPollMs = 250;      // between the status reads that wait for a flush
};

ZvoServicePauses ZvoGetServicePauses() noexcept;
// ZvoSetServicePauses(ZvoServicePauses{}) restores the shipped values.
void ZvoSetServicePauses(const ZvoServicePauses& pauses) noexcept;

// How many status reads a flush wait makes at most: the library's USB
// transfer time-out spent in polls of the shipped interval (250 ms), 40 with
// the shipped values, at least 1.
DWORD ZvoFlushPollLimit() noexcept;
