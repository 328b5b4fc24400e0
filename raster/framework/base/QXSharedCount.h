// The heap count word shared by the counted handles (QXStreamHandle,
// QXSharedBuffer). Changes go through the interlocked wrappers, so handles
// that share one object may be copied and released on different threads.
#pragma once

#include <windows.h>

// A new count of 1; throws QXUtilException 3001 when it cannot be allocated.
LONG* newSharedCount();
// Adds a reference (a non-zero status of the increment is thrown).
void addSharedReference(LONG* count);
// Drops a reference (a non-zero status of the decrement is thrown). Answers
// true when this was the last one; the count has been freed then and the
// caller deletes the object.
bool dropSharedReference(LONG* count);
