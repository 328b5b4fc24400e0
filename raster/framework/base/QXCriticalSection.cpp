/*
 * Guards each Windows critical section call with a flag, so that entering, leaving and deleting
 * happen only after init has set it.
 */
#include "raster/framework/base/QXCriticalSection.h"

#include "raster/framework/base/QXUtilException.h"

QXCriticalSection::~QXCriticalSection() {
  if (initialised_) DeleteCriticalSection(&section_);
}

int32_t QXCriticalSection::init() {
  // Initialising a live section again is undefined in Windows, so it is refused.
  if (initialised_) return QXError::kCriticalSection;
  InitializeCriticalSection(&section_);
  initialised_ = true;
  return QXError::kOk;
}

int32_t QXCriticalSection::enter() {
  if (!initialised_) return QXError::kCriticalSection;
  EnterCriticalSection(&section_);
  return QXError::kOk;
}

int32_t QXCriticalSection::leave() {
  if (!initialised_) return QXError::kCriticalSection;
  LeaveCriticalSection(&section_);
  return QXError::kOk;
}
