// A simulated USB kernel driver with simulated recorders behind it, plugged
// into the native platform stand-ins: its devices are listed by the SetupAPI
// enumeration, opened by CreateFile of their interface path (or of a pipe
// path below it), answer ReadFile, WriteFile and DeviceIoControl with the
// kernel driver's request codes and packet layouts, complete overlapped
// requests through the kernel's completion machinery, and announce arrivals
// and removals as device-interface notifications.
//
// One simulator may exist at a time; it installs itself on construction and
// removes itself on destruction.
#pragma once

#include "tests/support/recorder/RecorderBehaviour.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvotest {

using SimDeviceId = int;

struct RecorderSetup {
  WORD vendorId = kZvoUsbVendorId;
  WORD productId = kZvoUsbProductId2;
  WORD deviceId = 1;  // bcdDevice
  BYTE interfaceNumber = 0;
  BYTE alternateSetting = 0;
  std::shared_ptr<RecorderBehaviour> behaviour;  // null: a SilentRecorder
};

// One request as the kernel driver received it.
struct TraceEntry {
  enum class Kind { Open, Read, Write, IoControl };
  Kind kind = Kind::Open;
  SimDeviceId device = -1;
  std::string path;         // the opened path (device or pipe)
  int endpoint = -1;        // pipe files and pipe packets: the endpoint; else -1
  DWORD ioctl = 0;          // IoControl: the request code
  UsbSetupPacket setup{};   // control requests: the setup packet
  std::vector<uint8_t> out; // bytes the host sent (data only, without packet headers)
  DWORD lengthAsked = 0;    // reads and IN packets: the length asked for
};

// A fault the next matching requests meet. A field left empty matches any.
struct FaultRule {
  enum class Action {
    FailAtOnce,        // the request is refused with `error`
    FailOnCompletion,  // the request goes pending, then completes with `error`
    ShortReply,        // a read delivers at most `shortBytes` bytes
    NeverComplete,     // the request stays pending until its file is closed
    OverstatedLength,  // a returned packet claims `shortBytes` more data bytes than it carries
    AnswerAtOnce,      // not a failure: the request completes within the call instead of going pending
  };
  Action action = Action::FailAtOnce;
  DWORD error = ERROR_GEN_FAILURE;
  DWORD shortBytes = 0;
  std::optional<TraceEntry::Kind> kind;
  std::optional<DWORD> ioctl;
  std::optional<int> endpoint;
  std::optional<SimDeviceId> device;
  int after = 0;  // matching requests let through before it hits
  int times = 1;  // how many requests it hits; -1 for all
};

class SimulatedKernelDriver {
 public:
  SimulatedKernelDriver();
  ~SimulatedKernelDriver();
  SimulatedKernelDriver(const SimulatedKernelDriver&) = delete;
  SimulatedKernelDriver& operator=(const SimulatedKernelDriver&) = delete;

  // Attaches a device; with `notify` the arrival is announced and this call
  // returns once the registered windows have handled it.
  SimDeviceId plug(RecorderSetup setup, bool notify = true);
  // Detaches a device: its pending requests fail, its open files fail every
  // later request, and with `notify` the removal is announced.
  void unplug(SimDeviceId device, bool notify = true);
  // Announces an arrival again for a device that is attached.
  void announceArrival(SimDeviceId device);

  std::string devicePath(SimDeviceId device) const;
  bool attached(SimDeviceId device) const;
  std::shared_ptr<RecorderBehaviour> behaviour(SimDeviceId device) const;

  std::vector<TraceEntry> trace() const;
  void clearTrace();
  // Off: neither requests nor the opens of their files are added to the
  // trace (for long downloads, whose trace would grow with every block).
  void setTracing(bool on);
  void addFault(FaultRule rule);
  void clearFaults();
  // While held, every CreateFile of a simulated path waits (for the paths the
  // host opens while it holds a lock of its own).
  void holdOpens(bool hold);
  // Opens waiting because of holdOpens.
  size_t heldOpens() const;
  // Requests waiting for data or held by a NeverComplete fault.
  size_t pendingRequests() const;
  // Files of simulated devices the host holds open.
  size_t openFiles() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Waits (polling) until `done` answers true or `milliseconds` pass.
bool waitUntil(const std::function<bool()>& done, DWORD milliseconds = 5000);

}  // namespace zvotest
