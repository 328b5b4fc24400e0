// DIB sections of the native GDI stand-in: the bits are allocated with rows
// padded to 4 bytes, and tests can see what each bitmap was created with.
#include "gdi_standin.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace standin::gdi {
namespace {

// Creates device-independent bitmaps in ordinary heap memory and keeps each one in a map until it
// is deleted. A handle is the address of its record, but lookups compare it with the map's keys
// before following it, so a stale or foreign handle is simply not found. CreateDIBSection adds
// records, DeleteObject removes them, and GetObjectA reads them through inspect. One mutex guards
// the map and the two test settings, which CreateDIBSection consults before it allocates.
struct Bitmap {
  BitmapView view;
};

// Built on first call, so it is usable even from another source file's static initialisers.
std::mutex& mutex() {
  static std::mutex m;
  return m;
}
std::map<HBITMAP, Bitmap*>& bitmaps() {
  static std::map<HBITMAP, Bitmap*> b;
  return b;
}
DWORD g_failNext = 0;
int64_t g_sectionLimit = 0;

}  // namespace

int liveBitmaps() {
  std::lock_guard<std::mutex> lock(mutex());
  return static_cast<int>(bitmaps().size());
}

void failNextCreate(DWORD lastError) {
  std::lock_guard<std::mutex> lock(mutex());
  // Zero means that no failure is armed, so a zero argument is replaced to keep the request from
  // being lost.
  g_failNext = lastError ? lastError : ERROR_NOT_ENOUGH_MEMORY;
}

void limitSectionBytes(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex());
  g_sectionLimit = bytes;
}

bool inspect(HBITMAP bitmap, BitmapView* view) {
  std::lock_guard<std::mutex> lock(mutex());
  auto it = bitmaps().find(bitmap);
  if (it == bitmaps().end()) return false;
  // Copies the pointer to the pixels, not the pixels: view->bits dangles once the bitmap is
  // deleted. A null view just asks whether the handle is live.
  if (view) *view = it->second->view;
  return true;
}

}  // namespace standin::gdi

using namespace standin::gdi;

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits) *bits = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex());
    // One-shot, and tested before the arguments, so even an invalid call uses up the armed
    // failure.
    if (g_failNext) {
      SetLastError(g_failNext);
      g_failNext = 0;
      return nullptr;
    }
  }
  if (!info || section != nullptr || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
      h.biCompression != BI_RGB || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int64_t width = h.biWidth;
  // A negative height means top-down rows. Widening before the negation matters, as the lowest
  // LONG has no positive counterpart in 32 bits.
  int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  // Rounds the row up to whole 32-bit units: 3 pixels at 24 bpp are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes for 9 bytes of pixels.
  int64_t stride = ((width * bpp + 31) / 32) * 4;
  int64_t size = stride * height;
  int64_t limit;
  {
    std::lock_guard<std::mutex> lock(mutex());
    limit = g_sectionLimit;
  }
  if (size > (int64_t{1} << 31) || (limit > 0 && size > limit)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* memory = std::calloc(static_cast<size_t>(size), 1);
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* bitmap = new Bitmap;
  bitmap->view.header = h;
  if (bpp <= 8) {
    // A zero biClrUsed stands for the full table, 16 entries at 4 bpp; the caller's array must
    // hold as many entries as are read here.
    size_t entries = h.biClrUsed ? h.biClrUsed : (size_t{1} << bpp);
    bitmap->view.colours.assign(info->bmiColors, info->bmiColors + entries);
  }
  bitmap->view.bits = memory;
  bitmap->view.stride = stride;
  bitmap->view.width = width;
  bitmap->view.height = height;
  auto handle = reinterpret_cast<HBITMAP>(bitmap);
  {
    std::lock_guard<std::mutex> lock(mutex());
    bitmaps()[handle] = bitmap;
  }
  if (bits) *bits = memory;
  return handle;
}

BOOL DeleteObject(HGDIOBJ object) {
  Bitmap* bitmap = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex());
    auto it = bitmaps().find(static_cast<HBITMAP>(object));
    if (it == bitmaps().end()) return FALSE;
    bitmap = it->second;
    // Erasing under the lock lets only one of two racing deletes find the record, so the memory is
    // freed once.
    bitmaps().erase(it);
  }
  std::free(bitmap->view.bits);
  delete bitmap;
  return TRUE;
}

int GetObjectA(HANDLE object, int size, LPVOID out) {
  BitmapView v;
  if (!inspect(static_cast<HBITMAP>(object), &v)) return 0;
  DIBSECTION ds{};
  ds.dsBm.bmType = 0;
  ds.dsBm.bmWidth = static_cast<LONG>(v.width);
  ds.dsBm.bmHeight = static_cast<LONG>(v.height);
  ds.dsBm.bmWidthBytes = static_cast<LONG>(v.stride);
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = v.header.biBitCount;
  ds.dsBm.bmBits = v.bits;
  ds.dsBmih = v.header;
  // Largest structure first: a buffer with room for DIBSECTION also has room for BITMAP and would
  // otherwise get only the short answer.
  if (size >= static_cast<int>(sizeof(DIBSECTION))) {
    std::memcpy(out, &ds, sizeof(DIBSECTION));
    return sizeof(DIBSECTION);
  }
  if (size >= static_cast<int>(sizeof(BITMAP))) {
    std::memcpy(out, &ds.dsBm, sizeof(BITMAP));
    return sizeof(BITMAP);
  }
  return 0;
}
