// The firmware file's sections, the boot code's fixed places and the
// installation of boot code and flash code.
#include "Driver_Code/services/ZvoFirmware.h"

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kIdentityBlock = 28, kSerialBytes = 16, kModelBytes = 12;
constexpr size_t kBootIdentityAt = 208, kBootDeviceCodeAt = 260, kBootFlagAt = 280, kBootPointersAt = 288;
constexpr size_t kPointerBytes = 24;

CApi_ZvoBusControl& bus() { return *g_pZvoBusControl; }

// Bytes of `text` up to its first zero, at most `limit`.
size_t boundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

}  // namespace

const char* FirmwareErrorText(LONG code) {
  switch (code) {
    case kFirmwareCannotOpen: return "InvalidFileName Error - Could not open the firmware file.";
    case kFirmwareTooShort: return "InvalidFileFormat Error - The firmware file is too short.";
    case kFirmwareNoFileBuffer: return "LowResources Error - Could not allocate space for pbyFileData.";
    case kFirmwareInstallFailed:
      return "InstallNewFirmware Error - error returned by the InstallNewFirmware function.";
    case kFirmwareReadFailed: return "FileRead Error - Could not read the firmware file.";
    case kFirmwareHeaderTooLong: return "InvalidFileFormat Error - The file header section length is too long.";
    case kFirmwareRevisionTooLong:
      return "InvalidFileFormat Error - The firmware revision section length is too long.";
    case kFirmwareReferenceTooLong:
      return "InvalidFileFormat Error - The instrument reference section length is too long.";
    case kFirmwareReservedTooLong: return "InvalidFileFormat Error - The reserved section length is too long.";
    case kFirmwareBootCodeTooLong: return "InvalidFileFormat Error - The boot code section length is too long.";
    case kFirmwareFlashCodeTooLong: return "InvalidFileFormat Error - The flash code section length is too long.";
    case kFirmwareNoString1: return "LowResources Error - could not allocate pchTempString (#1).";
    case kFirmwareNoString2: return "LowResources Error - could not allocate pchTempString (#2).";
    case kFirmwareNoString3: return "LowResources Error - could not allocate pchTempString (#3).";
    case kFirmwareWrongId: return "InvalidFileFormat Error - The firmware file id string is incorrect.";
    case kFirmwareNoReferences: return "LowResources Error - could not allocate pInstrumentReferences array.";
    case kFirmwareNoIdentity: return "SystemControl Function Error - could not acquire the id information.";
    case kFirmwareNoDeviceMatch: return "DeviceMatch Error - the firmware file is not for the current device.";
    case kFirmwareBootTempOpen: return "File Open Error - could not open the temporary boot code file for writing.";
    case kFirmwareBootTempWrite: return "FileWrite Error - could not write the temporary boot code file.";
    case kFirmwareFlashTempOpen:
      return "File Open Error - could not open the temporary flash code file for writing.";
    case kFirmwareFlashTempWrite: return "FileWrite Error - could not write the temporary flash code file.";
    default: return nullptr;
  }
}

LONG ParseFirmwareSections(const BYTE* file, uint64_t size, FirmwareSections* sections) {
  if (size < 4 * FirmwareSections::kCount) return kFirmwareTooShort;
  uint64_t at = 0;
  for (int i = 0; i < FirmwareSections::kCount; ++i) {
    const LONG tooLong = kFirmwareHeaderTooLong + i;
    if (size - at < 4) return tooLong;
    const uint64_t length = ReadLe32(file + at);
    at += 4;
    if (length > size - at) return tooLong;
    sections->data[i] = file + at;
    sections->length[i] = length;
    at += length;
  }
  return kFirmwareOk;
}

void CopySectionText(const BYTE* section, uint64_t length, char* out) {
  if (!out || length == 0) return;
  const size_t n = boundedLength(reinterpret_cast<const char*>(section), static_cast<size_t>(length - 1));
  std::memcpy(out, section, n);
  out[n] = '\0';
}

void BuildIdentityBlock(const BYTE* identityRecord, const char* serial16, const char* model12, BYTE* block28) {
  std::memcpy(block28, identityRecord, kIdentityBlock);
  auto put = [](BYTE* field, size_t width, const char* text) {
    if (!text) return;
    const size_t n = boundedLength(text, width);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, width - n);
  };
  put(block28, kSerialBytes, serial16);
  put(block28 + kSerialBytes, kModelBytes, model12);
}

void FillBootCodePlaces(BYTE* image, BYTE deviceCode, bool flag, const BYTE* pointers24, const BYTE* identity28) {
  if (identity28) std::memcpy(image + kBootIdentityAt, identity28, kIdentityBlock);
  image[kBootDeviceCodeAt] = deviceCode;
  image[kBootFlagAt] = flag ? 1 : 0;
  std::memcpy(image + kBootPointersAt, pointers24, kPointerBytes);
}

int InstallBootCode(int flag, BYTE deviceCode, const BYTE* sysReply24, const char* bootFile, int setIdentity,
                    const BYTE* identity28) {
  if (!bus().ResetControl(0xF0)) return 1;
  auto released = [](int code) {
    // The controller is never left held, whatever failed after the hold.
    const bool ok = bus().ResetControl(0x0F);
    return code != 0 ? code : ok ? 0 : 5;
  };
  std::FILE* file = bootFile ? std::fopen(bootFile, "rb") : nullptr;
  if (!file) return released(2);
  std::vector<BYTE> image(kBootCodeBytes);
  const size_t got = std::fread(image.data(), 1, image.size(), file);
  std::fclose(file);
  if (got < kBootCodeBytes) return released(3);
  FillBootCodePlaces(image.data(), deviceCode, flag != 0, sysReply24, setIdentity ? identity28 : nullptr);
  LONG returned = 0;
  if (!bus().BootMemoryAccess(0x11, static_cast<LONG>(kBootCodeBytes), 0, image.data(), &returned))
    return released(4);
  return released(0);
}
