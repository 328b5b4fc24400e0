// Thin wrappers over the kernel's interlocked counters, handles and mutexes.
// Each answers 0 on success or its error code of QXUtilException.h.
#pragma once

#include <windows.h>

#include <cstdint>

// Interlocked changes of a shared 32-bit count; the status is always 0.
int32_t atomicIncrement(LONG volatile* count);
int32_t atomicDecrement(LONG volatile* count);

// CloseHandle; 3020 when it fails.
int32_t closeHandleChecked(HANDLE handle);
// Waits without time-out; 3021 only when the wait itself fails (an abandoned
// mutex counts as acquired).
int32_t waitForObject(HANDLE handle);
// A mutex with no name, not initially owned; null on failure.
HANDLE createUnnamedMutex();
// ReleaseMutex; 3022 when it fails.
int32_t releaseMutexChecked(HANDLE handle);
