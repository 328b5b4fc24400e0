/*
 * Wraps Windows counter, handle and mutex calls, turning failures into status codes, or null for
 * mutex creation.
 */
#include "raster/framework/base/QXSync.h"

#include "raster/framework/base/QXUtilException.h"

int32_t atomicIncrement(LONG volatile* count) {
  InterlockedIncrement(count);
  return QXError::kOk;
}

int32_t atomicDecrement(LONG volatile* count) {
  // The new count is discarded, so a caller that must detect zero needs the result of
  // InterlockedDecrement itself.
  InterlockedDecrement(count);
  return QXError::kOk;
}

int32_t closeHandleChecked(HANDLE handle) {
  return CloseHandle(handle) ? QXError::kOk : QXError::kCloseHandleFailed;
}

int32_t waitForObject(HANDLE handle) {
  return WaitForSingleObject(handle, INFINITE) == WAIT_FAILED ? QXError::kWaitFailed : QXError::kOk;
}

HANDLE createUnnamedMutex() { return CreateMutexA(nullptr, FALSE, nullptr); }

int32_t releaseMutexChecked(HANDLE handle) {
  return ReleaseMutex(handle) ? QXError::kOk : QXError::kReleaseMutexFailed;
}
