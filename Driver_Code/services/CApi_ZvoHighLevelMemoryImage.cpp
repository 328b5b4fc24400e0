// The memory-image download: the recorder's whole flash, block by block and
// unchanged, into a file. A receive thread reads one block while a transfer
// thread appends the previous one to the file; the two block buffers change
// hands only through four auto-reset events, and the host thread runs the
// loop and the progress dialog.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoTimeouts.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CProgressDialog.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <process.h>

#include <atomic>
#include <memory>
#include <new>
#include <utility>

namespace {

enum { kStartReceive, kReceiveDone, kStartTransfer, kTransferDone, kEventCount };
constexpr char kRetrieve[] = "m_MemoryImage_Retrieve";

}  // namespace

struct CApi_ZvoHighLevel::MemoryImageTransfer {
  std::atomic<uint8_t> stop{0};
  std::atomic<uint8_t> error{0};       // a block read failed
  std::atomic<uint8_t> writeError{0};  // appending a block failed
  CApi_ZvoBusControl* bus = nullptr;
  DWORD blockAddress = 0;
  CString path;
  std::unique_ptr<BYTE[]> area;  // both block buffers
  BYTE* receive = nullptr;
  BYTE* transfer = nullptr;
  HANDLE events[kEventCount] = {};
  HANDLE receiveThread = nullptr;
  HANDLE transferThread = nullptr;
};

namespace {

using Transfer = CApi_ZvoHighLevel::MemoryImageTransfer;

// A start that does not come within the wait is waited for again: the
// worker touches nothing meanwhile, and the host always ends it through the
// stop flag.
void waitForStart(HANDLE start) {
  while (WaitForSingleObject(start, ZvoGetTimeouts().workerHandoffMs) == WAIT_TIMEOUT)
    ZvoFaultPoint("ZvoMemoryImageStartWaitExpired");
}

// The host's waits for the workers (each block, and each thread's end).
constexpr DWORD kHostWaitMs = 10000;

unsigned __stdcall ZvoReceiveBlockThread(void* param) {
  auto* t = static_cast<Transfer*>(param);
  ZvoRanToEnd([t] {
    for (;;) {
      waitForStart(t->events[kStartReceive]);
      if (t->stop.load()) break;
      LONG returned = 0;
      const bool read = ZvoNoThrowReported(
          false, [](const char* line) { CApi_ZvoHighLevel::m_ReportError(line, "ZvoReceiveBlockThread"); },
          [t, &returned] {
            ZvoFaultPoint("ZvoReceiveBlockThread");
            return t->bus->FlashMemoryAccess(0x00, kFlashPagesPerBlock, static_cast<LONG>(t->blockAddress),
                                             t->receive, &returned);
          });
      if (!read) t->error.store(1);
      SetEvent(t->events[kReceiveDone]);
    }
  });
  SetEvent(t->events[kReceiveDone]);
  return 0;
}

// Appends the transfer buffer to the file, which the transfer thread opens
// for its first block and keeps open to its end; each block is flushed, so
// that the file always holds whole blocks. False when the file cannot be
// opened or a write or flush fails.
bool appendBlock(Transfer* t, CFile& file) {
  try {
    if (!file.IsOpen()) {
      if (!file.Open(t->path, CFile::modeWrite | CFile::shareExclusive | CFile::modeNoTruncate | CFile::typeBinary))
        return false;
      file.SeekToEnd();
    }
    file.Write(t->transfer, kFlashBlockSize);
    file.Flush();
    return true;
  } catch (CFileException* e) {
    e->Delete();
    return false;
  }
}

unsigned __stdcall ZvoTransferBlockThread(void* param) {
  auto* t = static_cast<Transfer*>(param);
  CFile file;
  ZvoRanToEnd([t, &file] {
    for (;;) {
      waitForStart(t->events[kStartTransfer]);
      if (t->stop.load()) break;
      const bool written = ZvoNoThrowReported(
          false, [](const char* line) { CApi_ZvoHighLevel::m_ReportError(line, "ZvoTransferBlockThread"); },
          [t, &file] {
            ZvoFaultPoint("ZvoTransferBlockThread");
            return appendBlock(t, file);
          });
      if (!written) t->writeError.store(1);
      SetEvent(t->events[kTransferDone]);
    }
  });
  file.Close();
  SetEvent(t->events[kTransferDone]);
  return 0;
}

// Stops both threads: the stop flag, both start events, and a wait for each
// thread. A thread that does not end within the wait is reported and then
// waited for without limit, since it may still hold a buffer.
bool stopThreads(Transfer& t) {
  bool ok = true;
  t.stop.store(1);
  if (t.events[kStartReceive]) SetEvent(t.events[kStartReceive]);
  if (t.events[kStartTransfer]) SetEvent(t.events[kStartTransfer]);
  const HANDLE threads[2] = {t.receiveThread, t.transferThread};
  const char* texts[2] = {"WaitForSingleObject timed out - receive thread exit.",
                          "WaitForSingleObject timed out - transfer thread exit."};
  for (int i = 0; i < 2; ++i) {
    if (!threads[i]) continue;
    if (WaitForSingleObject(threads[i], kHostWaitMs) != WAIT_OBJECT_0) {
      CApi_ZvoHighLevel::m_ReportError(texts[i], kRetrieve);
      WaitForSingleObject(threads[i], INFINITE);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool CApi_ZvoHighLevel::m_MemoryImage_Init(MemoryImageTransfer& t) {
  static const char kRoutine[] = "m_MemoryImage_Init";
  t.area.reset(new (std::nothrow) BYTE[2 * static_cast<size_t>(kFlashBlockSize)]);
  if (!t.area) {
    m_ReportError("Could not allocate space for buffer area.", kRoutine);
    return false;
  }
  t.receive = t.area.get();
  t.transfer = t.area.get() + kFlashBlockSize;
  for (HANDLE& e : t.events) {
    e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!e) {
      m_ReportError("Could not create an event.", kRoutine);
      m_MemoryImage_Cleanup(t);
      return false;
    }
  }
  t.receiveThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ZvoReceiveBlockThread, &t, 0, nullptr));
  if (!t.receiveThread) {
    m_ReportError("Could not create thread for ZvoReceiveBlockThread.", kRoutine);
    m_MemoryImage_Cleanup(t);
    return false;
  }
  t.transferThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ZvoTransferBlockThread, &t, 0, nullptr));
  if (!t.transferThread) {
    m_ReportError("Could not create thread for ZvoTransferBlockThread.", kRoutine);
    m_MemoryImage_Cleanup(t);
    return false;
  }
  return true;
}

bool CApi_ZvoHighLevel::m_MemoryImage_Retrieve(MemoryImageTransfer& t, DWORD dwBlocks) {
  bool complete = false;
  {
    CProgressDialog dialog(IDS_PROGRESS_MEMORY_IMAGE);
    CProgressDialog* shown = dialog.Create() ? &dialog : nullptr;
    if (shown) {
      shown->SetStatusText("Click 'Cancel' to stop the download.");
      shown->SetRange(0, static_cast<short>(dwBlocks));
      shown->SetPos(0);
    }
    DWORD received = 0, transferred = 0;
    t.blockAddress = 0;
    while (received < dwBlocks || transferred < received) {
      const bool receiving = received < dwBlocks, transferring = transferred < received;
      if (receiving) SetEvent(t.events[kStartReceive]);
      if (transferring) SetEvent(t.events[kStartTransfer]);
      bool stop = false;
      if (receiving) {
        if (WaitForSingleObject(t.events[kReceiveDone], kHostWaitMs) != WAIT_OBJECT_0) {
          m_ReportError("WaitForSingleObject timed out - receive routine complete.", kRetrieve);
          stop = true;
        } else if (t.error.load()) {
          stop = true;
        } else {
          ++received;
          t.blockAddress += 0x2000;
        }
      }
      if (transferring) {
        if (WaitForSingleObject(t.events[kTransferDone], kHostWaitMs) != WAIT_OBJECT_0) {
          m_ReportError("WaitForSingleObject timed out - transfer routine complete.", kRetrieve);
          stop = true;
        } else if (t.writeError.load()) {
          m_ReportErrorf(kRetrieve, "Error writing the file: \n%s", t.path.GetString());
          stop = true;
        } else {
          ++transferred;
        }
      }
      if (stop) break;
      std::swap(t.receive, t.transfer);
      if (!m_Progress_Update(shown, static_cast<int>(received))) break;
    }
    complete = received == dwBlocks && transferred == dwBlocks;
    if (!stopThreads(t)) complete = false;
  }
  return complete;
}

void CApi_ZvoHighLevel::m_MemoryImage_Cleanup(MemoryImageTransfer& t) {
  if (t.receiveThread || t.transferThread) stopThreads(t);
  for (HANDLE* h : {&t.receiveThread, &t.transferThread}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  for (HANDLE& e : t.events) {
    if (e) CloseHandle(e);
    e = nullptr;
  }
  t.area.reset();
  t.receive = t.transfer = nullptr;
}

int CApi_ZvoHighLevel::_MemoryImage(char* pszFile, int /*iUnused*/, int* /*piUnused*/) {
  static const char kRoutine[] = "_MemoryImage";
  return ZvoServiceExport(kRoutine, [&] {
    if (!pszFile || !*pszFile || !g_pZvoBusControl) return false;
    std::unique_ptr<BYTE[]> identity(new (std::nothrow) BYTE[64]());
    if (!identity) {
      m_ReportError("LowResources Error - could not allocate pbyUnitId[64].", kRoutine);
      return false;
    }
    if (!m_RetrieveUnitIdInfo(identity.get())) return false;
    const DWORD blocks = static_cast<DWORD>(m_BlockCountOfUnitId(identity.get()));
    if (blocks == 0) return false;

    MemoryImageTransfer t;
    t.bus = g_pZvoBusControl;
    t.path = pszFile;
    if (!m_MemoryImage_Init(t)) return false;
    bool created = false;
    try {
      CFile file;
      if (file.Open(pszFile, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary)) {
        file.Flush();
        file.Close();
        created = true;
      }
    } catch (CFileException* e) {
      e->Delete();
    }
    if (!created) {
      m_ReportErrorf(kRoutine, "Error creating the file: \n%s", pszFile);
      m_MemoryImage_Cleanup(t);
      return false;
    }
    const bool complete = m_MemoryImage_Retrieve(t, blocks);
    m_MemoryImage_Cleanup(t);
    return complete;
  });
}
