// Changing the user attachment, and the allocation the host keeps for its
// later updates.
#include <cstring>
#include <memory>
#include <new>

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

LONG g_lUserUpdateAllocation = 0x100000;

bool SetUserUpdateAllocation(LONG lBytes) {
  if (lBytes < 0 || lBytes > kMaxUserUpdateAllocation) return false;
  g_lUserUpdateAllocation = lBytes;
  return true;
}

namespace {

constexpr BYTE kEndNoFlush = 0x03, kRestartPrevious = 0x01;

bool sendSystem(BYTE function) {
  LONG returned = 0;
  return g_pZvoBusControl && g_pZvoBusControl->SystemControl(function, 0, 0, nullptr, &returned);
}

// Ends a recording in progress; `stopped` tells whether there was one.
bool StopRecordingIfActive(bool& stopped) {
  stopped = false;
  BYTE status[4] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveStatus(status)) return false;
  if ((status[0] & 0x03) == 0) return true;
  if (!sendSystem(kEndNoFlush)) return false;
  stopped = true;
  return true;
}

int changeRecord(LONG bytes, const BYTE* data) {
  BYTE identity[64] = {}, pointerBytes[32] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(identity)) return 2;
  const LONG blocks = BlockCountOfDeviceCode(identity[55]);
  if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointerBytes)) return 2;
  DWORD pointers[6];
  for (int k = 0; k < 6; ++k) pointers[k] = ReadLe32(pointerBytes + 4 * k) & ~DWORD{0x1FFF};

  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kFlashBlockSize]);
  std::unique_ptr<BYTE[]> status(new (std::nothrow) BYTE[kMaxFlashBlocks]());
  std::unique_ptr<BYTE[]> allocation(new (std::nothrow) BYTE[kMaxFlashBlocks]());
  if (!block || !status || !allocation) return 2;
  BYTE header[kSetupRecordBytes] = {};
  DWORD good = 0, trailing = 0, trailingOffset = 0, count = 0;
  if (ReadBlockStatusTable(pointers[0], identity[55], status.get(), &good) != 0) return 2;
  if (ReadUserAttachmentRecord(pointers[4], header, block.get(), &trailing, &trailingOffset) != 0) return 2;
  if (ReadLinkedRecordBlock(pointers[3], allocation.get(), &count) != 0) return 2;
  if (static_cast<LONG>(count) != blocks) return 2;

  // The record's blocks: those the allocation gave the user record that the
  // flash still counts good, from the setup record's block on.
  BYTE* table = allocation.get();
  for (LONG i = 0; i < blocks; ++i)
    if (table[i] == kBlockUserRecord && status[i] != 0) table[i] = kBlockBad;
  const LONG first = static_cast<LONG>(pointers[4] >> 13);
  int64_t free = 1;
  for (LONG i = first + 1; i < blocks; ++i) free += table[i] == kBlockUserRecord ? 1 : 0;
  if (free * kFlashBlockPayload - (int64_t{bytes} + kSetupRecordBytes + 4) < 0) return 1;

  // The setup record as it stands, with its size words renewed; the header
  // as read holds its length - 8 and then record bytes 8 on.
  BYTE record[kSetupRecordBytes] = {};
  WriteLe32(record, static_cast<DWORD>((CalcExtraUserBlocks(bytes) + 1) * int64_t{kFlashBlockPayload}));
  WriteLe32(record + 4, kSetupRecordBytes);
  std::memcpy(record + 8, header + 4, std::min<DWORD>(ReadLe32(header), kSetupRecordBytes - 8));
  return WriteRecordAcrossBlocks(blocks, table, bytes, data, pointers[4], record) == 0 ? 0 : 3;
}

}  // namespace

int ChangeUserAttachmentRecord(LONG lBytes, const BYTE* pbyData) {
  if (lBytes < 0) lBytes = 0;
  bool stopped = false;
  if (!StopRecordingIfActive(stopped)) return 2;
  const int code = changeRecord(lBytes, pbyData);
  // The stop was ours: the recording goes on whatever became of the change.
  const bool restarted = !stopped || sendSystem(kRestartPrevious);
  return code != 0 ? code : restarted ? 0 : 4;
}

int CApi_ZvoHighLevel::_ChangeUserAttachment(LONG lBytes, unsigned char* pbyData, LONG* plResult) {
  return ZvoServiceExport("_ChangeUserAttachment", [&] {
    if (!plResult || (lBytes > 0 && !pbyData)) return false;
    *plResult = ChangeUserAttachmentRecord(lBytes, pbyData);
    return *plResult == 0;
  });
}

int CApi_ZvoHighLevel::_AllocationForUserUpdates(int iSet, LONG lBytes, LONG* plCurrent) {
  return ZvoServiceExport("_AllocationForUserUpdates", [&] {
    if (!plCurrent) return false;
    const bool ok = iSet == 0 || SetUserUpdateAllocation(lBytes);
    *plCurrent = g_lUserUpdateAllocation;
    return ok;
  });
}
