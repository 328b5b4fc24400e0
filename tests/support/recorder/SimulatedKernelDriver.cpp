// The simulated kernel driver and its recorders.
#include "tests/support/recorder/SimulatedKernelDriver.h"

#include "kernel_overlapped.h"

#include <dbt.h>
#include <device_notify_standin.h>
#include <setupapi_standin.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace zvotest {

using standin::kernel::OverlappedFile;

namespace {

class SimFile;

// A read stays listed until serve() completes it, cancelled() drops it or failAll() fails it.
// Whichever of them removes the entry also gives back the file reference, exactly once.
struct PendingRead {
  SimFile* file;  // holds a reference while listed
  uint64_t id;
  int endpoint;
  DWORD asked;
  bool packet;   // answered as a pipe packet (header, then data)
  DWORD cap;     // at most this many bytes (a short-reply fault), else asked
  DWORD overstate;  // added to the length field of a returned packet
};

// A request caught by a NeverComplete fault. It leaves the list only through cancelled() or
// failAll().
struct HeldRequest {
  SimFile* file;
  uint64_t id;
};

// One recorder, shared by the driver's map and by the files open on it. Locks nest with State::m
// before m and behaviourMutex before m. A behaviour is called with m free, because queueIn,
// clearIn and queuedIn each lock it themselves.
struct Device : RecorderEndpoints {
  SimDeviceId id = -1;
  RecorderSetup setup;
  std::string path;
  std::shared_ptr<RecorderBehaviour> behaviour;
  std::mutex behaviourMutex;  // one behaviour call at a time

  mutable std::mutex m;  // guards what follows
  bool attached = true;
  // Keyed by endpoint number, direction bit included. The queue keeps bytes, not packet
  // boundaries: a read of 128 takes two queued 64-byte packets together, and a read of 10 leaves
  // 54 bytes of a packet for the next one.
  std::map<int, std::deque<uint8_t>> in;
  std::vector<PendingRead> reads;
  std::vector<HeldRequest> held;

  void queueIn(uint8_t endpoint, const uint8_t* data, size_t size) override;
  void clearIn(uint8_t endpoint) override {
    std::lock_guard<std::mutex> lock(m);
    in[endpoint].clear();
  }
  size_t queuedIn(uint8_t endpoint) const override {
    std::lock_guard<std::mutex> lock(m);
    auto it = in.find(endpoint);
    return it == in.end() ? 0 : it->second.size();
  }
  // Hands queued bytes to the waiting reads of the endpoint; lock held.
  void serve(int endpoint);
  // Fails every waiting request (the device went away); lock held.
  void failAll();
};

}  // namespace

// What the driver object, its open files and the installed callbacks share. Files and callbacks
// hold it weakly, so they find it gone after the driver is destroyed instead of keeping it alive.
struct SimulatedKernelDriver::State {
  std::mutex m;
  std::map<SimDeviceId, std::shared_ptr<Device>> devices;
  std::vector<TraceEntry> trace;
  bool tracing = true;
  std::vector<FaultRule> faults;
  size_t openFiles = 0;
  SimDeviceId nextId = 1;
  bool holdOpens = false;
  size_t heldOpens = 0;
  std::condition_variable opensReleased;

  // The first fault rule the request meets, used up by one.
  std::optional<FaultRule> takeFault(const TraceEntry& entry) {
    // A field the rule leaves unset matches any request. A matching rule that still has `after` to
    // count down uses one up and the search goes on, so a later rule can hit the same request.
    // With after 2 and times 1, two matches pass, the third is hit and the rule is removed.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      const FaultRule& rule = *it;
      if (rule.kind && *rule.kind != entry.kind) continue;
      if (rule.ioctl && *rule.ioctl != entry.ioctl) continue;
      if (rule.endpoint && *rule.endpoint != entry.endpoint) continue;
      if (rule.device && *rule.device != entry.device) continue;
      if (it->after > 0) {
        --it->after;
        continue;
      }
      // Copied before the erase, which ends the life of the element `rule` refers to. A `times` of
      // 0 is not counted down, so such a rule stays until clearFaults().
      FaultRule hit = rule;
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return hit;
    }
    return std::nullopt;
  }
};

namespace {

using State = SimulatedKernelDriver::State;

// Set while a request under an AnswerAtOnce fault is being answered.
thread_local bool t_answerAtOnce = false;

OverlappedFile::Answer failed(DWORD error) {
  OverlappedFile::Answer answer;
  answer.error = error;
  return answer;
}

OverlappedFile::Answer succeeded(std::vector<uint8_t> out = {}) {
  OverlappedFile::Answer answer;
  answer.bytes = static_cast<DWORD>(out.size());
  answer.out = std::move(out);
  return answer;
}

// One open device or pipe file.
class SimFile final : public OverlappedFile {
 public:
  SimFile(std::weak_ptr<State> state, std::shared_ptr<Device> device, std::string path, int endpoint)
      : state_(std::move(state)), device_(std::move(device)), path_(std::move(path)), endpoint_(endpoint) {}

  // Undoes the count openPath() made. A file closed after the driver is gone has no state left to
  // count in.
  void closed() override {
    OverlappedFile::closed();
    if (auto state = state_.lock()) {
      std::lock_guard<std::mutex> lock(state->m);
      --state->openFiles;
    }
  }

  // Completes a request at once but through the completion machinery, as a
  // kernel driver that queues the request and answers it does; under an
  // AnswerAtOnce fault, within the call.
  Answer completeNow(uint64_t id, const Answer& answer) {
    if (t_answerAtOnce) return answer;
    // The completion comes before the return, so the pending answer here does not mean that a
    // result is still to come.
    complete(id, answer);
    Answer pending;
    pending.pending = true;
    return pending;
  }

 protected:
  Answer submit(const Request& request) override;
  void cancelled(uint64_t id) override;

 private:
  Answer deviceControl(const Request& request, TraceEntry& entry, const std::optional<FaultRule>& fault);
  Answer startRead(const Request& request, int endpoint, DWORD asked, bool packet,
                   const std::optional<FaultRule>& fault);
  void bulkOut(int endpoint, const uint8_t* data, size_t size);
  TraceEntry describe(const Request& request) const;

  std::weak_ptr<State> state_;
  std::shared_ptr<Device> device_;
  std::string path_;
  int endpoint_;  // -1: the device file
};

// Bytes for a detached recorder are dropped. Otherwise they are queued and offered to the waiting
// reads under one lock; startRead() lists and serves under the same lock, so a read cannot slip in
// between and miss them.
void Device::queueIn(uint8_t endpoint, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(m);
  if (!attached) return;
  std::deque<uint8_t>& queue = in[endpoint];
  queue.insert(queue.end(), data, data + size);
  serve(endpoint);
}

// Waiting reads are served in the order they came, each with what is there rather than the full
// count it asked for: with 64 bytes queued, reads of 40 and 512 get 40 and 24. Once the queue is
// empty the remaining reads keep waiting.
void Device::serve(int endpoint) {
  std::deque<uint8_t>& queue = in[endpoint];
  for (auto it = reads.begin(); it != reads.end() && !queue.empty();) {
    if (it->endpoint != endpoint) {
      ++it;
      continue;
    }
    DWORD n = static_cast<DWORD>(std::min<size_t>({queue.size(), it->asked, it->cap}));
    std::vector<uint8_t> data(queue.begin(), queue.begin() + n);
    OverlappedFile::Answer answer;
    if (it->packet) {
      answer.out.resize(kPipePacketHeaderSize);
      answer.out[kPipePacketPipeOffset] = static_cast<uint8_t>(endpoint);
      // An OverstatedLength fault shows only in this field: with 64 bytes delivered and an
      // overstate of 10 it says 74, while 64 data bytes follow and answer.bytes counts what is
      // really there.
      ZvoPutU32(answer.out.data() + kPipePacketLengthOffset, n + it->overstate);
      answer.out.insert(answer.out.end(), data.begin(), data.end());
    } else {
      answer.out = std::move(data);
    }
    answer.bytes = static_cast<DWORD>(answer.out.size());
    // Kept aside because the erase below ends the entry, while the file is still needed to give
    // back the list's reference.
    SimFile* file = it->file;
    const bool delivered = file->complete(it->id, answer);
    it = reads.erase(it);
    standin::kernel::unref(file);
    // The bytes leave the queue only if the read really took them. When complete() reports no
    // delivery they stay for the next waiting read, so a cancelled read loses no data.
    if (delivered) queue.erase(queue.begin(), queue.begin() + n);
  }
}

// Each request is completed before its reference is dropped, since the file is used for the
// completion. Emptying both lists under the lock means a cancel that comes later finds no entry
// and does not release the file a second time.
void Device::failAll() {
  for (PendingRead& read : reads) {
    read.file->complete(read.id, failed(ERROR_DEVICE_NOT_CONNECTED));
    standin::kernel::unref(read.file);
  }
  reads.clear();
  for (HeldRequest& request : held) {
    request.file->complete(request.id, failed(ERROR_DEVICE_NOT_CONNECTED));
    standin::kernel::unref(request.file);
  }
  held.clear();
}

// Reduces a request to what the trace shows and the fault rules match on. Packets too short for
// their header leave the fields at their defaults instead of failing here, so a malformed request
// is traced too; deviceControl() refuses it afterwards. For pipe requests on the device file the
// endpoint comes from the packet header and replaces the -1.
TraceEntry SimFile::describe(const Request& request) const {
  TraceEntry entry;
  entry.device = device_->id;
  entry.path = path_;
  entry.endpoint = endpoint_;
  switch (request.kind) {
    case Kind::Read:
      entry.kind = TraceEntry::Kind::Read;
      entry.lengthAsked = request.outSize;
      break;
    case Kind::Write:
      entry.kind = TraceEntry::Kind::Write;
      entry.out = request.in;
      break;
    case Kind::IoControl: {
      entry.kind = TraceEntry::Kind::IoControl;
      entry.ioctl = request.code;
      const std::vector<uint8_t>& in = request.in;
      // For requests that return data the caller puts the header, with the length it asks for,
      // into the output buffer, so that buffer's initial content is read as well. A combined
      // control request is traced with the setup of its OUT half and the length asked by its IN
      // half.
      const std::vector<uint8_t>& head = request.outInitial;
      switch (request.code) {
        case IOCTL_ZVO_CONTROL_OUT:
        case IOCTL_ZVO_CONTROL_IN_OUT:
          if (in.size() >= kControlPacketHeaderSize) {
            std::memcpy(&entry.setup, in.data(), sizeof entry.setup);
            entry.out.assign(in.begin() + kControlPacketHeaderSize, in.end());
          }
          if (request.code == IOCTL_ZVO_CONTROL_IN_OUT && head.size() >= kControlPacketHeaderSize)
            entry.lengthAsked = ZvoGetU32(head.data() + kControlPacketLengthOffset);
          break;
        case IOCTL_ZVO_CONTROL_IN:
          if (head.size() >= kControlPacketHeaderSize) {
            std::memcpy(&entry.setup, head.data(), sizeof entry.setup);
            entry.lengthAsked = ZvoGetU32(head.data() + kControlPacketLengthOffset);
          }
          break;
        case IOCTL_ZVO_PIPE_WRITE:
        case IOCTL_ZVO_PIPE_WRITE_READ:
          if (in.size() >= kPipePacketHeaderSize) {
            entry.endpoint = in[kPipePacketPipeOffset];
            entry.out.assign(in.begin() + kPipePacketHeaderSize, in.end());
          }
          if (request.code == IOCTL_ZVO_PIPE_WRITE_READ && head.size() >= kPipePacketHeaderSize)
            entry.lengthAsked = ZvoGetU32(head.data() + kPipePacketLengthOffset);
          break;
        case IOCTL_ZVO_PIPE_READ:
          if (head.size() >= kPipePacketHeaderSize) {
            entry.endpoint = head[kPipePacketPipeOffset];
            entry.lengthAsked = ZvoGetU32(head.data() + kPipePacketLengthOffset);
          }
          break;
        default: break;
      }
      break;
    }
  }
  return entry;
}

// The order decides which outcome wins. The request is traced and uses up its fault rule first,
// then the attachment is checked, and only then does the fault act. A request to an unplugged
// recorder is therefore traced and may use up a rule, yet fails with ERROR_DEVICE_NOT_CONNECTED
// whatever the rule says.
OverlappedFile::Answer SimFile::submit(const Request& request) {
  auto state = state_.lock();
  TraceEntry entry = describe(request);
  std::optional<FaultRule> fault;
  if (state) {
    std::lock_guard<std::mutex> lock(state->m);
    // Rules are matched against the entry itself, so faults work the same with tracing off.
    if (state->tracing) state->trace.push_back(entry);
    fault = state->takeFault(entry);
  }
  {
    std::lock_guard<std::mutex> lock(device_->m);
    if (!device_->attached) return failed(ERROR_DEVICE_NOT_CONNECTED);
    // Listed under the lock that saw the recorder attached. With a gap between the two, an unplug
    // could run failAll() first and the request would then wait with nobody left to fail it.
    if (fault && fault->action == FaultRule::Action::NeverComplete) {
      addRef();
      device_->held.push_back({this, request.id});
      Answer pending;
      pending.pending = true;
      return pending;
    }
  }
  if (fault && fault->action == FaultRule::Action::FailAtOnce) return failed(fault->error);
  // The guard clears the flag on every way out of this function. Left set, it would make later
  // requests on the same thread answer within the call too.
  struct AtOnce {
    explicit AtOnce(bool on) { t_answerAtOnce = on; }
    ~AtOnce() { t_answerAtOnce = false; }
  } atOnce(fault && fault->action == FaultRule::Action::AnswerAtOnce);
  // The error arrives through the completion here, while FailAtOnce returns it from the call.
  // Either way the switch is not reached, so the recorder's behaviour does not see the request.
  if (fault && fault->action == FaultRule::Action::FailOnCompletion) return completeNow(request.id, failed(fault->error));

  switch (request.kind) {
    case Kind::Read: return startRead(request, endpoint_, request.outSize, false, fault);
    case Kind::Write:
      if (endpoint_ < 0) return failed(ERROR_INVALID_FUNCTION);
      bulkOut(endpoint_, request.in.data(), request.in.size());
      // A write returns no data but reports the bytes it took, so the count of 0 that succeeded()
      // derives from its empty output is replaced by the request's size.
      return completeNow(request.id, [&] {
        Answer a = succeeded();
        a.bytes = static_cast<DWORD>(request.in.size());
        return a;
      }());
    case Kind::IoControl: return deviceControl(request, entry, fault);
  }
  return failed(ERROR_GEN_FAILURE);
}

// Calls the behaviour with behaviourMutex held and the device's m free, since the behaviour
// answers through queueIn(), which locks m. Those answers go straight to waiting reads, so a read
// can complete before the write that caused it.
void SimFile::bulkOut(int endpoint, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(device_->behaviourMutex);
  device_->behaviour->onBulkOut(static_cast<uint8_t>(endpoint), data, size, *device_);
}

// Lists the read and serves it under one lock, so bytes already queued answer it at once. The
// result reaches the caller through complete() even then, which is why the return value is pending
// on either path.
OverlappedFile::Answer SimFile::startRead(const Request& request, int endpoint, DWORD asked, bool packet,
                                          const std::optional<FaultRule>& fault) {
  if (endpoint < 0) return failed(ERROR_INVALID_FUNCTION);
  std::lock_guard<std::mutex> lock(device_->m);
  // With shortBytes 10, a read of 64 against 64 queued bytes gets 10, and the other 54 stay queued
  // for the next read.
  DWORD cap = fault && fault->action == FaultRule::Action::ShortReply ? fault->shortBytes : asked;
  DWORD overstate = fault && fault->action == FaultRule::Action::OverstatedLength ? fault->shortBytes : 0;
  addRef();
  device_->reads.push_back({this, request.id, endpoint, asked, packet, cap, overstate});
  // serve() completes a read only once bytes are queued, so a read cut to nothing has to be
  // finished here. The queue is left as it is, and the entry just added is still the last one
  // because the lock was held throughout.
  if (cap == 0 && fault) {
    // A short reply of nothing: the read completes empty.
    Answer empty = succeeded();
    if (packet) {
      empty.out.assign(kPipePacketHeaderSize, 0);
      empty.out[kPipePacketPipeOffset] = static_cast<uint8_t>(endpoint);
      empty.bytes = static_cast<DWORD>(kPipePacketHeaderSize);
    }
    device_->reads.pop_back();
    standin::kernel::unref(this);
    complete(request.id, empty);
  } else {
    device_->serve(endpoint);
  }
  Answer pending;
  pending.pending = true;
  return pending;
}

// Serves the device file; a pipe file gets ERROR_INVALID_FUNCTION. An output buffer too small for
// a descriptor or the interface pair fails within the call, whereas a control or pipe packet whose
// length field does not fit its buffer fails through completeNow().
OverlappedFile::Answer SimFile::deviceControl(const Request& request, TraceEntry& entry,
                                              const std::optional<FaultRule>& fault) {
  if (endpoint_ >= 0) return failed(ERROR_INVALID_FUNCTION);
  const RecorderSetup& recorder = device_->setup;
  const std::vector<uint8_t>& in = request.in;
  const std::vector<uint8_t>& head = request.outInitial;
  switch (request.code) {
    case IOCTL_ZVO_GET_DEVICE_DESCRIPTOR: {
      // Sixteen-bit fields go low byte first, as USB wants them: release 2.00 is 0x00, 0x02, and a
      // vendor id of 0x1234 would be 0x34, 0x12. The setup's deviceId fills the device release
      // field.
      std::vector<uint8_t> d = {18, 1, 0x00, 0x02, 0xFF, 0x00, 0x00, 64,
                                static_cast<uint8_t>(recorder.vendorId), static_cast<uint8_t>(recorder.vendorId >> 8),
                                static_cast<uint8_t>(recorder.productId), static_cast<uint8_t>(recorder.productId >> 8),
                                static_cast<uint8_t>(recorder.deviceId), static_cast<uint8_t>(recorder.deviceId >> 8),
                                1, 2, 0, 1};
      if (request.outSize < d.size()) return failed(ERROR_INVALID_PARAMETER);
      return completeNow(request.id, succeeded(std::move(d)));
    }
    case IOCTL_ZVO_GET_CONFIG_DESCRIPTOR: {
      // Configuration, interface and its bulk endpoints: OUT 2, IN 0x81 to 0x84.
      std::vector<uint8_t> d = {9, 2, 53, 0, 1, 1, 0, 0x80, 50,
                                9, 4, recorder.interfaceNumber, recorder.alternateSetting, 5, 0xFF, 0, 0, 0};
      // Two 9-byte descriptors and five endpoints of 7 bytes make the total of 53 in the header.
      // Adding an endpoint changes that total and the count of 5 in the interface descriptor as
      // well.
      for (uint8_t ep : {0x02, 0x81, 0x82, 0x83, 0x84}) d.insert(d.end(), {7, 5, ep, 2, 64, 0, 0});
      if (request.outSize < d.size()) return failed(ERROR_INVALID_PARAMETER);
      return completeNow(request.id, succeeded(std::move(d)));
    }
    case IOCTL_ZVO_GET_INTERFACE:
      if (request.outSize < 2) return failed(ERROR_INVALID_PARAMETER);
      return completeNow(request.id, succeeded({recorder.interfaceNumber, recorder.alternateSetting}));
    case IOCTL_ZVO_ABORT_AND_RESYNC: {
      {
        std::lock_guard<std::mutex> lock(device_->behaviourMutex);
        device_->behaviour->onAbortAndResync(*device_);
      }
      return completeNow(request.id, succeeded());
    }
    case IOCTL_ZVO_CONTROL_OUT:
    case IOCTL_ZVO_CONTROL_IN:
    case IOCTL_ZVO_CONTROL_IN_OUT: {
      // A combined request calls onControl() twice: first with the setup and data of the input
      // packet, then with the setup from the output buffer's header and an empty vector for the
      // behaviour to fill.
      const bool hasOut = request.code != IOCTL_ZVO_CONTROL_IN;
      const bool hasIn = request.code != IOCTL_ZVO_CONTROL_OUT;
      std::vector<uint8_t> answer;
      if (hasOut) {
        if (in.size() < kControlPacketHeaderSize ||
            ZvoGetU32(in.data() + kControlPacketLengthOffset) != in.size() - kControlPacketHeaderSize)
          return completeNow(request.id, failed(ERROR_INVALID_PARAMETER));
        // Passed as a copy because onControl() can write to the vector it is given.
        std::vector<uint8_t> data = entry.out;
        std::lock_guard<std::mutex> lock(device_->behaviourMutex);
        if (!device_->behaviour->onControl(entry.setup, data, *device_))
          return completeNow(request.id, failed(ERROR_GEN_FAILURE));
      }
      if (hasIn) {
        if (head.size() < kControlPacketHeaderSize ||
            ZvoGetU32(head.data() + kControlPacketLengthOffset) > head.size() - kControlPacketHeaderSize)
          return completeNow(request.id, failed(ERROR_INVALID_PARAMETER));
        UsbSetupPacket setup;
        std::memcpy(&setup, head.data(), sizeof setup);
        DWORD asked = ZvoGetU32(head.data() + kControlPacketLengthOffset);
        std::vector<uint8_t> data;
        {
          std::lock_guard<std::mutex> lock(device_->behaviourMutex);
          if (!device_->behaviour->onControl(setup, data, *device_))
            return completeNow(request.id, failed(ERROR_GEN_FAILURE));
        }
        // The behaviour may offer more than was asked: 100 bytes for a request of 64 are cut to
        // 64, and a ShortReply fault can only lower that further.
        DWORD n = static_cast<DWORD>(std::min<size_t>(data.size(), asked));
        if (fault && fault->action == FaultRule::Action::ShortReply) n = std::min(n, fault->shortBytes);
        // The caller's own header is returned with just its length replaced. Under an
        // OverstatedLength fault of 4, 8 data bytes are announced as 12.
        answer.assign(head.begin(), head.begin() + kControlPacketHeaderSize);
        DWORD claimed = n;
        if (fault && fault->action == FaultRule::Action::OverstatedLength) claimed += fault->shortBytes;
        ZvoPutU32(answer.data() + kControlPacketLengthOffset, claimed);
        answer.insert(answer.end(), data.begin(), data.begin() + n);
      }
      return completeNow(request.id, succeeded(std::move(answer)));
    }
    case IOCTL_ZVO_PIPE_WRITE:
    case IOCTL_ZVO_PIPE_READ:
    case IOCTL_ZVO_PIPE_WRITE_READ: {
      const bool hasOut = request.code != IOCTL_ZVO_PIPE_READ;
      const bool hasIn = request.code != IOCTL_ZVO_PIPE_WRITE;
      if (hasOut && (in.size() < kPipePacketHeaderSize ||
                     ZvoGetU32(in.data() + kPipePacketLengthOffset) != in.size() - kPipePacketHeaderSize))
        return completeNow(request.id, failed(ERROR_INVALID_PARAMETER));
      // Both halves are checked before the write goes out, so a malformed read half leaves the
      // recorder untouched.
      if (hasIn && (head.size() < kPipePacketHeaderSize ||
                    ZvoGetU32(head.data() + kPipePacketLengthOffset) > head.size() - kPipePacketHeaderSize))
        return completeNow(request.id, failed(ERROR_INVALID_PARAMETER));
      // The write comes before the read is listed, so an answer the behaviour queues during the
      // call is there when startRead() looks. A read that was already waiting on the endpoint gets
      // those bytes first.
      if (hasOut) bulkOut(in[kPipePacketPipeOffset], in.data() + kPipePacketHeaderSize, in.size() - kPipePacketHeaderSize);
      if (!hasIn) return completeNow(request.id, succeeded());
      return startRead(request, head[kPipePacketPipeOffset], ZvoGetU32(head.data() + kPipePacketLengthOffset), true,
                       fault);
    }
    default: return failed(ERROR_INVALID_FUNCTION);
  }
}

// Takes the request off whichever list holds it. One that was already served or failed is on
// neither, and nothing is released. Searching under m keeps a cancel and a completion from both
// dropping the list's reference.
void SimFile::cancelled(uint64_t id) {
  std::lock_guard<std::mutex> lock(device_->m);
  auto drop = [&](auto& list) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->file == this && it->id == id) {
        list.erase(it);
        standin::kernel::unref(this);  // the list's reference; the caller still holds one
        return;
      }
    }
  };
  drop(device_->reads);
  drop(device_->held);
}

// The text is 38 characters long, 32 digits with four hyphens and two braces, so the buffer holds
// it and its terminator.
std::string guidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

// Compares without regard to case, as Windows does with device paths. The casts matter because
// std::tolower is undefined for negative char values.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The device or pipe file for a path: the interface path itself, or the
// interface path followed by \ENDPOINTnnn.
standin::kernel::KernelObject* openPath(const std::shared_ptr<State>& state, const std::string& name) {
  std::unique_lock<std::mutex> lock(state->m);
  // The wait lets go of State::m, so the driver stays usable while opens are held. The recorder is
  // looked up only afterwards, so one unplugged in the meantime is no longer found.
  if (state->holdOpens) {
    ++state->heldOpens;
    state->opensReleased.wait(lock, [&] { return !state->holdOpens; });
    --state->heldOpens;
  }
  for (auto& [id, device] : state->devices) {
    {
      std::lock_guard<std::mutex> deviceLock(device->m);
      // Unplugged recorders stay in the map, so they have to be passed over here.
      if (!device->attached) continue;
    }
    const std::string& path = device->path;
    int endpoint = -1;
    if (sameText(name, path)) {
      endpoint = -1;
    } else if (name.size() == path.size() + 12 && sameText(name.substr(0, path.size()), path) &&
               sameText(name.substr(path.size(), 9), "\\ENDPOINT") && std::isdigit(static_cast<unsigned char>(name[path.size() + 9])) &&
               std::isdigit(static_cast<unsigned char>(name[path.size() + 10])) &&
               std::isdigit(static_cast<unsigned char>(name[path.size() + 11]))) {
      // The 12 extra characters are the nine of \ENDPOINT and three decimal digits, so
      // \ENDPOINT130 opens endpoint 0x82. A number above 255 fits no endpoint byte and counts as
      // no match.
      endpoint = std::stoi(name.substr(path.size() + 9));
      if (endpoint > 255) continue;
    } else {
      continue;
    }
    // Only an open that found its recorder is traced and counted. takeFault() is not asked here,
    // so fault rules do not act on opens.
    if (state->tracing) {
      TraceEntry entry;
      entry.kind = TraceEntry::Kind::Open;
      entry.device = id;
      entry.path = name;
      entry.endpoint = endpoint;
      state->trace.push_back(entry);
    }
    ++state->openFiles;
    return new SimFile(state, device, name, endpoint);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

}  // namespace

SimulatedKernelDriver::SimulatedKernelDriver() : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  standin::kernel::setDeviceOpener([weak](const std::string& name, DWORD, DWORD) -> standin::kernel::KernelObject* {
    auto state = weak.lock();
    if (!state) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    return openPath(state, name);
  });
  standin::setupapi::setInterfaceSource([weak](const GUID& classGuid) {
    std::vector<std::string> paths;
    auto state = weak.lock();
    // Another interface class gets an empty list; for the driver's own class the attached
    // recorders follow in the order they were plugged.
    if (!state || std::memcmp(&classGuid, &kZvoUsbInterfaceClass, sizeof(GUID)) != 0) return paths;
    std::lock_guard<std::mutex> lock(state->m);
    for (auto& [id, device] : state->devices) {
      std::lock_guard<std::mutex> deviceLock(device->m);
      if (device->attached) paths.push_back(device->path);
    }
    return paths;
  });
}

// Held opens are released first, since they would otherwise go on waiting. After the callbacks are
// removed, each recorder is detached and its waiting requests fail. Files still open keep their
// device alive but get ERROR_DEVICE_NOT_CONNECTED from then on.
SimulatedKernelDriver::~SimulatedKernelDriver() {
  holdOpens(false);
  standin::kernel::setDeviceOpener(nullptr);
  standin::setupapi::setInterfaceSource(nullptr);
  std::lock_guard<std::mutex> lock(state_->m);
  for (auto& [id, device] : state_->devices) {
    std::lock_guard<std::mutex> deviceLock(device->m);
    device->attached = false;
    device->failAll();
  }
}

// The recorder is fully registered before the arrival is announced, and the announcement is made
// with State::m released, because a listener that opens or lists the device needs that lock.
SimDeviceId SimulatedKernelDriver::plug(RecorderSetup setup, bool notify) {
  auto device = std::make_shared<Device>();
  {
    std::lock_guard<std::mutex> lock(state_->m);
    device->id = state_->nextId++;
    char path[128];
    // The id keeps recorders with equal vendor and product ids apart: the first one plugged has
    // zvo0001 in its path. Ids are not reused, so plugging again gives a new path.
    std::snprintf(path, sizeof path, "\\\\?\\usb#vid_%04x&pid_%04x#zvo%04d#", setup.vendorId, setup.productId, device->id);
    device->path = path + guidText(kZvoUsbInterfaceClass);
    device->behaviour = setup.behaviour ? setup.behaviour : std::make_shared<SilentRecorder>();
    // Moved last, because the lines above still read from setup.
    device->setup = std::move(setup);
    state_->devices[device->id] = device;
  }
  if (notify) standin::winman::broadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, kZvoUsbInterfaceClass, device->path);
  return device->id;
}

// Marks the recorder detached and fails its requests under one lock, but leaves it in the map, so
// its path and behaviour can still be asked for. An unknown id or a second unplug returns without
// an announcement.
void SimulatedKernelDriver::unplug(SimDeviceId id, bool notify) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    auto it = state_->devices.find(id);
    if (it == state_->devices.end()) return;
    std::lock_guard<std::mutex> deviceLock(it->second->m);
    if (!it->second->attached) return;
    it->second->attached = false;
    it->second->failAll();
    path = it->second->path;
  }
  if (notify) standin::winman::broadcastDeviceInterfaceChange(DBT_DEVICEREMOVECOMPLETE, kZvoUsbInterfaceClass, path);
}

// Repeats the announcement without touching the recorder's state. It also works for an unplugged
// one, whose path is kept; an unknown id has an empty path and announces nothing.
void SimulatedKernelDriver::announceArrival(SimDeviceId id) {
  std::string path = devicePath(id);
  if (!path.empty()) standin::winman::broadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, kZvoUsbInterfaceClass, path);
}

std::string SimulatedKernelDriver::devicePath(SimDeviceId id) const {
  std::lock_guard<std::mutex> lock(state_->m);
  auto it = state_->devices.find(id);
  return it == state_->devices.end() ? std::string() : it->second->path;
}

bool SimulatedKernelDriver::attached(SimDeviceId id) const {
  std::lock_guard<std::mutex> lock(state_->m);
  auto it = state_->devices.find(id);
  if (it == state_->devices.end()) return false;
  std::lock_guard<std::mutex> deviceLock(it->second->m);
  return it->second->attached;
}

std::shared_ptr<RecorderBehaviour> SimulatedKernelDriver::behaviour(SimDeviceId id) const {
  std::lock_guard<std::mutex> lock(state_->m);
  auto it = state_->devices.find(id);
  return it == state_->devices.end() ? nullptr : it->second->behaviour;
}

std::vector<TraceEntry> SimulatedKernelDriver::trace() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->trace;
}

void SimulatedKernelDriver::clearTrace() {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->trace.clear();
}

void SimulatedKernelDriver::setTracing(bool on) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->tracing = on;
}

void SimulatedKernelDriver::addFault(FaultRule rule) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->faults.push_back(rule);
}

void SimulatedKernelDriver::clearFaults() {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->faults.clear();
}

// Counts listed reads and held requests. What completeNow() answers does not enter either list and
// so does not show up here.
size_t SimulatedKernelDriver::pendingRequests() const {
  std::lock_guard<std::mutex> lock(state_->m);
  size_t n = 0;
  for (auto& [id, device] : state_->devices) {
    std::lock_guard<std::mutex> deviceLock(device->m);
    n += device->reads.size() + device->held.size();
  }
  return n;
}

// Releasing wakes every waiting open. Each checks the flag again under the lock, so a new hold set
// before they run keeps them waiting.
void SimulatedKernelDriver::holdOpens(bool hold) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->holdOpens = hold;
  if (!hold) state_->opensReleased.notify_all();
}

size_t SimulatedKernelDriver::heldOpens() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->heldOpens;
}

size_t SimulatedKernelDriver::openFiles() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->openFiles;
}

bool waitUntil(const std::function<bool()>& done, DWORD milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    // Asked once more after the deadline, so a condition that came true during the last sleep
    // still counts. With 0 milliseconds this returns without sleeping at all.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace zvotest
