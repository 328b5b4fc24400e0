// Test hooks of the native GDI stand-in.
#pragma once

#include <windows.h>

#include <vector>

namespace standin::gdi {

// Bitmaps created and not yet deleted.
int liveBitmaps();
// The next CreateDIBSection fails (answers null, last error set).
void failNextCreate(DWORD lastError = ERROR_NOT_ENOUGH_MEMORY);
// CreateDIBSection refuses bitmaps of more bytes, as a system short of
// memory would (ERROR_NOT_ENOUGH_MEMORY); 0 lifts the limit.
void limitSectionBytes(int64_t bytes);

struct BitmapView {
  BITMAPINFOHEADER header;    // the header given at creation
  std::vector<RGBQUAD> colours;  // the colour table given (8-bit and fewer)
  void* bits;
  int64_t stride;  // bytes per row, rows padded to 4 bytes
  int64_t width;
  int64_t height;  // rows, whichever way they run
};
// What a live bitmap was created with; false for anything else.
bool inspect(HBITMAP bitmap, BitmapView* view);

}  // namespace standin::gdi
