// The seam through which a simulated recorder answers what the host sends
// it. The simulated kernel driver owns the device's descriptors and pipes;
// a behaviour decides what the recorder does with the bytes written to it
// and what it puts on its IN endpoints.
#pragma once

#include "Driver_Code/link/UsbKernelInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvotest {

// The IN side of one simulated device, as its behaviour sees it. Bytes queued
// on an endpoint are handed to the host's reads in order; a read takes what
// is there up to its length and waits while nothing is.
class RecorderEndpoints {
 public:
  virtual ~RecorderEndpoints() = default;
  virtual void queueIn(uint8_t endpoint, const uint8_t* data, size_t size) = 0;
  void queueIn(uint8_t endpoint, const std::vector<uint8_t>& data) { queueIn(endpoint, data.data(), data.size()); }
  virtual void clearIn(uint8_t endpoint) = 0;
  virtual size_t queuedIn(uint8_t endpoint) const = 0;
};

// What a recorder does. Calls come one at a time per device, never with the
// simulator's locks held, so a behaviour may queue data from inside them.
class RecorderBehaviour {
 public:
  virtual ~RecorderBehaviour() = default;

  // The host wrote `size` bytes to OUT endpoint `endpoint` (commands arrive on
  // pipe 2).
  virtual void onBulkOut(uint8_t endpoint, const uint8_t* data, size_t size, RecorderEndpoints& io) = 0;

  // A control request on the default pipe. For an IN request (bit 7 of
  // bmRequestType) fill `data` with at most setup.wLength bytes; for an OUT
  // request `data` holds what the host sent. Answer false to stall it.
  virtual bool onControl(const UsbSetupPacket& setup, std::vector<uint8_t>& data, RecorderEndpoints& io) {
    (void)setup, (void)data, (void)io;
    return true;
  }

  // The kernel driver's abort-and-resynchronise request reached the device.
  virtual void onAbortAndResync(RecorderEndpoints& io) { (void)io; }
};

// A recorder that accepts everything and never answers.
class SilentRecorder : public RecorderBehaviour {
 public:
  void onBulkOut(uint8_t, const uint8_t*, size_t, RecorderEndpoints&) override {}
};

}  // namespace zvotest
