// Formatting a recorder's flash from scratch: boot code, the block-status
// table with the bad blocks the recorder's flash carries marks for, the flash
// code, the default calibration, setup-pointer, allocation and setup records
// with their chains, the record area's spare blocks, and the clock.
//
// The layout follows the pointer table the recorder answers; the flash map
// (tests/support/recorder/FlashMap.md, "How the driver formats the flash")
// describes every record written.
#pragma once

#include <windows.h>

#include <cstdint>

// The codes of the format routines, one per failure message (0 success).
enum ZvoFormatError : int {
  kFormatOk = 0,
  kFormatNoIdentity = 1,         // the identity record could not be read
  kFormatNoFlashCodeFile = 2,    // the flash code file could not be opened or read
  kFormatFlashCodeTooLong = 3,   // longer than its two blocks hold
  kFormatNoPointers = 4,         // the pointer table could not be read
  kFormatBadPointers = 5,        // the pointers do not lay out the record blocks
  kFormatBootCode = 6,           // the boot code was not installed
  kFormatFunction5 = 7,          // a system-control function 5 failed
  kFormatFlashStateUnread = 8,   // a block's spare areas could not be read
  kFormatNoStatus = 9,           // the status could not be read
  kFormatBadRecordBlock = 10,    // a block of the record area is marked bad
  kFormatStatusTableWrite = 11,  // the record writes, in the order they are made
  kFormatFlashCodeWrite = 12,
  kFormatCalibrationWrite = 13,
  kFormatHeadWrite = 14,
  kFormatAllocation = 15,
  kFormatSetupWrite = 16,
  kFormatSpareBlockWrite = 17,
  kFormatReset = 18,             // the reset hold or release failed
  kFormatClock = 19,             // the clock could not be set
  kFormatNoMemory = 20,
};

// The failure message of a code; null for 0 and unknown codes.
const char* FormatErrorText(int code);

// The bad-block mark: a block the flash's maker found bad reads 0x00 in all
// 16 spare bytes of its page 0. A page the driver writes never does: its two
// counts carry check codes, and no count encodes as four zero bytes.
bool SpareAreaMarksBadBlock(const BYTE* pageSpare16);

// The default setup record (3968 bytes, zeroed first) of an ordinary unit of
// `unitType`: 15872 record bytes, the 3968-byte header, signal-triggered
// recording (mode 1) at 1000 samples per second with 200 samples before and
// 800 after the trigger, up to 100 signal events, timer recording off,
// channels 0-2 enabled on range 10 without filter, one word a sample point.
void FillDefaultSetupRecord(BYTE* record, int unitType);
// The identity units' default setup record: 15872 record bytes, the header
// size, zero filter values and the unit type's event maxima.
void FillDefaultUnitIdSetup(BYTE* record, int unitType);

// The whole format of the selected recorder. A non-zero `forceDevice`
// formats for `deviceCode`'s low byte (boot byte 260, and so the flash's
// size) in place of the recorder's own code; `bootFile` is the boot code
// (8192 bytes) and `flashFile` the flash code, both read as given. Unit
// types 8 and 9 (identity units) take FormatUnitIdFlash, which reads
// neither file; the others FormatUnitFlash. Failures are reported under
// "_FormatFlash". Answers 0 or the code of the first failure.
int FormatFlash(LONG forceDevice, LONG deviceCode, const char* bootFile, const char* flashFile);
// `identity` is the identity record as read (58 bytes).
int FormatUnitFlash(LONG forceDevice, LONG deviceCode, const char* bootFile, const char* flashFile,
                    const BYTE* identity);
int FormatUnitIdFlash(const BYTE* identity);
