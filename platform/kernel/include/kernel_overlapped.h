// Native kernel stand-in: files whose requests may complete later, as device
// files do. A device simulator derives from OverlappedFile, answers each
// request at once or leaves it pending, and completes pending requests from
// any thread. Completion fills the caller's OVERLAPPED, signals its event and
// queues a packet on the completion port the file is associated with.
// Closing the file's last handle cancels what is still pending.
#pragma once

#include "kernel_standin.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace standin::kernel {

class CompletionPort;

class OverlappedFile : public KernelObject {
 public:
  enum class Kind { Read, Write, IoControl };

  // One request as the device sees it.
  struct Request {
    uint64_t id = 0;
    Kind kind = Kind::Read;
    DWORD code = 0;               // IoControl: the request code
    std::vector<uint8_t> in;      // bytes the caller sent (write data or ioctl input)
    DWORD outSize = 0;            // room the caller gave for the answer
    // IoControl: what the output buffer held when the request was made (the
    // kernel driver reads the headers of IN packets from there).
    std::vector<uint8_t> outInitial;
  };

  // The device's answer to a request. A pending answer is completed later
  // through `complete`.
  struct Answer {
    bool pending = false;
    DWORD error = ERROR_SUCCESS;  // ERROR_SUCCESS or the request's failure
    std::vector<uint8_t> out;     // bytes for the caller's output buffer
    DWORD bytes = 0;              // the count reported to the caller
  };

  OverlappedFile() = default;
  ~OverlappedFile() override;

  BOOL read(void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped) final;
  BOOL write(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped) final;
  BOOL ioControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                 OVERLAPPED* overlapped) final;
  void closed() override;

  // Completes a pending request; false when it is no longer pending (done,
  // or cancelled because its file was closed).
  bool complete(uint64_t id, const Answer& answer);
  // Cancels every pending request with ERROR_OPERATION_ABORTED.
  void cancelAll();

  // Association with a completion port (CreateIoCompletionPort).
  bool associate(CompletionPort* port, ULONG_PTR key);

 protected:
  // The device handles a request; called without the file's lock held.
  virtual Answer submit(const Request& request) = 0;
  // Told when a pending request was cancelled.
  virtual void cancelled(uint64_t id) { (void)id; }

 private:
  struct Pending {
    uint64_t id;
    void* out;
    DWORD outSize;
    OVERLAPPED* overlapped;
    bool done = false;
    Answer answer;  // for callers without an OVERLAPPED
  };

  BOOL start(Kind kind, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* done,
             OVERLAPPED* overlapped);
  void finish(Pending& pending, const Answer& answer);

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Pending*> pending_;
  CompletionPort* port_ = nullptr;
  ULONG_PTR key_ = 0;
  bool closed_ = false;
  uint64_t nextId_ = 1;
};

}  // namespace standin::kernel
