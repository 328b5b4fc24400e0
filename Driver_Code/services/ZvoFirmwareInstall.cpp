// Installing boot code and flash code into the selected recorder, and the
// two firmware exports.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoFirmware.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <afxwin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kIdentityBlock = 28;
constexpr DWORD kFlashCodeHead = 12;
constexpr DWORD kFirstBlockPage31 = 0x1F00;
constexpr DWORD kNoBlock = 0x80000000;  // block addresses from here on name no block

CApi_ZvoBusControl& bus() { return *g_pZvoBusControl; }

}  // namespace

int ReadFlashCodeRecord(const char* flashFile, std::vector<BYTE>& record) {
  std::FILE* file = flashFile ? std::fopen(flashFile, "rb") : nullptr;
  if (!file) return 1;
  record.assign(kFlashCodeHead + kFlashCodeMaxBytes + 1, 0);
  const size_t got = std::fread(record.data() + kFlashCodeHead, 1, kFlashCodeMaxBytes + 1, file);
  // A read that stopped on an error is not the end of the code.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed || got > kFlashCodeMaxBytes) {
    record.clear();
    return readFailed ? 1 : 2;
  }
  record.resize(kFlashCodeHead + got);
  WriteLe32(record.data(), 8192);
  WriteLe32(record.data() + 4, kFlashNoLink);
  WriteLe32(record.data() + 8, static_cast<uint32_t>(got));
  return 0;
}

bool InstallFirmwareImages(const char* bootFile, const char* flashFile, int setSerial, const char* serial16,
                           int setModel, const char* model12, int forceDevice, LONG deviceCode, int stampClock,
                           const char* routine) {
  auto fail = [routine](const char* text) {
    CApi_ZvoHighLevel::m_ReportError(text, routine);
    return false;
  };
  if ((setSerial && !serial16) || (setModel && !model12)) return false;

  BYTE identity[64] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(identity)) return false;
  const int unitType = CApi_ZvoHighLevel::m_ExtractUnitType(identity);
  const bool identityOnly = unitType == 8 || unitType == 9;
  const BYTE code = forceDevice ? static_cast<BYTE>(deviceCode) : identity[55];
  BYTE identityBlock[kIdentityBlock];
  BuildIdentityBlock(identity, setSerial ? serial16 : nullptr, setModel ? model12 : nullptr, identityBlock);
  // The flash record: an identity unit's is 220 zero bytes and the identity
  // block; the others' the head and the flash code, read before anything
  // is written: a code the two blocks cannot hold is refused rather than
  // stored without its end.
  std::vector<BYTE> record;
  if (identityOnly) {
    record.assign(kIdentityRecordBytes, 0);
    std::memcpy(record.data() + kIdentityRecordBytes - kIdentityBlock, identityBlock, kIdentityBlock);
  } else if (const int read = ReadFlashCodeRecord(flashFile, record); read != 0) {
    return fail(read == 1 ? "Error: the flash code file could not be opened."
                          : "Error: the flash code is longer than its two flash blocks hold (31732 bytes).");
  }

  // The flash-code block (P1 as delivered) and its continuation, named by the
  // link on the block's last page.
  BYTE pointers[32] = {};
  if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointers)) return false;
  const DWORD first = FlashBlockOfAddress(ReadLe32(pointers + 4));
  if (first >= kNoBlock) return fail("Error: the flash code block is not a block of the flash.");
  BYTE page[kFlashPageSize] = {};
  LONG returned = 0;
  if (!bus().FlashMemoryAccess(0x00, 1, static_cast<LONG>(first | kFirstBlockPage31), page, &returned) ||
      returned < static_cast<LONG>(kFlashPageSize))
    return fail("Error: the flash code block's last page could not be read.");
  if (CheckPageEcc(page) == 3) return fail("Error: the flash code block's last page is uncorrectable.");
  const DWORD next = FlashBlockOfAddress(ReadLe32(page + kPageNextLink));
  if (next >= kNoBlock) return fail("Error: the flash code block names no continuation block.");

  if (!identityOnly) {
    const int boot = InstallBootCode(1, code, pointers, bootFile, 1, identityBlock);
    if (boot != 0) {
      CApi_ZvoHighLevel::m_ReportErrorf(routine, "Error: the boot code was not installed (code %d).", boot);
      return false;
    }
    if (RepeatSysControlFunction5(15)) return false;
  }

  BYTE stamp[6];
  CurrentDateStamp(stamp);
  if (WriteRecordBlock(first, kRecordFlashCode, kFlashNoLink, next, record.data(), record.size(), stamp) != 0 ||
      (record.size() > kFlashBlockPayload &&
       WriteRecordBlock(next, kRecordFlashCode, first | kFirstBlockPage31, kFlashNoLink,
                        record.data() + kFlashBlockPayload, record.size() - kFlashBlockPayload, stamp) != 0))
    return fail("Error: the flash code record could not be written.");

  // The restart.
  if (identityOnly) {
    if (!bus().ResetControl(0xF0) || RepeatSysControlFunction5(5) || !bus().ResetControl(0x0F) ||
        RepeatSysControlFunction5(5))
      return false;
  } else {
    BYTE boot[32] = {};
    if (!bus().ResetControl(0xF0) || !bus().BootMemoryAccess(0x00, 32, 256, boot, &returned)) return false;
    std::fill(boot + 24, boot + 28, BYTE{0});
    if (!bus().BootMemoryAccess(0x11, 32, 256, boot, &returned) || !bus().ResetControl(0x0F) ||
        RepeatSysControlFunction5(25))
      return false;
  }
  return !stampClock || CApi_ZvoHighLevel::m_SetUnitClock(COleDateTime::GetCurrentTime());
}

namespace {

// A temporary file of the working folder, removed when the update ends
// whatever its outcome (only when this update created it).
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* name) : name_(name) {}
  ~TemporaryFile() {
    if (created_) std::remove(name_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Writes `bytes`; kFirmwareOk, `openCode` or `writeCode`.
  LONG write(const BYTE* data, uint64_t bytes, LONG openCode, LONG writeCode) {
    std::FILE* file = std::fopen(name_, "wb");
    if (!file) return openCode;
    created_ = true;
    const bool ok = std::fwrite(data, 1, static_cast<size_t>(bytes), file) == bytes;
    return std::fclose(file) == 0 && ok ? kFirmwareOk : writeCode;
  }

 private:
  const char* name_;
  bool created_ = false;
};

// The whole file into `bytes`: kFirmwareOk or the code of the failing step.
LONG readFirmwareFile(const char* name, std::vector<BYTE>& bytes) {
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (!file) return kFirmwareCannotOpen;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  // The length in 64 bits, taken by reading: no seek limit applies.
  uint64_t size = 0;
  BYTE chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) size += n;
  if (std::ferror(file)) return kFirmwareReadFailed;
  if (size < 4 * FirmwareSections::kCount) return kFirmwareTooShort;
  if (size > bytes.max_size()) return kFirmwareNoFileBuffer;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return kFirmwareNoFileBuffer;
  }
  std::rewind(file);
  return std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() ? kFirmwareOk : kFirmwareReadFailed;
}

// The leading decimal number of the revision text ("2.15 beta" gives 2.15);
// 0 when the text starts with none.
double revisionNumber(const std::string& text) {
  double value = 0;
  return std::sscanf(text.c_str(), "%lf", &value) == 1 ? value : 0.0;
}

}  // namespace

int CApi_ZvoHighLevel::_UpdateFirmware(int iForceDevice, char* pszFile, LONG* plErrorCode, double* pdRevision,
                                       char** ppszRevisionText, char** ppszReferenceText, char** ppszReservedText) {
  static const char kRoutine[] = "_UpdateFirmware";
  return ZvoServiceExport(kRoutine, [&] {
    auto finish = [&](LONG code) {
      if (plErrorCode) *plErrorCode = code;
      if (code != kFirmwareOk) m_ReportError(FirmwareErrorText(code), kRoutine);
      return code == kFirmwareOk;
    };
    std::vector<BYTE> file;
    LONG code = readFirmwareFile(pszFile, file);
    if (code != kFirmwareOk) return finish(code);
    FirmwareSections s;
    if ((code = ParseFirmwareSections(file.data(), file.size(), &s)) != kFirmwareOk) return finish(code);

    auto text = [&](int section) {
      const char* at = reinterpret_cast<const char*>(s.data[section]);
      return std::string(at, std::find(at, at + s.length[section], '\0'));
    };
    std::string header, revision, reserved;
    try {
      header = text(FirmwareSections::kHeader);
    } catch (const std::bad_alloc&) {
      return finish(kFirmwareNoString1);
    }
    try {
      revision = text(FirmwareSections::kRevision);
    } catch (const std::bad_alloc&) {
      return finish(kFirmwareNoString2);
    }
    try {
      reserved = text(FirmwareSections::kReserved);
    } catch (const std::bad_alloc&) {
      return finish(kFirmwareNoString3);
    }
    if (header != kFirmwareIdText) return finish(kFirmwareWrongId);

    auto out = [](char** p) { return p ? *p : nullptr; };
    CopySectionText(s.data[FirmwareSections::kRevision], s.length[FirmwareSections::kRevision], out(ppszRevisionText));
    CopySectionText(s.data[FirmwareSections::kHeader], s.length[FirmwareSections::kHeader], out(ppszReferenceText));
    CopySectionText(s.data[FirmwareSections::kReserved], s.length[FirmwareSections::kReserved], out(ppszReservedText));
    if (pdRevision) *pdRevision = revisionNumber(revision);

    // The records whose byte 2 admits the recorder's device code (or the
    // forced one); a remainder of the section is ignored.
    std::vector<BYTE> references;
    try {
      references.assign(s.data[FirmwareSections::kReferences],
                        s.data[FirmwareSections::kReferences] + s.length[FirmwareSections::kReferences] / 6 * 6);
    } catch (const std::bad_alloc&) {
      return finish(kFirmwareNoReferences);
    }
    BYTE identity[64] = {};
    if (!m_RetrieveUnitIdInfo(identity)) return finish(kFirmwareNoIdentity);
    const BYTE device = iForceDevice ? static_cast<BYTE>(iForceDevice) : identity[55];
    bool match = false;
    for (size_t r = 0; r < references.size(); r += 6) match = match || references[r + 2] == device;
    if (!match) return finish(kFirmwareNoDeviceMatch);

    TemporaryFile boot(kTempBootCodeFile), flash(kTempFlashCodeFile);
    if ((code = boot.write(s.data[FirmwareSections::kBootCode], s.length[FirmwareSections::kBootCode],
                           kFirmwareBootTempOpen, kFirmwareBootTempWrite)) != kFirmwareOk ||
        (code = flash.write(s.data[FirmwareSections::kFlashCode], s.length[FirmwareSections::kFlashCode],
                            kFirmwareFlashTempOpen, kFirmwareFlashTempWrite)) != kFirmwareOk)
      return finish(code);
    if (!InstallFirmwareImages(kTempBootCodeFile, kTempFlashCodeFile, 0, nullptr, 0, nullptr, iForceDevice ? 1 : 0,
                               device, 0, kRoutine))
      return finish(kFirmwareInstallFailed);
    return finish(kFirmwareOk);
  });
}

int CApi_ZvoTest::_InstallFirmware(char* pszBootFile, char* pszFlashFile, int iSetSerial, char* pszSerial16,
                                   int iSetModel, char* pszModel12, int iForceDevice, LONG lDeviceCode,
                                   int iStampClock) {
  static const char kRoutine[] = "_InstallFirmware";
  return ZvoServiceExport(kRoutine, [&] {
    return InstallFirmwareImages(pszBootFile, pszFlashFile, iSetSerial, pszSerial16, iSetModel, pszModel12,
                                 iForceDevice, lDeviceCode, iStampClock, kRoutine);
  });
}
