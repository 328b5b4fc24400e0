// The recorder's flash page: 528 bytes, 32 to a block. A 16-byte header
// (links, record type, date stamp), 496 payload bytes, and a spare area with
// the 24-bit page code over the 512 data bytes and two protected 20-bit
// counts. Everything here works on caller memory; nothing allocates or
// reports.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFlashPageSize = 528;
inline constexpr uint32_t kFlashPagesPerBlock = 32;
inline constexpr uint32_t kFlashBlockSize = kFlashPageSize * kFlashPagesPerBlock;  // 0x4200
inline constexpr uint32_t kFlashPayloadOffset = 16;
inline constexpr uint32_t kFlashPayloadSize = 496;
inline constexpr uint32_t kFlashBlockPayload = kFlashPayloadSize * kFlashPagesPerBlock;  // 15872
inline constexpr uint32_t kFlashNoLink = 0xFFFFFFFF;
inline constexpr uint32_t kFlashBlockMask = 0xFFFFE000;

// Byte offsets inside a page.
inline constexpr uint32_t kPagePrevLink = 0;
inline constexpr uint32_t kPageNextLink = 4;
inline constexpr uint32_t kPageRecordType = 8;
inline constexpr uint32_t kPageDateStamp = 10;  // second, minute, hour, day, month, year - 2000 (BCD)
inline constexpr uint32_t kPageEcc = 512;
inline constexpr uint32_t kPageWriteCount = 516;
inline constexpr uint32_t kPageAuxCount = 520;

// Record types of the pages.
enum FlashRecordType : uint8_t {
  kRecordBlockStatus = 0,
  kRecordFlashCode = 1,
  kRecordCalibration = 2,
  kRecordSetupPointers = 3,
  kRecordUserAttachment = 4,
  kRecordTimerEvent = 5,
  kRecordSignalEvent = 6,
  kRecordFormatted = 7,
};

// Flash addresses: block number << 13 | page index << 8.
constexpr uint32_t FlashPageAddress(uint32_t block, uint32_t page) { return block << 13 | page << 8; }
constexpr uint32_t FlashBlockOfAddress(uint32_t address) { return address & kFlashBlockMask; }
constexpr uint32_t FlashPageIndex(uint32_t address) { return (address >> 8) & 0x1F; }

uint32_t ReadLe32(const uint8_t* bytes);
void WriteLe32(uint8_t* bytes, uint32_t value);

// The 24-bit page code of bytes 0-511 (bits 24-31 zero).
uint32_t ComputePageEcc(const uint8_t* page);
// Computes the code and stores it little-endian in bytes 512-515 (515 = 0).
uint32_t StorePageEcc(uint8_t* page);
// Verifies bytes 0-511 against the stored code and repairs in place:
// 0 clean, 1 the stored code was damaged (rewritten), 2 one data bit was
// wrong (inverted back), 3 uncorrectable (nothing changed).
int CheckPageEcc(uint8_t* page);

// The low 20 bits of `value` with their 10-bit check code in bits 20-29.
uint32_t ComputeFieldCheck(uint32_t value);
// Verifies and repairs a 4-byte protected field: 0, 1, 2 or 3 as the page
// check.
int CheckProtectedField(uint8_t* field);
// Mode 1 encodes `value` (-2 when it is negative or above 20 bits, field
// untouched); mode 0 verifies and answers the field's value (-1 when
// uncorrectable); any other mode -3.
int32_t AccessProtectedField(int mode, int32_t value, uint8_t* field);
int32_t AccessProtectedField516(int mode, int32_t value, uint8_t* page);
int32_t AccessProtectedField520(int mode, int32_t value, uint8_t* page);

int ZeroFillBuffer(size_t count, uint8_t* buffer);
