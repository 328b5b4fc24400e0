// Formatting the selected recorder's flash, and its export.
#include "Driver_Code/services/ZvoFlashFormat.h"

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"
#include "Driver_Code/services/CollectionSetup.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoFirmware.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <afxwin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr char kRoutine[] = "_FormatFlash";
constexpr size_t kIdentityBlockBytes = 28;
constexpr size_t kCalibrationRecordBytes = 992;
constexpr DWORD kSpareBytesPerBlock = 16 * kFlashPagesPerBlock;
constexpr DWORD kLastPage = 0x1F00;
// Identity units are formatted as 256-block recorders.
constexpr LONG kIdentityUnitBlocks = 256;
constexpr char kUnitIdText1[] = "UNIT          ID";
constexpr char kUnitIdText2[] = "HARDWARE REV";
static_assert(sizeof kUnitIdText1 - 1 == 16 && sizeof kUnitIdText2 - 1 == 12);

// Function 5 after the first boot install, and after the restart.
constexpr int kFunction5AfterBoot = 15, kFunction5AfterRestart = 25, kFunction5IdentityUnit = 5;

CApi_ZvoBusControl& bus() { return *g_pZvoBusControl; }

// Reports the code's message (with `detail` where it names one) and answers
// the code.
int fail(int code, int detail = 0) {
  CApi_ZvoHighLevel::m_ReportErrorf(kRoutine, FormatErrorText(code), detail);
  return code;
}

// The record area: the block addresses of P0-P4, the flash code's
// continuation block, and every block from P0's to P4's in between.
struct RecordArea {
  DWORD statusTable, flashCode, continuation, calibration, head, setup;
  DWORD pointers[6];
};

// The pointers as delivered, each taken to its block. They must lay the
// records out in the map's order within the flash: P0's block, then P1's and
// its continuation (the next block) before P2's, P2's, P3's with at least
// one block for the allocation record before P4's, and P4's inside the
// flash.
bool layOutRecordArea(const BYTE* pointerBytes, LONG blocks, RecordArea* area) {
  for (int k = 0; k < 6; ++k) area->pointers[k] = FlashBlockOfAddress(ReadLe32(pointerBytes + 4 * k));
  const uint64_t p0 = area->pointers[0] >> 13, p1 = area->pointers[1] >> 13, p2 = area->pointers[2] >> 13,
                 p3 = area->pointers[3] >> 13, p4 = area->pointers[4] >> 13;
  if (!(p0 < p1 && p1 + 1 < p2 && p2 < p3 && p3 + 1 < p4 && p4 < static_cast<uint64_t>(blocks))) return false;
  area->statusTable = area->pointers[0];
  area->flashCode = area->pointers[1];
  area->continuation = area->pointers[1] + 0x2000;
  area->calibration = area->pointers[2];
  area->head = area->pointers[3];
  area->setup = area->pointers[4];
  return true;
}

// Reads the spare areas of every block: `table` gets 0 for a good block and
// 0xFF for a block carrying the bad-block mark; `good` counts the good ones.
int learnBadBlocks(LONG blocks, BYTE* table, DWORD* good) {
  std::array<BYTE, kSpareBytesPerBlock> spare;
  *good = 0;
  for (LONG b = 0; b < blocks; ++b) {
    LONG returned = 0;
    if (!bus().FlashMemoryAccess(0x11, 0, b << 13, spare.data(), &returned) ||
        returned != static_cast<LONG>(kSpareBytesPerBlock))
      return fail(kFormatFlashStateUnread, static_cast<int>(b));
    table[b] = SpareAreaMarksBadBlock(spare.data()) ? kBlockBad : 0;
    *good += table[b] == 0 ? 1 : 0;
  }
  return kFormatOk;
}

// What both formats write.
struct FormatContent {
  LONG blocks = 0;
  RecordArea area{};
  const BYTE* readTable = nullptr;  // 0 good, 0xFF bad
  DWORD goodBlocks = 0;
  std::vector<BYTE> flashRecord;  // P1's chain
  BYTE setup[kSetupRecordBytes] = {};
};

// Reads the flash state and the status, then writes every record: the
// block-status table, P1's two blocks, the default calibration record, P3's
// head block, the allocation record, the setup record heading an empty user
// attachment, and type-7 pages in the record area's other blocks.
int writeFormattedFlash(FormatContent& c) {
  std::unique_ptr<BYTE[]> readTable(new (std::nothrow) BYTE[kMaxFlashBlocks]());
  std::unique_ptr<BYTE[]> table(new (std::nothrow) BYTE[kMaxFlashBlocks]());
  if (!readTable || !table) return fail(kFormatNoMemory);
  if (const int code = learnBadBlocks(c.blocks, readTable.get(), &c.goodBlocks)) return code;
  BYTE status[2] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveStatus(status)) return fail(kFormatNoStatus);
  const RecordArea& a = c.area;
  for (DWORD b = a.statusTable >> 13; b <= a.setup >> 13; ++b)
    if (readTable[b] != 0) return fail(kFormatBadRecordBlock, static_cast<int>(b));

  BYTE stamp[6];
  CurrentDateStamp(stamp);
  auto block = [&](DWORD address, BYTE type, DWORD prev, DWORD next, const BYTE* payload, size_t bytes) {
    return WriteRecordBlock(address, type, prev, next, payload, bytes, stamp) == 0;
  };

  std::vector<BYTE> statusTable(4 + static_cast<size_t>(c.blocks), 0);
  WriteLe32(statusTable.data(), c.goodBlocks);
  std::copy(readTable.get(), readTable.get() + c.blocks, statusTable.begin() + 4);
  if (!block(a.statusTable, kRecordBlockStatus, kFlashNoLink, kFlashNoLink, statusTable.data(), statusTable.size()))
    return fail(kFormatStatusTableWrite);

  // P1's block and its continuation are one chain whatever the record's
  // length, as the firmware installation finds them.
  const std::vector<BYTE>& code = c.flashRecord;
  const size_t first = std::min<size_t>(code.size(), kFlashBlockPayload);
  if (!block(a.flashCode, kRecordFlashCode, kFlashNoLink, a.continuation, code.data(), first) ||
      !block(a.continuation, kRecordFlashCode, a.flashCode | kLastPage, kFlashNoLink, code.data() + first,
             code.size() - first))
    return fail(kFormatFlashCodeWrite);

  // Page 0 without a calibration date; pages 1-2 an empty calibration record
  // of 992 bytes.
  std::vector<BYTE> calibration(kFlashPayloadSize + kCalibrationRecordBytes, 0);
  WriteLe32(calibration.data() + kFlashPayloadSize, kCalibrationRecordBytes);
  if (!block(a.calibration, kRecordCalibration, kFlashNoLink, kFlashNoLink, calibration.data(), calibration.size()))
    return fail(kFormatCalibrationWrite);

  BuildWorkingTable(readTable.get(), c.blocks, a.pointers, table.get());
  const DWORD allocationFirst = a.head + 0x2000;
  if (!block(a.head, kRecordSetupPointers, kFlashNoLink, allocationFirst, nullptr, 0)) return fail(kFormatHeadWrite);
  const LONG maxSignal = static_cast<LONG>(ReadLe32(c.setup + CollectionSetupOffsets::kMaxSignal));
  const LONG maxTimer = static_cast<LONG>(ReadLe32(c.setup + CollectionSetupOffsets::kMaxTimer));
  if (const int code3 = AllocateFlashBlocks(c.blocks, table.get(), a.head, maxSignal, maxTimer))
    return fail(kFormatAllocation, code3);
  if (const int code4 = WriteRecordAcrossBlocks(c.blocks, table.get(), 0, nullptr, a.setup, c.setup))
    return fail(kFormatSetupWrite, code4);

  // The record area's blocks that no record took: the flash-code blocks after
  // the continuation, the calibration blocks after P2's and the setup-pointer
  // blocks after the allocation record.
  const DWORD allocationEnd =
      allocationFirst +
      static_cast<DWORD>(AllocationRecordBytes(c.blocks, maxSignal, maxTimer) / kFlashBlockPayload) * 0x2000;
  for (DWORD address = a.statusTable + 0x2000; address < a.setup; address += 0x2000) {
    const bool used = address == a.flashCode || address == a.continuation || address == a.calibration ||
                      (address >= a.head && address < allocationEnd);
    if (!used && !block(address, kRecordFormatted, kFlashNoLink, kFlashNoLink, nullptr, 0))
      return fail(kFormatSpareBlockWrite, static_cast<int>(address >> 13));
  }
  return kFormatOk;
}

bool setClockToNow() { return CApi_ZvoHighLevel::m_SetUnitClock(COleDateTime::GetCurrentTime()); }

}  // namespace

const char* FormatErrorText(int code) {
  switch (code) {
    case kFormatNoIdentity: return "Error: the unit id record could not be read.";
    case kFormatNoFlashCodeFile: return "Error: the flash code file could not be opened or read.";
    case kFormatFlashCodeTooLong: return "Error: the flash code is longer than its two flash blocks hold (31732 bytes).";
    case kFormatNoPointers: return "Error: the flash pointer table could not be read.";
    case kFormatBadPointers: return "Error: the flash pointer table does not lay out the record blocks within the flash.";
    case kFormatBootCode: return "Error: the boot code was not installed (code %d).";
    case kFormatFunction5: return "Error: SystemControl function 5 failed.";
    case kFormatFlashStateUnread: return "Error: the spare areas of block %d could not be read.";
    case kFormatNoStatus: return "Error: the status could not be read.";
    case kFormatBadRecordBlock: return "Error: block %d of the record area is marked bad.";
    case kFormatStatusTableWrite: return "Error: the block-status table could not be written.";
    case kFormatFlashCodeWrite: return "Error: the flash code record could not be written.";
    case kFormatCalibrationWrite: return "Error: the calibration record could not be written.";
    case kFormatHeadWrite: return "Error: the setup-pointer head block could not be written.";
    case kFormatAllocation: return "Error: the event memory could not be allocated (code %d).";
    case kFormatSetupWrite: return "Error: the setup record could not be written (code %d).";
    case kFormatSpareBlockWrite: return "Error: block %d of the record area could not be prepared.";
    case kFormatReset: return "Error: the reset control failed.";
    case kFormatClock: return "Error: the recorder's clock could not be set.";
    case kFormatNoMemory: return "Resource Error - could not allocate space for the block tables.";
    default: return nullptr;
  }
}

bool SpareAreaMarksBadBlock(const BYTE* spare) {
  return std::all_of(spare, spare + 16, [](BYTE b) { return b == 0; });
}

void FillDefaultSetupRecord(BYTE* record, int unitType) {
  std::memset(record, 0, kSetupRecordBytes);
  LONG v[kSetupValueCount] = {};
  v[3] = 1, v[4] = 1000, v[5] = 100, v[6] = 200, v[7] = 800;                  // signal events
  v[10] = 0, v[11] = 50, v[12] = 0, v[13] = 2147483647, v[14] = 1;            // timer off, as the setup puts it
  for (int c = 0; c < 9; ++c) {
    LONG* ch = v + 48 + 16 * c;
    ch[0] = c < 3 ? 1 : 0;
    ch[1] = c < 3 ? 10 : 50;
    if (c < 3) ch[4] = 1, ch[9] = 1;  // one word a sample point of either kind
  }
  WriteLe32(record + CollectionSetupOffsets::kAllotted, kFlashBlockPayload);
  WriteLe32(record + CollectionSetupOffsets::kHeaderSize, kSetupRecordBytes);
  bool channelsOk = true;
  BuildSetupRecordFields(v, unitType, 0.0, false, 0.0, record, &channelsOk);
  WriteLe32(record + CollectionSetupOffsets::kMaxSignal, static_cast<DWORD>(v[5]));
  WriteLe32(record + CollectionSetupOffsets::kMaxTimer, static_cast<DWORD>(v[12]));
}

void FillDefaultUnitIdSetup(BYTE* record, int unitType) {
  std::memset(record, 0, kSetupRecordBytes);
  WriteLe32(record + CollectionSetupOffsets::kAllotted, kFlashBlockPayload);
  WriteLe32(record + CollectionSetupOffsets::kHeaderSize, kSetupRecordBytes);
  LONG signal = 0, timer = 0;
  IdentityUnitEventMaxima(unitType, &signal, &timer);
  WriteLe32(record + CollectionSetupOffsets::kMaxSignal, static_cast<DWORD>(signal));
  WriteLe32(record + CollectionSetupOffsets::kMaxTimer, static_cast<DWORD>(timer));
}

int FormatUnitFlash(LONG forceDevice, LONG deviceCode, const char* bootFile, const char* flashFile,
                    const BYTE* identity) {
  FormatContent c;
  // The flash code is read before anything is written: a file that is
  // missing or too long leaves the recorder as it was.
  if (const int read = ReadFlashCodeRecord(flashFile, c.flashRecord))
    return fail(read == 1 ? kFormatNoFlashCodeFile : kFormatFlashCodeTooLong);
  BYTE pointerBytes[32] = {};
  if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointerBytes)) return fail(kFormatNoPointers);
  const BYTE code = forceDevice ? static_cast<BYTE>(deviceCode) : identity[55];
  c.blocks = BlockCountOfDeviceCode(code);
  if (!layOutRecordArea(pointerBytes, c.blocks, &c.area)) return fail(kFormatBadPointers);
  BYTE identityBlock[kIdentityBlockBytes];
  BuildIdentityBlock(identity, nullptr, nullptr, identityBlock);

  // The boot code with its "being installed" flag set, then again with it
  // clear once the flash holds its records.
  if (const int boot = InstallBootCode(1, code, pointerBytes, bootFile, 1, identityBlock))
    return fail(kFormatBootCode, boot);
  if (RepeatSysControlFunction5(kFunction5AfterBoot)) return fail(kFormatFunction5);
  FillDefaultSetupRecord(c.setup, CApi_ZvoHighLevel::m_ExtractUnitType(identity));
  if (const int written = writeFormattedFlash(c)) return written;
  if (const int boot = InstallBootCode(0, code, pointerBytes, bootFile, 1, identityBlock))
    return fail(kFormatBootCode, boot);
  if (RepeatSysControlFunction5(kFunction5AfterRestart)) return fail(kFormatFunction5);
  return setClockToNow() ? kFormatOk : fail(kFormatClock);
}

int FormatUnitIdFlash(const BYTE* identity) {
  FormatContent c;
  c.blocks = kIdentityUnitBlocks;
  BYTE pointerBytes[32] = {};
  if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointerBytes)) return fail(kFormatNoPointers);
  if (!layOutRecordArea(pointerBytes, c.blocks, &c.area)) return fail(kFormatBadPointers);
  // The identity record in P1's block: 220 zero bytes and the two texts.
  c.flashRecord.assign(kIdentityRecordBytes, 0);
  BYTE* texts = c.flashRecord.data() + kIdentityRecordBytes - kIdentityBlockBytes;
  std::memcpy(texts, kUnitIdText1, 16);
  std::memcpy(texts + 16, kUnitIdText2, 12);
  FillDefaultUnitIdSetup(c.setup, CApi_ZvoHighLevel::m_ExtractUnitType(identity));

  // The controller is held in reset while the flash is written, and always
  // released again.
  if (!bus().ResetControl(0xF0)) return fail(kFormatReset);
  int result = writeFormattedFlash(c);
  if (result == kFormatOk && RepeatSysControlFunction5(kFunction5IdentityUnit)) result = fail(kFormatFunction5);
  const bool released = bus().ResetControl(0x0F);
  if (result != kFormatOk) return result;
  if (!released) return fail(kFormatReset);
  if (RepeatSysControlFunction5(kFunction5IdentityUnit)) return fail(kFormatFunction5);
  return setClockToNow() ? kFormatOk : fail(kFormatClock);
}

int FormatFlash(LONG forceDevice, LONG deviceCode, const char* bootFile, const char* flashFile) {
  BYTE identity[64] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(identity)) return fail(kFormatNoIdentity);
  const int unitType = CApi_ZvoHighLevel::m_ExtractUnitType(identity);
  if (unitType == 8 || unitType == 9) return FormatUnitIdFlash(identity);
  return FormatUnitFlash(forceDevice, deviceCode, bootFile, flashFile, identity);
}

int CApi_ZvoTest::_FormatFlashMemory(LONG lForceDevice, LONG lDeviceCode, char* pszBootFile, char* pszFlashFile) {
  return ZvoServiceExport(kRoutine, [&] { return FormatFlash(lForceDevice, lDeviceCode, pszBootFile, pszFlashFile) == 0; });
}
