// Instrument firmware: the firmware file (six length-prefixed sections), the
// boot code's fixed places, and the installation of a boot-code file and a
// flash-code file into the selected recorder.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The codes `_UpdateFirmware` puts into its `*errorCode`, one per failure
// message (0 success). 2 and 4 are fixed by the host's side; the others are
// this library's.
enum ZvoFirmwareError : LONG {
  kFirmwareOk = 0,
  kFirmwareCannotOpen = 1,          // "InvalidFileName Error - Could not open the firmware file."
  kFirmwareTooShort = 2,            // "... The firmware file is too short."
  kFirmwareNoFileBuffer = 3,        // "LowResources Error - Could not allocate space for pbyFileData."
  kFirmwareInstallFailed = 4,       // "InstallNewFirmware Error - ..."
  kFirmwareReadFailed = 5,          // "FileRead Error - Could not read the firmware file."
  kFirmwareHeaderTooLong = 6,       // the six "... section length is too long." messages, in file order
  kFirmwareRevisionTooLong = 7,
  kFirmwareReferenceTooLong = 8,
  kFirmwareReservedTooLong = 9,
  kFirmwareBootCodeTooLong = 10,
  kFirmwareFlashCodeTooLong = 11,
  kFirmwareNoString1 = 12,          // "LowResources Error - could not allocate pchTempString (#1)."
  kFirmwareNoString2 = 13,          // "... (#2)."
  kFirmwareNoString3 = 14,          // "... (#3)."
  kFirmwareWrongId = 15,            // "... The firmware file id string is incorrect."
  kFirmwareNoReferences = 16,       // "LowResources Error - could not allocate pInstrumentReferences array."
  kFirmwareNoIdentity = 17,         // "SystemControl Function Error - could not acquire the id information."
  kFirmwareNoDeviceMatch = 18,      // "DeviceMatch Error - the firmware file is not for the current device."
  kFirmwareBootTempOpen = 19,       // "File Open Error - could not open the temporary boot code file for writing."
  kFirmwareBootTempWrite = 20,      // "FileWrite Error - could not write the temporary boot code file."
  kFirmwareFlashTempOpen = 21,      // the same two for the flash code file
  kFirmwareFlashTempWrite = 22,
};

// The failure message of a code; null for 0 and unknown codes.
const char* FirmwareErrorText(LONG code);

inline constexpr char kFirmwareIdText[] = "KELVORAN Instrument Firmware File";
inline constexpr char kTempBootCodeFile[] = "TempBootCodeFile.hex";
inline constexpr char kTempFlashCodeFile[] = "TempFlashCodeFile.hex";

// The six sections of a firmware file, as views into its bytes.
struct FirmwareSections {
  enum { kHeader, kRevision, kReferences, kReserved, kBootCode, kFlashCode, kCount };
  const BYTE* data[kCount] = {};
  uint64_t length[kCount] = {};
};

// Walks the sections of a whole file of `size` bytes: each length word and
// each section must fit in what is left of the file (counted in 64 bits)
// before anything is taken. Answers 0, kFirmwareTooShort or the section's
// "too long" code; the id text is not checked here.
LONG ParseFirmwareSections(const BYTE* file, uint64_t size, FirmwareSections* sections);

// The text of a section for a caller's buffer sized from the file: at most
// `length` bytes in all, the text up to its first zero byte, cut where
// needed to leave room for the terminating zero. A length of 0 leaves the
// buffer untouched; a null buffer is skipped.
void CopySectionText(const BYTE* section, uint64_t length, char* out);

// The 28-byte identity block (16 serial, 12 model) from the recorder's
// identity record, with the caller's texts over it: each read up to its own
// end, at most 16 and 12 characters, the rest of its field zero.
void BuildIdentityBlock(const BYTE* identityRecord, const char* serial16, const char* model12, BYTE* block28);

// The boot image's fixed places, filled in place in its 8192 bytes.
void FillBootCodePlaces(BYTE* image, BYTE deviceCode, bool flag, const BYTE* pointers24, const BYTE* identity28);

inline constexpr size_t kBootCodeBytes = 8192;
// The longest flash code the two flash-code blocks hold behind the record's
// 12-byte head.
inline constexpr size_t kFlashCodeMaxBytes = 2 * 15872 - 12;

// The flash-code record of a flash-code file: the 12-byte head (8192,
// 0xFFFFFFFF, the code's length) and the code. 0, 1 the file could not be
// opened or read, 2 the code is longer than kFlashCodeMaxBytes (nothing is
// kept).
int ReadFlashCodeRecord(const char* flashFile, std::vector<BYTE>& record);

// The identity units' record in the flash-code block: 220 zero bytes, then
// the 28-byte identity block.
inline constexpr size_t kIdentityRecordBytes = 248;

// Holds the controller in reset, writes the boot file's first 8192 bytes
// (fixed places filled) into boot memory at 0 and releases the reset.
// `sysReply24` is the pointer table as delivered (function 7); `identity28`
// is used when `setIdentity`. Codes: 0 success, 1 the reset hold failed,
// 2 the boot file could not be opened, 3 it gave fewer than 8192 bytes, 4 the
// boot-memory write failed, 5 the release failed. After a failure past the
// hold the reset is still released.
int InstallBootCode(int flag, BYTE deviceCode, const BYTE* sysReply24, const char* bootFile, int setIdentity,
                    const BYTE* identity28);

// The whole installation into the selected recorder: boot code (except on
// identity units, types 8 and 9), the flash-code record in the pointer
// table's flash-code block and its continuation, the restart, and the clock
// when `stampClock`. A non-zero `forceDevice` installs for `deviceCode` in
// place of the recorder's own code. Failures are reported under `routine`.
// Nothing is rolled back after a failing step.
bool InstallFirmwareImages(const char* bootFile, const char* flashFile, int setSerial, const char* serial16,
                           int setModel, const char* model12, int forceDevice, LONG deviceCode, int stampClock,
                           const char* routine);
