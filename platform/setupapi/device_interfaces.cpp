// Device-interface enumeration of the native SetupAPI stand-in: a snapshot of
// the paths the installed source lists for one class.
#include "setupapi_standin.h"

#include <cstring>
#include <mutex>

namespace standin::setupapi {
namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
InterfaceSource& source() {
  static InterfaceSource s;
  return s;
}

struct InterfaceSet {
  GUID classGuid;
  std::vector<std::string> paths;
};

}  // namespace

void setInterfaceSource(InterfaceSource s) {
  std::lock_guard<std::mutex> lock(sourceMutex());
  source() = std::move(s);
}

}  // namespace standin::setupapi

using namespace standin::setupapi;

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
  if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  InterfaceSource s;
  {
    std::lock_guard<std::mutex> lock(sourceMutex());
    s = source();
  }
  auto* set = new InterfaceSet{*classGuid, {}};
  if (s) set->paths = s(*classGuid);
  return set;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID* interfaceClassGuid, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA interfaceData) {
  auto* set = static_cast<InterfaceSet*>(handle);
  if (!set || handle == INVALID_HANDLE_VALUE || !interfaceClassGuid || !interfaceData ||
      interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (std::memcmp(interfaceClassGuid, &set->classGuid, sizeof(GUID)) != 0 || index >= set->paths.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  interfaceData->InterfaceClassGuid = set->classGuid;
  interfaceData->Flags = 1;  // SPINT_ACTIVE
  interfaceData->Reserved = index;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                      PDWORD requiredSize, PSP_DEVINFO_DATA) {
  auto* set = static_cast<InterfaceSet*>(handle);
  if (!set || handle == INVALID_HANDLE_VALUE || !interfaceData || interfaceData->Reserved >= set->paths.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string& path = set->paths[interfaceData->Reserved];
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (requiredSize) *requiredSize = needed;
  if (!detail) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (detailSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<InterfaceSet*>(handle);
  return TRUE;
}
