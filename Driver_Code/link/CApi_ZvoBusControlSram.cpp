// SRAM access (command code 4): writes in 56-byte packets, and reads of any
// size split into chunks of 65534 bytes that two worker threads pipeline: one
// receives a chunk's packets into one raw buffer while the other unpacks the
// previous chunk from the other buffer into the caller's memory. Ownership of
// the buffers passes only through four auto-reset events.
#include "Driver_Code/link/CApi_ZvoBusControl.h"

#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoPackets.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <process.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr DWORD kChunkBytes = 65534;
constexpr DWORD kChunkPackets = kChunkBytes / ZvoDataPacket::kMaxData;  // 1057
constexpr DWORD kRawChunkBytes = kChunkPackets * ZvoDataPacket::kMaxSize;  // 67648
constexpr size_t kAreaBytes = 2 * static_cast<size_t>(kRawChunkBytes);  // 135296

enum { kReceiveStart, kReceiveDone, kTransferStart, kTransferDone, kEventCount };

DWORD rawSize(DWORD chunkBytes) {
  return static_cast<DWORD>(ZvoDataPacket::PacketCount(chunkBytes) * ZvoDataPacket::kMaxSize);
}

}  // namespace

// One read's shared state. The calling thread changes the chunk fields and
// swaps the buffers only while both workers wait for their start events.
struct CApi_ZvoBusControl::SramTransfer {
  struct BufferPair {
    BYTE* current;  // written by the receive thread
    BYTE* next;     // read by the transfer thread
    BYTE* spare;
    DWORD currentReceived;
    DWORD nextReceived;
  };

  CApi_ZvoBusControl* bus = nullptr;
  Handle hDevice{};
  DWORD dwEndpoint = 0;
  std::unique_ptr<BYTE[]> area;
  std::unique_ptr<BufferPair> pair;
  HANDLE* events = nullptr;
  HANDLE hReceiveThread = nullptr;
  HANDLE hTransferThread = nullptr;
  std::atomic<bool> receiveExit{false};
  std::atomic<bool> transferExit{false};

  // Receive side: the chunk to ask for and the bytes that came back (0 on a
  // failed exchange).
  DWORD receiveChunk = 0;
  DWORD receiveRaw = 0;
  DWORD address = 0;
  DWORD receiveResult = 0;
  // Transfer side: where the chunk goes and the bytes delivered (0 on a
  // packet that fails its parse).
  BYTE* destination = nullptr;
  DWORD transferChunk = 0;
  DWORD transferResult = 0;

  void swap() {
    pair->spare = pair->current;
    pair->current = pair->next;
    pair->next = pair->spare;
    std::swap(pair->currentReceived, pair->nextReceived);
  }
};

namespace {

using SramTransfer = CApi_ZvoBusControl::SramTransfer;

// Waits for a worker's start event. A start that does not come within the
// wait is waited for again: the worker touches nothing meanwhile, and the
// calling thread always ends it through the exit flag.
void waitForStart(HANDLE hStart) {
  while (WaitForSingleObject(hStart, ZvoGetTimeouts().workerHandoffMs) == WAIT_TIMEOUT) {
  }
}

// Runs one step of a worker; a throw fails the step (answers 0) with a line
// from the bus layer's error reporter.
template <class Step>
DWORD workerStep(SramTransfer* t, const char* routine, Step step) noexcept {
  return ZvoNoThrowReported(
      DWORD{0}, [&](const char* line) { t->bus->m_ReportError(line, routine); },
      [&] {
        ZvoFaultPoint(routine);
        return step();
      });
}

// A worker's thread procedure: its loop runs inside the boundary, and a
// worker that leaves by a throw still wakes the calling thread, with the
// failure, so that it does not sleep to its time-out.
template <class Loop>
unsigned workerThread(HANDLE hDone, DWORD* pResult, Loop loop) noexcept {
  if (!ZvoRanToEnd(loop)) *pResult = 0;
  SetEvent(hDone);
  return 0;
}

unsigned __stdcall ZvoReceiveDataThread(void* param) {
  auto* t = static_cast<SramTransfer*>(param);
  return workerThread(t->events[kReceiveDone], &t->receiveResult, [t] {
    for (;;) {
      waitForStart(t->events[kReceiveStart]);
      if (t->receiveExit.load()) break;
      const DWORD received = workerStep(t, "ZvoReceiveDataThread", [t] {
        BYTE* packet = m_pbyCommandBuffer;
        ZvoCommandBuffer::Frame(packet, kZvoSRAMAccess, 0x00, static_cast<WORD>(t->receiveChunk), t->address);
        DWORD sent = 0, got = 0;
        if (!t->bus->SendAndReceiveZvoCommandAndData(t->hDevice, packet, ZvoCommandBuffer::kSize, &sent,
                                                     t->dwEndpoint, t->pair->current, t->receiveRaw, &got,
                                                     "ZvoReceiveDataThread - could not send command and read data."))
          return DWORD{0};
        if (got == 0) t->bus->m_ReportError("Error receiving large buffers", "ZvoReceiveDataThread");
        return got;
      });
      t->receiveResult = received;
      t->pair->currentReceived = received;
      // A failed exchange wakes the waiting thread with the failure.
      SetEvent(t->events[kReceiveDone]);
    }
  });
}

unsigned __stdcall ZvoTransferDataThread(void* param) {
  auto* t = static_cast<SramTransfer*>(param);
  return workerThread(t->events[kTransferDone], &t->transferResult, [t] {
    for (;;) {
      waitForStart(t->events[kTransferStart]);
      if (t->transferExit.load()) break;
      t->transferResult = workerStep(t, "ZvoTransferDataThread", [t] {
        // Walk only the packets that arrived; deliver at most the chunk.
        ZvoPacketWalker walker(t->pair->next, t->pair->nextReceived, kZvoSRAMAccess);
        BYTE* out = t->destination;
        DWORD delivered = 0;
        while (delivered < t->transferChunk) {
          const BYTE* data = nullptr;
          size_t length = 0;
          if (walker.Next(&data, &length) != ZvoPacketWalker::Step::Data) {
            t->bus->m_ReportError("Error parsing or transferring large buffers", "ZvoTransferDataThread");
            return DWORD{0};
          }
          const DWORD n = static_cast<DWORD>(length) < t->transferChunk - delivered ? static_cast<DWORD>(length)
                                                                                   : t->transferChunk - delivered;
          std::memcpy(out, data, n);
          out += n;
          delivered += n;
        }
        return delivered;
      });
      SetEvent(t->events[kTransferDone]);
    }
  });
}

}  // namespace

bool CApi_ZvoBusControl::SRAMAccess(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData,
                                    LONG* plReturnCount) {
  *plReturnCount = 0;
  Handle hDevice{};
  if (!m_Prologue("SRAMAccess", &hDevice)) return false;
  if (byFunction == 0x00) return m_SRAMReceiveData(hDevice, lTransferCount, lAddressLoc, pbyData, plReturnCount);
  if (byFunction == 0x11) return m_SRAMSendData(hDevice, lTransferCount, lAddressLoc, pbyData);
  return true;
}

bool CApi_ZvoBusControl::m_SRAMSendData(Handle hDevice, LONG lCount, LONG lAddress, const BYTE* pbyData) {
  const DWORD count = lCount > 0 ? static_cast<DWORD>(lCount) : 0;
  DWORD address = static_cast<DWORD>(lAddress);
  BYTE* packet = m_pbyCommandBuffer;
  for (DWORD done = 0; done < count;) {
    const DWORD n = count - done < ZvoCommandBuffer::kPayloadSize ? count - done
                                                                   : static_cast<DWORD>(ZvoCommandBuffer::kPayloadSize);
    ZvoCommandBuffer::Frame(packet, kZvoSRAMAccess, 0x11, static_cast<WORD>(n), address);
    std::memcpy(ZvoCommandBuffer::Payload(packet), pbyData + done, n);
    DWORD sent = 0;
    if (!SendZvoCommand(hDevice, packet, ZvoCommandBuffer::kSize, &sent, "SRAMAccess - send write command"))
      return false;
    done += n;
    address += n;
  }
  return true;
}

bool CApi_ZvoBusControl::m_CreateEvents(int n, HANDLE* phEvents) {
  for (int i = 0; i < n; ++i) {
    phEvents[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!phEvents[i]) {
      m_ReportError("Could not create an event.", "m_CreateEvents");
      for (int k = 0; k < i; ++k) CloseHandle(phEvents[k]);
      for (int k = 0; k < n; ++k) phEvents[k] = nullptr;
      return false;
    }
  }
  return true;
}

namespace {

// Ends both workers: sets their exit flags, wakes them and waits for them.
// A worker that does not end within the wait is reported and then waited
// for without limit, since it may still be inside a transfer (bounded by
// the transport's own time-out) and the buffers may not go before it ends.
bool stopWorkers(SramTransfer& t, const char* receiveText, const char* transferText) {
  bool ok = true;
  t.receiveExit.store(true);
  t.transferExit.store(true);
  HANDLE threads[2] = {t.hReceiveThread, t.hTransferThread};
  const int starts[2] = {kReceiveStart, kTransferStart};
  const char* texts[2] = {receiveText, transferText};
  for (int i = 0; i < 2; ++i) {
    if (!threads[i]) continue;
    SetEvent(t.events[starts[i]]);
    if (WaitForSingleObject(threads[i], ZvoGetTimeouts().workerHandoffMs) != WAIT_OBJECT_0) {
      t.bus->m_ReportError(texts[i], "m_SRAMReceiveData");
      WaitForSingleObject(threads[i], INFINITE);
      ok = false;
    }
  }
  return ok;
}

// Closes the threads and events and frees the buffers, skipping what was
// never made.
void m_CloseSramTransfer(SramTransfer& t) {
  if (t.hReceiveThread) CloseHandle(t.hReceiveThread);
  if (t.hTransferThread) CloseHandle(t.hTransferThread);
  t.hReceiveThread = t.hTransferThread = nullptr;
  if (t.events) {
    for (int i = 0; i < kEventCount; ++i)
      if (t.events[i]) CloseHandle(t.events[i]);
    delete[] t.events;
    t.events = nullptr;
  }
  t.pair.reset();
  t.area.reset();
}

}  // namespace

bool CApi_ZvoBusControl::m_SRAMReceiveData(Handle hDevice, LONG lCount, LONG lAddress, BYTE* pbyData,
                                           LONG* plReturnCount) {
  static const char kRoutine[] = "m_SRAMReceiveData";
  const DWORD count = lCount > 0 ? static_cast<DWORD>(lCount) : 0;
  auto t = std::make_unique<SramTransfer>();
  t->bus = this;
  t->hDevice = hDevice;
  t->dwEndpoint = g_dwDataEndpoint;
  t->address = static_cast<DWORD>(lAddress);
  t->destination = pbyData;
  t->receiveChunk = t->transferChunk = kChunkBytes;
  t->receiveRaw = kRawChunkBytes;

  t->area.reset(new (std::nothrow) BYTE[kAreaBytes]);
  if (!t->area) {
    m_ReportError("Could not allocate space for buffer area.", kRoutine);
    return false;
  }
  t->pair.reset(new (std::nothrow) SramTransfer::BufferPair{t->area.get(), t->area.get() + kRawChunkBytes, nullptr, 0, 0});
  if (!t->pair) {
    m_ReportError("Could not allocate space for buffer pointers.", kRoutine);
    m_CloseSramTransfer(*t);
    return false;
  }
  t->events = new (std::nothrow) HANDLE[kEventCount]();
  if (!t->events || !m_CreateEvents(kEventCount, t->events)) {
    m_CloseSramTransfer(*t);
    return false;
  }
  t->hReceiveThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ZvoReceiveDataThread, t.get(), 0, nullptr));
  if (!t->hReceiveThread) {
    m_ReportError("Could not create ReceiveZvoData thread.", kRoutine);
    m_CloseSramTransfer(*t);
    return false;
  }
  t->hTransferThread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ZvoTransferDataThread, t.get(), 0, nullptr));
  if (!t->hTransferThread) {
    m_ReportError("Could not create TransferZvoData thread.", kRoutine);
    stopWorkers(*t, "WaitForSingleObject timed out - receive routine exit.",
                "WaitForSingleObject timed out - transfer routine exit.");
    m_CloseSramTransfer(*t);
    return false;
  }
  *plReturnCount = 0;

  // Waits for a worker's done event; false on a time-out, reported.
  auto waitDone = [&](int event, const char* timeoutText) {
    if (WaitForSingleObject(t->events[event], ZvoGetTimeouts().workerHandoffMs) != WAIT_OBJECT_0) {
      m_ReportError(timeoutText, kRoutine);
      return false;
    }
    return true;
  };

  bool ok = true;
  const DWORD chunks = count / kChunkBytes;
  DWORD received = 0, transferred = 0;
  while (ok && (received < chunks || transferred < chunks)) {
    const bool receiveDue = received < chunks;
    const bool transferDue = transferred < received;
    if (receiveDue) SetEvent(t->events[kReceiveStart]);
    if (transferDue) SetEvent(t->events[kTransferStart]);
    if (receiveDue) {
      if (!waitDone(kReceiveDone, "WaitForSingleObject timed out - receive routine complete.") ||
          t->receiveResult == 0)
        ok = false;
      ++received;
      t->address += kChunkBytes;
    }
    if (transferDue) {
      if (!waitDone(kTransferDone, "WaitForSingleObject timed out - transfer routine complete.") ||
          t->transferResult != kChunkBytes)
        ok = false;
      ++transferred;
      t->destination += kChunkBytes;
      *plReturnCount += static_cast<LONG>(kChunkBytes);
    }
    if (ok) t->swap();
  }
  const bool failedInLoop = !ok;

  const DWORD remainder = count - chunks * kChunkBytes;
  if (ok && remainder > 0) {
    t->receiveChunk = t->transferChunk = remainder;
    // Whole packets: 100 bytes are asked for as 128.
    t->receiveRaw = rawSize(remainder);
    SetEvent(t->events[kReceiveStart]);
    ok = waitDone(kReceiveDone, "WaitForSingleObject timed out - receive routine complete.") && t->receiveResult != 0;
    if (ok) {
      t->swap();
      SetEvent(t->events[kTransferStart]);
      ok = waitDone(kTransferDone, "WaitForSingleObject timed out - transfer routine complete.") &&
           t->transferResult == remainder;
    }
    if (ok) *plReturnCount += static_cast<LONG>(remainder);
  }

  if (ok) {
    ok = stopWorkers(*t, "WaitForSingleObject timed out - receive routine exit.",
                     "WaitForSingleObject timed out - transfer routine exit.");
  } else if (failedInLoop) {
    stopWorkers(*t, "WaitForSingleObject timed out - receive thread exit.",
                "WaitForSingleObject timed out - transfer thread exit.");
  } else {
    stopWorkers(*t, "WaitForSingleObject timed out - receive routine exit.",
                "WaitForSingleObject timed out - transfer routine exit.");
  }
  m_CloseSramTransfer(*t);
  if (!ok) *plReturnCount = 0;
  return ok;
}
