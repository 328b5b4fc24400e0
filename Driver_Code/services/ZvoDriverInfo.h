// What the library tells about itself: its version and the time of its file.
#pragma once

#include <windows.h>

// Room for the version text "vv,vv,vv,vv" and its terminating zero.
inline constexpr size_t kZvoVersionTextSize = 12;

// Writes the library's version as "%02u,%02u,%02u,%02u" into `version` (room
// for kZvoVersionTextSize characters): on Windows from the version record of
// the library's file, natively the numbers the build was given. False when it
// cannot be read.
bool ZvoReadVersionText(char* version);

// The modification time of the library's file, local time to the second, as a
// DATE (days since 1899-12-30 and the fraction of the day). False when it
// cannot be read.
bool ZvoReadLibraryFileDate(double* date);
