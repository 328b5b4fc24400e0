// The recorder collection. Its slots and the selection are process-wide; the
// named mutex orders the attach threads, the notification thread and the host.
#include "Driver_Code/link/CZvoCollection.h"

#include "Driver_Code/link/UsbKernelInterface.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <afxwin.h>

#include <cinttypes>
#include <new>

namespace {

constexpr const char* kClassText = "ZvoCollection";
constexpr const char* kMutexName = "ZvoCollectionMutex";

// Sixteen fixed slots, filled by m_CreateMembers and reused from then on: a recorder that leaves
// frees its slot by setting the unique id back to -1, and the member object stays.
CZvoMember* g_apMembers[kZvoCollectionSlots] = {};
HANDLE g_hCollectionMutex = nullptr;

uintptr_t Hex(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }
uintptr_t Hex(LONG_PTR v) { return static_cast<uintptr_t>(v); }

}  // namespace

// -1 stands for no selection. RemoveZvo leaves the value alone, so it can name a recorder that is
// gone; m_SelectedMember then finds no slot with that id.
LONG_PTR g_dwSelectedUniqueId = -1;
DWORD g_dwReplyEndpoint = 0;
DWORD g_dwDataEndpoint = 0;

// Taking the mutex at creation holds back AddZvo and the others until m_CreateMembers has filled
// the slots. A Win32 mutex belongs to its thread, so that call must come from the same thread.
CZvoCollection::CZvoCollection() { g_hCollectionMutex = CreateMutexA(nullptr, TRUE, kMutexName); }

CZvoCollection::~CZvoCollection() {
  bool bLocked = m_Lock();
  for (CZvoMember*& pMember : g_apMembers) {
    delete pMember;
    pMember = nullptr;
  }
  if (bLocked) m_Unlock();
  if (g_hCollectionMutex) CloseHandle(g_hCollectionMutex);
  g_hCollectionMutex = nullptr;
}

bool CZvoCollection::m_Lock() {
  if (!g_hCollectionMutex) return false;
  DWORD r = WaitForSingleObject(g_hCollectionMutex, ZvoGetTimeouts().collectionLockMs);
  // An abandoned mutex is owned by the waiter just like a signalled one, so it counts as locked
  // and m_Unlock must follow.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void CZvoCollection::m_Unlock() {
  if (g_hCollectionMutex) ReleaseMutex(g_hCollectionMutex);
}

bool CZvoCollection::m_CreateMembers() {
  if (!g_hCollectionMutex) return false;
  // All slots are nulled before the first allocation: if one fails halfway, the rest read as null,
  // which the finders skip and the destructor may delete.
  for (CZvoMember*& pMember : g_apMembers) pMember = nullptr;
  for (CZvoMember*& pMember : g_apMembers) {
    pMember = new (std::nothrow) CZvoMember();
    if (!pMember) {
      m_Unlock();
      return false;
    }
    pMember->SetDeviceHandle(nullptr);
    pMember->SetUniqueId(-1);
  }
  g_dwSelectedUniqueId = -1;
  m_Unlock();
  return true;
}

// Called with the lock held. The lowest free index wins: with slots 0 to 4 taken and slot 2 then
// freed, the next recorder goes into slot 2.
bool CZvoCollection::m_FindFreeSlot(int* pnSlot) {
  for (int i = 0; i < kZvoCollectionSlots; ++i) {
    if (g_apMembers[i] && g_apMembers[i]->GetUniqueId() == -1) {
      *pnSlot = i;
      return true;
    }
  }
  return false;
}

bool CZvoCollection::m_FindSlotByHandle(HANDLE hDevice, int* pnSlot) {
  for (int i = 0; i < kZvoCollectionSlots; ++i) {
    // A free slot holds a null handle, so without the id test a search for null would match it.
    if (g_apMembers[i] && g_apMembers[i]->GetUniqueId() != -1 && g_apMembers[i]->GetDeviceHandle() == hDevice) {
      *pnSlot = i;
      return true;
    }
  }
  return false;
}

bool CZvoCollection::m_FindSlotByUniqueId(LONG_PTR lId, int* pnSlot) {
  for (int i = 0; i < kZvoCollectionSlots; ++i) {
    if (g_apMembers[i] && g_apMembers[i]->GetUniqueId() == lId) {
      *pnSlot = i;
      return true;
    }
  }
  return false;
}

void CZvoCollection::m_ListUniqueIds(LONG_PTR* plCount, LONG_PTR plIds[kZvoCollectionSlots]) {
  LONG_PTR lCount = 0;
  for (int i = 0; i < kZvoCollectionSlots; ++i) plIds[i] = 0;
  for (CZvoMember* pMember : g_apMembers) {
    // Ids are packed, not placed by slot: with slots 0 and 3 in use they land in plIds[0] and
    // plIds[1], and the count is 2.
    if (pMember && pMember->GetUniqueId() != -1) plIds[lCount++] = pMember->GetUniqueId();
  }
  *plCount = lCount;
}

bool CZvoCollection::AddZvo(HANDLE hDevice, DWORD dwProductId, DWORD dwDeviceId) {
  if (!m_Lock()) return false;
  int nSlot = 0;
  if (!m_FindFreeSlot(&nSlot)) {
    m_Unlock();
    return false;
  }
  // The unique id is the third field of the transport's device record, which
  // holds the record's own address: it equals the handle.
  LONG_PTR lUniqueId = reinterpret_cast<LONG_PTR>(hDevice);
  CZvoMember* pMember = g_apMembers[nSlot];
  pMember->SetUniqueId(lUniqueId);
  pMember->SetDeviceHandle(hDevice);
  pMember->SetProductId(dwProductId);
  pMember->SetDeviceId(dwDeviceId);
  ZvoLogf(kClassText, "AddZvo", "Added Zvo to ZvoCollection: hDevice = 0x%" PRIxPTR "; dwUniqueId = 0x%" PRIxPTR ".",
          Hex(hDevice), Hex(lUniqueId));
  m_Unlock();
  return true;
}

// True means that the lock was taken, not that the handle was found; an unknown handle changes
// nothing.
bool CZvoCollection::RemoveZvo(HANDLE hDevice) {
  if (!m_Lock()) return false;
  int nSlot = 0;
  if (m_FindSlotByHandle(hDevice, &nSlot)) {
    g_apMembers[nSlot]->SetUniqueId(-1);
    g_apMembers[nSlot]->SetDeviceHandle(nullptr);
    ZvoLogf(kClassText, "RemoveZvo", "Removed Zvo from ZvoCollection. hDevice 0x%" PRIxPTR, Hex(hDevice));
  }
  m_Unlock();
  return true;
}

bool CZvoCollection::SelectZvo(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR plIds[kZvoCollectionSlots]) {
  if (!plCount || !plIds) return false;
  if (!m_Lock()) return false;
  // The list is filled before the id is looked at, so the caller gets it even when the selection
  // then fails.
  m_ListUniqueIds(plCount, plIds);
  if (lId == 0) {
    m_Unlock();
    return true;
  }
  int nSlot = 0;
  if (!m_FindSlotByUniqueId(lId, &nSlot)) {
    m_Unlock();
    return false;
  }
  g_dwSelectedUniqueId = lId;
  // In a USB endpoint address bit 7 marks the IN direction, so all four are read by the host:
  // product 2 replies on endpoint 2 (0x82) and sends data on endpoint 4 (0x84).
  switch (g_apMembers[nSlot]->GetProductId()) {
    case kZvoUsbProductId2:
      g_dwReplyEndpoint = 0x82;
      g_dwDataEndpoint = 0x84;
      break;
    case kZvoUsbProductId3:
      g_dwReplyEndpoint = 0x83;
      g_dwDataEndpoint = 0x81;
      break;
    default:
      g_dwReplyEndpoint = 0;
      g_dwDataEndpoint = 0;
      m_Unlock();
      return false;
  }
  g_byOptionalHardware = 0;
  m_Unlock();
  return true;
}

// Looks the id up anew at each call instead of keeping a pointer, so a removal shows up at once as
// null.
CZvoMember* CZvoCollection::m_SelectedMember() {
  if (g_dwSelectedUniqueId == -1) return nullptr;
  for (CZvoMember* pMember : g_apMembers) {
    if (pMember && pMember->GetUniqueId() == g_dwSelectedUniqueId) return pMember;
  }
  return nullptr;
}

HANDLE CZvoCollection::GetSelectedDeviceHandle() {
  CZvoMember* pMember = m_SelectedMember();
  return pMember ? pMember->GetDeviceHandle() : nullptr;
}

DWORD CZvoCollection::GetSelectedProductId() {
  CZvoMember* pMember = m_SelectedMember();
  return pMember ? pMember->GetProductId() : 0;
}

DWORD CZvoCollection::GetSelectedDeviceId() {
  CZvoMember* pMember = m_SelectedMember();
  return pMember ? pMember->GetDeviceId() : 0;
}

void CZvoCollection::_DisplayCollectionMembers() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // A throw (the text is built in memory) shows nothing; the lock is given
  // back on every path.
  ZvoRanToEnd([&] {
    if (!m_Lock()) return;
    CString strText;
    const bool bBuilt = ZvoRanToEnd([&] {
      ZvoFaultPoint("_DisplayCollectionMembers()");
      strText = "Devices in collection:\n";
      for (int i = 0; i < kZvoCollectionSlots; ++i) {
        CString strLine;
        HANDLE hDevice = g_apMembers[i] ? g_apMembers[i]->GetDeviceHandle() : nullptr;
        LONG_PTR lUniqueId = g_apMembers[i] ? g_apMembers[i]->GetUniqueId() : -1;
        strLine.Format("\nDevice %i (Device Handle = 0x%" PRIxPTR "; Device UniqueId = 0x%" PRIxPTR ")", i,
                       Hex(hDevice), Hex(lUniqueId));
        strText += strLine;
      }
    });
    m_Unlock();
    // The box blocks until it is closed, so it comes after the unlock; otherwise arrivals and
    // removals would wait for the user.
    if (bBuilt) MessageBoxA(nullptr, strText, "ZvoCollection Device Members", MB_OK);
  });
}
