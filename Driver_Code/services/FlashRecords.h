// The driver's side of the flash layout: the block-status table (one byte per
// block), the block search over it, the allocation record that tells the
// recorder where event memory lies, and the writers that put a record across
// the 15872-byte payloads of whole blocks through the recorder's page buffer.
//
// All are free functions answering 0 for success or a small error code; none
// shows a message (their callers turn codes into their own failures).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class COleDateTime;

// Kinds of the working table (top 3 bits; 0xE0 with low bits 0 is a free
// good block).
inline constexpr BYTE kBlockStatusTable = 0x1F;  // kind 0
inline constexpr BYTE kBlockFlashCode = 0x3F;    // kind 1: after the status table up to P2's block
inline constexpr BYTE kBlockCalibration = 0x5F;  // kind 2: from P2's block up to P3's
inline constexpr BYTE kBlockSetup = 0x7F;        // kind 3: from P3's block up to P4's
inline constexpr BYTE kBlockUserRecord = 0x9F;   // kind 4: P4's block and the user-data blocks
inline constexpr BYTE kBlockFree = 0xE0;         // kind 7, low bits 0
inline constexpr BYTE kBlockBad = 0xFF;          // kind 7, low bits all ones

inline constexpr size_t kMaxFlashBlocks = 8192;
// The largest count a page field holds (20 bits), and the calibration
// writer's cap on its increment.
inline constexpr DWORD kFlashCountLimit = 0xFFFFF;
inline constexpr DWORD kCalibrationCountCap = 1000000;
inline constexpr DWORD kSetupRecordBytes = 3968;
// The user data's first bytes that share the setup record's block.
inline constexpr DWORD kUserBytesInFirstBlock = 11900;
// The largest allocation record: 20 block payloads.
inline constexpr DWORD kMaxAllocationBytes = 20 * 15872;

// 256 for device code 0x27, 8192 for 0x79, 1024 for any other code.
LONG BlockCountOfDeviceCode(BYTE deviceCode);

// Converters shared by the writers.
void ConvertDwordTo4Bytes(DWORD value, BYTE* destination);
void ConvertLongTo4Bytes(LONG value, BYTE* destination);
DWORD ConvertBytesToDword(const BYTE* source);
// Packed BCD of 0-99; 0x99 above (and 0 below 0).
BYTE ConvertIntToBcd(int value);
// The offset from `field` of the first zero byte at or after `position`
// inside a field of `width` bytes; `width` when there is none.
LONG FieldTextLength(LONG width, const BYTE* field, LONG position);

// The first block at or after `start` whose byte has `kind` (0-7) in its top
// three bits (kind 7 only with low bits 0); `blocks` when there is none.
LONG FindBlockTableEntry(const BYTE* table, int kind, LONG start, LONG blocks);

// User-data blocks beyond the setup record's block: 0 for 11900 bytes or
// fewer, else (bytes - 11900) / 15872 rounded up (single precision, exact
// over the sizes the setup allows).
LONG CalcExtraUserBlocks(LONG bytes);

// Reads the status-table pages at `tableAddress` (1, 3 or 17 by device code)
// into `table` (one byte per block, 0 good, else bad; at most 8192 bytes)
// and the good-block count. Codes: 1 read failed, 2 a page uncorrectable.
int ReadBlockStatusTable(DWORD tableAddress, BYTE deviceCode, BYTE* table, DWORD* goodBlocks);

// The working table of a setup: good blocks 0xE0, bad 0xFF, then the record
// kinds from the pointers' blocks (P0, P2, P3, P4). `readTable` is the table
// as read (0 good).
void BuildWorkingTable(const BYTE* readTable, LONG blocks, const DWORD* pointers, BYTE* table);

// The BCD stamp of a time: second, minute, hour, day, month, year - 2000
// (six bytes).
void DateStampOf(const COleDateTime& time, BYTE* stamp);
// The BCD stamp of the current local time.
void CurrentDateStamp(BYTE* stamp);

// A page's links, record type and date stamp, and its page code.
void BuildPageHeader(BYTE* page, DWORD prevLink, DWORD nextLink, BYTE type, const BYTE* stamp);
// Reads the pages now in `blockAddress`'s block and gives each page of
// `pages` (32 pages) writeCount = the old count + 1 and the old auxCount; an
// undecodable count becomes 200000, an erased page (never counted) starts at
// writeCount 1 and auxCount 0; an increment never passes `countCap` (the
// calibration writer's is 1000000). Code 1 when the read failed.
int WritePageLinks(DWORD blockAddress, BYTE* pages, DWORD countCap = kFlashCountLimit);
// Writes one whole block of `type`: `bytes` payload bytes (at most 15872, the
// rest 0) over its 32 pages, page 0 linked back to `prevLink`, page 31 on to
// `nextLink`. Codes: 1 the old pages could not be read, 2 the buffer write
// or copy failed. `countCap` as WritePageLinks.
int WriteRecordBlock(DWORD blockAddress, BYTE type, DWORD prevLink, DWORD nextLink, const BYTE* payload, size_t bytes,
                     const BYTE* stamp, DWORD countCap = kFlashCountLimit);
// Writes `bytes` of `data` as one chain of `type` over whole blocks
// `blockList[0 .. blockCount - 1]` (as many as the data need; the rest is
// not written), the first page linked back to `firstPrev`. Codes as
// WriteRecordBlock, 3 when the blocks are too few.
int WriteLinkedDataBlock(const DWORD* blockList, size_t blockCount, BYTE type, const BYTE* data, size_t bytes,
                         const BYTE* stamp, DWORD firstPrev);

// The setup record (3968 bytes) followed by the user-data length and the
// data, as one type-4 chain from `firstBlockAddress` on through the table's
// kind-4 blocks after it in table order. Codes: 1-2 as the block writer, 3 too
// few kind-4 blocks.
int WriteRecordAcrossBlocks(LONG blocks, const BYTE* table, LONG dataBytes, const BYTE* data, DWORD firstBlockAddress,
                            const BYTE* header);

// The allocation record's size for a flash of `blocks` and the event
// maxima: blocks + 4 x (signal + timer) + 496 bytes, rounded up to whole
// block payloads (15872 bytes).
int64_t AllocationRecordBytes(LONG blocks, LONG signalEvents, LONG timerEvents);

// Allocates event memory: builds the allocation record from `table` (the
// working table) and writes it into the type-3 chain that page 31 of
// `allocationAddress`'s block links to. Codes: 1 no free block, 2 no last
// free block, 3 the record would exceed 20 payloads (or a negative event
// count), 4 a block count other than 256, 1024 or 8192, 5 page 31 not read,
// 6 page 31 uncorrectable, 7 its link is not the next kind-3 block, 8 the
// kind-3 blocks are too few or a write failed.
int AllocateFlashBlocks(LONG blocks, const BYTE* table, DWORD allocationAddress, LONG signalEvents, LONG timerEvents);

// Sends system-control function 5 `n` times, stopping at the first failure.
// True when a send failed.
bool RepeatSysControlFunction5(int n);

// The services' own generator: 0 .. 32767, seeded from the time before each
// allocation.
int ZvoRandom();
void ZvoSeedRandom(unsigned seed);
// Tests fix the seed the allocation takes in place of the time (a negative
// value restores the time). Not exported.
void ZvoSetAllocationSeed(long long seed) noexcept;
