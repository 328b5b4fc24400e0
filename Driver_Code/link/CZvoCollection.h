// The collection of attached recorders (16 slots) and the selection of the
// one every bus command addresses, with its reply and data endpoints.
#pragma once

#include <windows.h>

class CZvoMember {
 public:
  CZvoMember() = default;
  virtual ~CZvoMember() = default;

  bool SetProductId(DWORD dwProductId) { m_dwProductId = dwProductId; return true; }
  DWORD GetProductId() const { return m_dwProductId; }
  bool SetDeviceId(DWORD dwDeviceId) { m_dwDeviceId = dwDeviceId; return true; }
  DWORD GetDeviceId() const { return m_dwDeviceId; }
  bool SetUniqueId(LONG_PTR lUniqueId) { m_lUniqueId = lUniqueId; return true; }
  LONG_PTR GetUniqueId() const { return m_lUniqueId; }
  bool SetDeviceHandle(HANDLE hDevice) { m_hDevice = hDevice; return true; }
  HANDLE GetDeviceHandle() const { return m_hDevice; }

 private:
  DWORD m_dwProductId = 0;
  DWORD m_dwDeviceId = 0;
  LONG_PTR m_lUniqueId = -1;  // -1 marks a free slot
  HANDLE m_hDevice = nullptr;
};

inline constexpr int kZvoCollectionSlots = 16;

class CZvoCollection {
 public:
  // Creates the named mutex "ZvoCollectionMutex", owned by this thread.
  CZvoCollection();
  virtual ~CZvoCollection();

  // Makes the 16 members and releases the mutex the constructor took.
  bool m_CreateMembers();

  bool AddZvo(HANDLE hDevice, DWORD dwProductId, DWORD dwDeviceId);
  bool RemoveZvo(HANDLE hDevice);
  // Lists the unique ids of the attached recorders in slot order (16 entries,
  // unused ones 0) and, for an id other than 0, selects that recorder.
  bool SelectZvo(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR plIds[kZvoCollectionSlots]);

  // The selected member's fields; 0 when nothing is selected or the selected
  // recorder is gone. No lock.
  HANDLE GetSelectedDeviceHandle();
  DWORD GetSelectedProductId();
  DWORD GetSelectedDeviceId();

  // Shows every slot in a message box.
  void _DisplayCollectionMembers();

 private:
  bool m_Lock();
  void m_Unlock();
  bool m_FindFreeSlot(int* pnSlot);
  bool m_FindSlotByHandle(HANDLE hDevice, int* pnSlot);
  bool m_FindSlotByUniqueId(LONG_PTR lId, int* pnSlot);
  void m_ListUniqueIds(LONG_PTR* plCount, LONG_PTR plIds[kZvoCollectionSlots]);
  CZvoMember* m_SelectedMember();
};
