// The block-status table, block allocation and the record writers.
#include "Driver_Code/services/FlashRecords.h"

#include <afxwin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/FlashPage.h"

namespace {

constexpr DWORD kCountOfUndecodable = 200000;
constexpr DWORD kErasedCount = 0xFFFFF;
constexpr BYTE kFlashReadPages = 0x00, kFlashBufferWrite = 0x33, kFlashBufferCopy = 0x44;

bool readPages(DWORD address, LONG count, BYTE* into) {
  LONG returned = 0;
  return g_pZvoBusControl &&
         g_pZvoBusControl->FlashMemoryAccess(kFlashReadPages, count, static_cast<LONG>(address), into, &returned);
}

std::atomic<unsigned> g_randomState{1};
std::atomic<long long> g_allocationSeed{-1};

}  // namespace

LONG BlockCountOfDeviceCode(BYTE deviceCode) { return deviceCode == 0x79 ? 8192 : deviceCode == 0x27 ? 256 : 1024; }

void ConvertDwordTo4Bytes(DWORD value, BYTE* destination) { WriteLe32(destination, value); }
void ConvertLongTo4Bytes(LONG value, BYTE* destination) { WriteLe32(destination, static_cast<DWORD>(value)); }
DWORD ConvertBytesToDword(const BYTE* source) { return ReadLe32(source); }

BYTE ConvertIntToBcd(int value) {
  if (value < 0) return 0;
  if (value > 99) return 0x99;
  return static_cast<BYTE>((value / 10) << 4 | value % 10);
}

LONG FieldTextLength(LONG width, const BYTE* field, LONG position) {
  for (LONG i = std::max<LONG>(position, 0); i < width; ++i)
    if (field[i] == 0) return i;
  return width;
}

LONG FindBlockTableEntry(const BYTE* table, int kind, LONG start, LONG blocks) {
  for (LONG i = std::max<LONG>(start, 0); i < blocks; ++i) {
    const BYTE b = table[i];
    if ((b >> 5) != kind) continue;
    if (kind == 7 && (b & 0x1F) != 0) continue;
    return i;
  }
  return blocks;
}

LONG CalcExtraUserBlocks(LONG bytes) {
  if (bytes <= static_cast<LONG>(kUserBytesInFirstBlock)) return 0;
  const float blocks =
      static_cast<float>(bytes - static_cast<LONG>(kUserBytesInFirstBlock)) / static_cast<float>(kFlashBlockPayload);
  LONG whole = static_cast<LONG>(blocks);
  if (static_cast<float>(whole) < blocks) ++whole;
  return whole;
}

int ReadBlockStatusTable(DWORD tableAddress, BYTE deviceCode, BYTE* table, DWORD* goodBlocks) {
  const LONG blocks = BlockCountOfDeviceCode(deviceCode);
  const LONG pages = blocks == 8192 ? 17 : blocks == 256 ? 1 : 3;
  std::unique_ptr<BYTE[]> raw(new (std::nothrow) BYTE[static_cast<size_t>(pages) * kFlashPageSize]);
  if (!raw || !readPages(FlashBlockOfAddress(tableAddress), pages, raw.get())) return 1;
  for (LONG p = 0; p < pages; ++p)
    if (CheckPageEcc(raw.get() + p * kFlashPageSize) > 2) return 2;
  // The payloads taken together: the good-block count, then a byte a block.
  std::vector<BYTE> record(static_cast<size_t>(pages) * kFlashPayloadSize);
  for (LONG p = 0; p < pages; ++p)
    std::memcpy(record.data() + p * kFlashPayloadSize, raw.get() + p * kFlashPageSize + kFlashPayloadOffset,
                kFlashPayloadSize);
  *goodBlocks = ReadLe32(record.data());
  std::memcpy(table, record.data() + 4, static_cast<size_t>(blocks));
  return 0;
}

void BuildWorkingTable(const BYTE* readTable, LONG blocks, const DWORD* pointers, BYTE* table) {
  for (LONG i = 0; i < blocks; ++i) table[i] = readTable[i] == 0 ? kBlockFree : kBlockBad;
  auto blockOf = [&](int k) { return static_cast<LONG>(pointers[k] >> 13); };
  auto mark = [&](LONG from, LONG to, BYTE kind) {
    for (LONG i = std::max<LONG>(from, 0); i < std::min(to, blocks); ++i) table[i] = kind;
  };
  const LONG p0 = blockOf(0), p2 = blockOf(2), p3 = blockOf(3), p4 = blockOf(4);
  mark(p0, p0 + 1, kBlockStatusTable);
  mark(p0 + 1, p2, kBlockFlashCode);
  mark(p2, p3, kBlockCalibration);
  mark(p3, p4, kBlockSetup);
  mark(p4, p4 + 1, kBlockUserRecord);
}

void DateStampOf(const COleDateTime& time, BYTE* stamp) {
  stamp[0] = ConvertIntToBcd(time.GetSecond());
  stamp[1] = ConvertIntToBcd(time.GetMinute());
  stamp[2] = ConvertIntToBcd(time.GetHour());
  stamp[3] = ConvertIntToBcd(time.GetDay());
  stamp[4] = ConvertIntToBcd(time.GetMonth());
  stamp[5] = ConvertIntToBcd(time.GetYear() - 2000);
}

void CurrentDateStamp(BYTE* stamp) { DateStampOf(COleDateTime::GetCurrentTime(), stamp); }

void BuildPageHeader(BYTE* page, DWORD prevLink, DWORD nextLink, BYTE type, const BYTE* stamp) {
  WriteLe32(page + kPagePrevLink, prevLink);
  WriteLe32(page + kPageNextLink, nextLink);
  page[kPageRecordType] = type;
  page[kPageRecordType + 1] = 0;
  std::memcpy(page + kPageDateStamp, stamp, 6);
  StorePageEcc(page);
}

int WritePageLinks(DWORD blockAddress, BYTE* pages, DWORD countCap) {
  std::unique_ptr<BYTE[]> old(new (std::nothrow) BYTE[kFlashBlockSize]);
  if (!old || !readPages(FlashBlockOfAddress(blockAddress), kFlashPagesPerBlock, old.get())) return 1;
  for (DWORD p = 0; p < kFlashPagesPerBlock; ++p) {
    BYTE* was = old.get() + p * kFlashPageSize;
    BYTE* page = pages + p * kFlashPageSize;
    const int32_t write = AccessProtectedField516(0, 0, was);
    const int32_t aux = AccessProtectedField520(0, 0, was);
    DWORD newWrite, newAux;
    if (write == static_cast<int32_t>(kErasedCount) && aux == static_cast<int32_t>(kErasedCount)) {
      newWrite = 1, newAux = 0;  // an erased page: never counted
    } else {
      newWrite = write < 0 ? kCountOfUndecodable : std::min<DWORD>(static_cast<DWORD>(write) + 1, countCap);
      newAux = aux < 0 ? kCountOfUndecodable : static_cast<DWORD>(aux);
    }
    AccessProtectedField516(1, static_cast<int32_t>(newWrite), page);
    AccessProtectedField520(1, static_cast<int32_t>(newAux), page);
    std::memset(page + 524, 0, 4);
  }
  return 0;
}

int WriteRecordBlock(DWORD blockAddress, BYTE type, DWORD prevLink, DWORD nextLink, const BYTE* payload, size_t bytes,
                     const BYTE* stamp, DWORD countCap) {
  const DWORD block = FlashBlockOfAddress(blockAddress);
  std::unique_ptr<BYTE[]> pages(new (std::nothrow) BYTE[kFlashBlockSize]());
  if (!pages) return 1;
  bytes = std::min<size_t>(bytes, kFlashBlockPayload);
  // Counts first: the page code covers bytes 0-511 only.
  if (WritePageLinks(block, pages.get(), countCap) != 0) return 1;
  for (DWORD p = 0; p < kFlashPagesPerBlock; ++p) {
    BYTE* page = pages.get() + p * kFlashPageSize;
    const size_t at = static_cast<size_t>(p) * kFlashPayloadSize;
    if (at < bytes)
      std::memcpy(page + kFlashPayloadOffset, payload + at, std::min<size_t>(kFlashPayloadSize, bytes - at));
    const DWORD prev = p == 0 ? prevLink : block | (p - 1) << 8;
    const DWORD next = p == kFlashPagesPerBlock - 1 ? nextLink : block | (p + 1) << 8;
    BuildPageHeader(page, prev, next, type, stamp);
  }
  LONG returned = 0;
  if (!g_pZvoBusControl ||
      !g_pZvoBusControl->FlashMemoryAccess(kFlashBufferWrite, kFlashBlockSize, 0, pages.get(), &returned) ||
      !g_pZvoBusControl->FlashMemoryAccess(kFlashBufferCopy, 0, static_cast<LONG>(block), nullptr, &returned))
    return 2;
  return 0;
}

int WriteLinkedDataBlock(const DWORD* blockList, size_t blockCount, BYTE type, const BYTE* data, size_t bytes,
                         const BYTE* stamp, DWORD firstPrev) {
  const size_t needed = std::max<size_t>(1, (bytes + kFlashBlockPayload - 1) / kFlashBlockPayload);
  if (needed > blockCount) return 3;
  for (size_t i = 0; i < needed; ++i) {
    const DWORD block = FlashBlockOfAddress(blockList[i]);
    const DWORD prev = i == 0 ? firstPrev : FlashBlockOfAddress(blockList[i - 1]) | 0x1F00;
    const DWORD next = i + 1 == needed ? kFlashNoLink : FlashBlockOfAddress(blockList[i + 1]);
    const size_t at = i * kFlashBlockPayload;
    const int code =
        WriteRecordBlock(block, type, prev, next, data + at, std::min<size_t>(bytes - at, kFlashBlockPayload), stamp);
    if (code != 0) return code;
  }
  return 0;
}

namespace {

// The blocks a record of `bytes` takes: `first`, then the blocks of `kind`
// after it in table order; fewer than needed answers false.
bool recordBlocks(const BYTE* table, LONG blocks, int kind, DWORD first, uint64_t bytes, std::vector<DWORD>& list) {
  const uint64_t needed = std::max<uint64_t>(1, (bytes + kFlashBlockPayload - 1) / kFlashBlockPayload);
  list.assign(1, FlashBlockOfAddress(first));
  for (LONG i = FindBlockTableEntry(table, kind, static_cast<LONG>(first >> 13) + 1, blocks);
       list.size() < needed && i < blocks; i = FindBlockTableEntry(table, kind, i + 1, blocks))
    list.push_back(static_cast<DWORD>(i) << 13);
  return list.size() >= needed;
}

}  // namespace

int WriteRecordAcrossBlocks(LONG blocks, const BYTE* table, LONG dataBytes, const BYTE* data, DWORD firstBlockAddress,
                            const BYTE* header) {
  const uint64_t n = static_cast<uint64_t>(std::max<LONG>(dataBytes, 0));
  const uint64_t total = kSetupRecordBytes + 4 + n;
  std::vector<DWORD> list;
  if (!recordBlocks(table, blocks, 4, firstBlockAddress, total, list)) return 3;
  std::vector<BYTE> record;
  try {
    record.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    return 1;
  }
  std::memcpy(record.data(), header, kSetupRecordBytes);
  WriteLe32(record.data() + kSetupRecordBytes, static_cast<DWORD>(n));
  if (n > 0) std::memcpy(record.data() + kSetupRecordBytes + 4, data, static_cast<size_t>(n));
  BYTE stamp[6];
  CurrentDateStamp(stamp);
  return WriteLinkedDataBlock(list.data(), list.size(), kRecordUserAttachment, record.data(), record.size(), stamp,
                              kFlashNoLink);
}

int ZvoRandom() {
  unsigned s = g_randomState.load(std::memory_order_relaxed) * 214013u + 2531011u;
  g_randomState.store(s, std::memory_order_relaxed);
  return static_cast<int>((s >> 16) & 0x7FFF);
}

// The seed is mixed first, so that the seeds of successive seconds start the
// generator far apart.
void ZvoSeedRandom(unsigned seed) {
  uint32_t z = seed + 0x9E3779B9u;
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  g_randomState.store(z ^ (z >> 16), std::memory_order_relaxed);
}

void ZvoSetAllocationSeed(long long seed) noexcept { g_allocationSeed.store(seed); }

namespace {

int64_t allocationNeed(LONG blocks, LONG signalEvents, LONG timerEvents) {
  return int64_t{blocks} + 4 * (int64_t{signalEvents} + int64_t{timerEvents}) + 496;
}

}  // namespace

int64_t AllocationRecordBytes(LONG blocks, LONG signalEvents, LONG timerEvents) {
  const int64_t need = allocationNeed(blocks, signalEvents, timerEvents);
  return (need + kFlashBlockPayload - 1) / kFlashBlockPayload * kFlashBlockPayload;
}

int AllocateFlashBlocks(LONG blocks, const BYTE* table, DWORD allocationAddress, LONG signalEvents, LONG timerEvents) {
  if (blocks <= 0 || static_cast<size_t>(blocks) > kMaxFlashBlocks) return 4;
  const int64_t need = allocationNeed(blocks, signalEvents, timerEvents);
  const int64_t recordBytes = AllocationRecordBytes(blocks, signalEvents, timerEvents);

  const LONG first = FindBlockTableEntry(table, 7, 0, blocks);
  if (first >= blocks) return 1;
  LONG last = blocks - 1;
  while (last >= first && table[last] != kBlockFree) --last;
  if (last < first) return 2;
  if (signalEvents < 0 || timerEvents < 0 || need > static_cast<int64_t>(kMaxAllocationBytes)) return 3;
  if (blocks != 256 && blocks != 1024 && blocks != 8192) return 4;

  LONG start = first;
  if (blocks != 256) {
    const long long fixed = g_allocationSeed.load();
    ZvoSeedRandom(fixed >= 0 ? static_cast<unsigned>(fixed) : static_cast<unsigned>(std::time(nullptr)));
    start = static_cast<LONG>(first + int64_t{last - first} * ZvoRandom() / 32767);
    start = std::clamp(start, first, last);
  }

  // The record, sized to the whole payloads it takes: the header words, the
  // table copy, then the event slots to the record's end.
  std::vector<BYTE> record(static_cast<size_t>(recordBytes), 0);
  BYTE* r = record.data();
  const DWORD startAddress = static_cast<DWORD>(start) << 13;
  WriteLe32(r + 0, static_cast<DWORD>(recordBytes));
  WriteLe32(r + 4, static_cast<DWORD>(blocks));
  WriteLe32(r + 8, static_cast<DWORD>(signalEvents));
  WriteLe32(r + 16, static_cast<DWORD>(timerEvents));
  WriteLe32(r + 24, static_cast<DWORD>(first) << 13);
  WriteLe32(r + 28, static_cast<DWORD>(last) << 13);
  WriteLe32(r + 32, startAddress);
  WriteLe32(r + 36, startAddress);
  WriteLe32(r + 40, startAddress);
  WriteLe32(r + 44, kFlashNoLink);
  std::memcpy(r + 496, table, static_cast<size_t>(blocks));
  for (size_t at = 496 + static_cast<size_t>(blocks); at + 4 <= record.size(); at += 4) WriteLe32(r + at, 0x000FFFFF);

  BYTE page[kFlashPageSize];
  const DWORD last31 = FlashBlockOfAddress(allocationAddress) | 0x1F00;
  if (!readPages(last31, 1, page)) return 5;
  if (CheckPageEcc(page) > 2) return 6;
  const LONG next = FindBlockTableEntry(table, 3, static_cast<LONG>(allocationAddress >> 13) + 1, blocks);
  if (next >= blocks || (static_cast<DWORD>(next) << 13) != ReadLe32(page + kPageNextLink)) return 7;

  std::vector<DWORD> list;
  if (!recordBlocks(table, blocks, 3, static_cast<DWORD>(next) << 13, record.size(), list)) return 8;
  BYTE stamp[6];
  CurrentDateStamp(stamp);
  return WriteLinkedDataBlock(list.data(), list.size(), kRecordSetupPointers, r, record.size(), stamp, last31) == 0 ? 0
                                                                                                                    : 8;
}

bool RepeatSysControlFunction5(int n) {
  for (int i = 0; i < n; ++i) {
    LONG returned = 0;
    if (!g_pZvoBusControl || !g_pZvoBusControl->SystemControl(0x05, 0, 0, nullptr, &returned)) return true;
  }
  return false;
}
