#include "Driver_Code/services/ZvoDriverInfo.h"

#include "Driver_Code/services/ZarvoResource.h"

#include <afxwin.h>

#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <winver.h>
#endif

namespace {

static_assert(ZVO_VERSION_1 < 100 && ZVO_VERSION_2 < 100 && ZVO_VERSION_3 < 100 && ZVO_VERSION_4 < 100,
              "each version part has at most two digits");

// The path of the file this code was loaded from: the library, or the program
// that holds it.
bool LibraryPath(char (&path)[MAX_PATH]) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&LibraryPath), &module)) {
    return false;
  }
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return n > 0 && n < MAX_PATH;
}

void FormatVersion(unsigned a, unsigned b, unsigned c, unsigned d, char* version) {
  std::snprintf(version, kZvoVersionTextSize, "%02u,%02u,%02u,%02u", a, b, c, d);
}

}  // namespace

bool ZvoReadVersionText(char* version) {
  if (!version) return false;
#if defined(_WIN32)
  char path[MAX_PATH];
  if (!LibraryPath(path)) return false;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return false;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  FormatVersion(HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                LOWORD(info->dwFileVersionLS), version);
#else
  FormatVersion(ZVO_VERSION_1, ZVO_VERSION_2, ZVO_VERSION_3, ZVO_VERSION_4, version);
#endif
  return true;
}

bool ZvoReadLibraryFileDate(double* date) {
  if (!date) return false;
  char path[MAX_PATH];
  if (!LibraryPath(path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &attributes)) return false;
  FILETIME local;
  SYSTEMTIME time;
  if (!FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &time)) {
    return false;
  }
  const COleDateTime when(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
  if (when.GetStatus() != COleDateTime::valid) return false;
  *date = when;
  return true;
}
