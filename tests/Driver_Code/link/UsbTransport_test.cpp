// The USB transport against the simulated kernel driver.
#include "Driver_Code/link/UsbTransport.h"

#include "tests/support/recorder/ScopedTimeouts.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"

#include <gtest/gtest.h>
#include <dbt.h>
#include <device_notify_standin.h>
#include <kernel_standin.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace zvotest;

namespace {

// Answers every bulk write with the same bytes on IN endpoint 0x82.
class EchoRecorder : public RecorderBehaviour {
 public:
  // Ignores which endpoint was written. The echo stays queued until a read on 0x82 fetches it, so
  // a test can write first and read later.
  void onBulkOut(uint8_t, const uint8_t* data, size_t size, RecorderEndpoints& io) override {
    io.queueIn(0x82, data, size);
  }
  void onAbortAndResync(RecorderEndpoints&) override { ++aborts; }
  // Atomic, so a call made on another thread than the test's is counted without a lock.
  std::atomic<int> aborts{0};
};

// What the callbacks saw. Arrivals are reported on another thread than the test's, so the mutex
// must be held for every access. The three attach lists grow together: the same index means the
// same device.
struct Events {
  std::mutex m;
  std::vector<HANDLE> attached;
  std::vector<WORD> attachedProducts;
  std::vector<HANDLE> detached;
  std::vector<DWORD> attachThreads;
};

// userData is the address of the fixture's Events, passed through the event table. The product id
// is read here, while pInfo is at hand, and the handle is kept for the transfers the tests make
// later.
BOOL WINAPI OnAttach(HANDLE hDevice, const UsbDeviceInfo* pInfo, ULONG_PTR userData) {
  auto* events = reinterpret_cast<Events*>(userData);
  std::lock_guard<std::mutex> lock(events->m);
  events->attached.push_back(hDevice);
  events->attachedProducts.push_back(pInfo->deviceDescriptor.idProduct);
  events->attachThreads.push_back(GetCurrentThreadId());
  return TRUE;
}

BOOL WINAPI OnDetach(HANDLE hDevice, ULONG_PTR userData) {
  auto* events = reinterpret_cast<Events*>(userData);
  std::lock_guard<std::mutex> lock(events->m);
  events->detached.push_back(hDevice);
  return TRUE;
}

// Both product ids under one vendor. The transport gets the number of entries separately, so the 2
// in start() must change with this table.
const UsbMatchEntry kMatch[] = {{kZvoUsbVendorId, 2}, {kZvoUsbVendorId, 3}};

class UsbTransportTest : public ::testing::Test {
 protected:
  // The simulated driver is a member and already exists here, so the baseline includes its
  // handles. What is above it later belongs to the transport.
  void SetUp() override { baseHandles_ = standin::kernel::liveHandleCount(); }
  // A test that stops the transport itself must set transport_ back to INVALID_HANDLE_VALUE, or it
  // would be stopped a second time here. Whatever the test did, no simulated file may stay open.
  void TearDown() override {
    if (transport_ != INVALID_HANDLE_VALUE) Usb_Stop(transport_);
    EXPECT_EQ(sim_.openFiles(), 0u);
  }

  // A failed ASSERT leaves only this function and the calling test runs on, so tests check
  // attachedCount() before they use a handle.
  void start() {
    UsbEventTable table = {OnAttach, OnDetach, reinterpret_cast<ULONG_PTR>(&events_)};
    ASSERT_EQ(Usb_Start(&transport_, kMatch, 2, &table), USB_SUCCESS);
    ASSERT_NE(transport_, INVALID_HANDLE_VALUE);
  }

  size_t attachedCount() {
    std::lock_guard<std::mutex> lock(events_.m);
    return events_.attached.size();
  }
  // Uses at(), so a missing device throws instead of reading past the end.
  HANDLE attachedAt(size_t i) {
    std::lock_guard<std::mutex> lock(events_.m);
    return events_.attached.at(i);
  }

  // Starts with one echoing recorder and answers its handle.
  HANDLE startWithRecorder(WORD productId = 2) {
    echo_ = std::make_shared<EchoRecorder>();
    RecorderSetup setup;
    setup.productId = productId;
    setup.behaviour = echo_;
    // Plugged in without an announcement and before the start, so the transport has to find the
    // recorder by listing the devices present.
    device_ = sim_.plug(setup, false);
    start();
    EXPECT_EQ(attachedCount(), 1u);
    // Answers null when nothing was attached; the failed EXPECT above has already recorded why.
    return attachedCount() ? attachedAt(0) : nullptr;
  }

  std::vector<TraceEntry> traceOf(TraceEntry::Kind kind) {
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : sim_.trace())
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  // Declared first and so destroyed last: the simulated driver outlives the events and the
  // behaviour declared after it. The transport has been stopped by then, in TearDown.
  SimulatedKernelDriver sim_;
  Events events_;
  HANDLE transport_ = INVALID_HANDLE_VALUE;
  std::shared_ptr<EchoRecorder> echo_;
  SimDeviceId device_ = -1;
  size_t baseHandles_ = 0;
};

TEST_F(UsbTransportTest, StartReportsMatchingRecordersOnTheCallersThreadAndSkipsRefusedDevices) {
  // A controller still waiting for firmware (device id 0) comes first: the
  // recorders listed after it must still be found.
  RecorderSetup waiting;
  waiting.deviceId = 0;
  sim_.plug(waiting, false);
  RecorderSetup p2;
  sim_.plug(p2, false);
  RecorderSetup other;
  // A product id that is not in kMatch.
  other.productId = 7;
  sim_.plug(other, false);
  RecorderSetup p3;
  p3.productId = 3;
  sim_.plug(p3, false);
  RecorderSetup firmware3;
  // The product id is the default 2 and matches, so this recorder is refused for its device id
  // alone.
  firmware3.deviceId = 3;
  sim_.plug(firmware3, false);

  start();
  // Held to the end of the test while the lists are read directly. attachedCount() and
  // attachedAt() must not be called from here on, as they take the same mutex, which is not
  // recursive.
  std::lock_guard<std::mutex> lock(events_.m);
  EXPECT_EQ(events_.attachedProducts, (std::vector<WORD>{2, 3}));
  for (DWORD thread : events_.attachThreads) EXPECT_EQ(thread, GetCurrentThreadId());
  // A device handle is the address of its record, which points to itself and to the transport that
  // listed it.
  const auto* record = static_cast<const UsbDeviceRecord*>(events_.attached[0]);
  EXPECT_EQ(record->pSelf, record);
  EXPECT_EQ(record->pContext, transport_);
}

TEST_F(UsbTransportTest, ArrivalAndRemovalAreReportedAndARemovedHandleIsRefused) {
  start();
  EXPECT_EQ(attachedCount(), 0u);
  RecorderSetup setup;
  setup.behaviour = std::make_shared<EchoRecorder>();
  // Announced this time. The check that follows does not wait, so the arrival must have been
  // handled when plug returns.
  SimDeviceId id = sim_.plug(setup);
  ASSERT_EQ(attachedCount(), 1u);
  HANDLE hDevice = attachedAt(0);
  {
    // The inner block frees the lock before the next announcements. Their callbacks run on another
    // thread and need it, so holding it longer could block them for good.
    std::lock_guard<std::mutex> lock(events_.m);
    EXPECT_NE(events_.attachThreads[0], GetCurrentThreadId());
  }

  // The same interface arriving again is refused and not reported, also
  // under its name in capitals: paths compare without regard to case.
  sim_.announceArrival(id);
  EXPECT_EQ(attachedCount(), 1u);
  std::string upper = sim_.devicePath(id);
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Without a small letter in the path the capitals would be the same string, and the next check
  // would prove nothing new.
  ASSERT_NE(upper, sim_.devicePath(id));
  standin::winman::broadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, kZvoUsbInterfaceClass, upper);
  EXPECT_EQ(attachedCount(), 1u);

  sim_.unplug(id);
  {
    std::lock_guard<std::mutex> lock(events_.m);
    ASSERT_EQ(events_.detached.size(), 1u);
    EXPECT_EQ(events_.detached[0], hDevice);
  }
  BYTE buffer[4] = {};
  // Starts at 9 so that the 0 below must have been written by the refused transfer.
  DWORD count = 9;
  EXPECT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x82, buffer, 4, &count, 100), USB_ERROR_NO_DEVICE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Usb_SetInterface(hDevice, 0, 0), USB_ERROR_NO_DEVICE);
  EXPECT_EQ(Usb_Transfer(nullptr, 0, TRUE, 0x82, buffer, 4, &count, 100), USB_ERROR_NO_DEVICE);
}

TEST_F(UsbTransportTest, PipeNumbersNameTheEndpointPaths) {
  HANDLE hDevice = startWithRecorder();
  const std::string path = sim_.devicePath(device_);
  struct Case {
    DWORD pipe;
    const char* suffix;
  };
  // The pipe number becomes three decimal digits: 0x81 is 129 and 0x82 is 130. Each transfer is
  // asked for as a write, even on the IN pipes, so the name is seen to follow the number and not
  // the direction.
  for (const Case& c : {Case{2, "\\ENDPOINT002"}, Case{0x81, "\\ENDPOINT129"}, Case{0x82, "\\ENDPOINT130"}}) {
    sim_.clearTrace();
    BYTE byte = 0x5A;
    DWORD count = 0;
    // The result is ignored on purpose, since only the path that was opened matters here.
    Usb_Transfer(hDevice, 0, FALSE, c.pipe, &byte, 1, &count, 100);
    auto opens = traceOf(TraceEntry::Kind::Open);
    ASSERT_EQ(opens.size(), 1u) << c.suffix;
    EXPECT_EQ(opens[0].path, path + c.suffix);
  }
}

TEST_F(UsbTransportTest, BulkWriteThenReadMovesTheBytes) {
  HANDLE hDevice = startWithRecorder();
  BYTE command[64];
  // The largest value is 63 * 3 = 189, so nothing wraps and all 64 bytes differ. A shifted or
  // repeated byte would show in the comparison.
  for (int i = 0; i < 64; ++i) command[i] = static_cast<BYTE>(i * 3);
  DWORD sent = 0;
  ASSERT_EQ(Usb_Transfer(hDevice, 0, FALSE, 2, command, 64, &sent, 1000), USB_SUCCESS);
  EXPECT_EQ(sent, 64u);
  BYTE reply[64] = {};
  DWORD received = 0;
  ASSERT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x82, reply, 64, &received, 1000), USB_SUCCESS);
  EXPECT_EQ(received, 64u);
  EXPECT_EQ(std::memcmp(reply, command, 64), 0);
}

// Long downloads switch the trace off so that it does not grow with every
// block: then no request is listed, the opens of the files included, and
// switched on again it lists them once more.
TEST_F(UsbTransportTest, TracingOffListsNoRequestNorOpen) {
  HANDLE hDevice = startWithRecorder();
  // One write and one read of its echo, so each call leaves the queue empty for the next.
  auto moveBytes = [&] {
    BYTE command[64] = {1, 2, 3};
    DWORD sent = 0, received = 0;
    ASSERT_EQ(Usb_Transfer(hDevice, 0, FALSE, 2, command, 64, &sent, 1000), USB_SUCCESS);
    ASSERT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x82, command, 64, &received, 1000), USB_SUCCESS);
  };
  sim_.setTracing(false);
  // Cleared after tracing goes off, which removes what the start has listed, so the trace must
  // stay empty from here.
  sim_.clearTrace();
  moveBytes();
  EXPECT_TRUE(sim_.trace().empty());
  sim_.setTracing(true);
  moveBytes();
  // One open for the write and one for the read: files are not kept open between transfers, as the
  // earlier moveBytes had used the same two pipes.
  EXPECT_EQ(traceOf(TraceEntry::Kind::Open).size(), 2u);
  EXPECT_EQ(traceOf(TraceEntry::Kind::Write).size(), 1u);
  EXPECT_EQ(traceOf(TraceEntry::Kind::Read).size(), 1u);
}

TEST_F(UsbTransportTest, FailuresMapToTheTransportsCodes) {
  HANDLE hDevice = startWithRecorder();
  struct Case {
    FaultRule::Action action;
    DWORD error;
    DWORD expected;
  };
  const Case cases[] = {
      {FaultRule::Action::NeverComplete, 0, USB_ERROR_TIMEOUT},
      {FaultRule::Action::FailOnCompletion, ERROR_INVALID_PARAMETER, USB_ERROR_INVALID_PARAMETER},
      {FaultRule::Action::FailOnCompletion, ERROR_GEN_FAILURE, USB_ERROR_DEVICE_IO},
      {FaultRule::Action::FailAtOnce, ERROR_GEN_FAILURE, USB_ERROR_DEVICE_IO},
  };
  for (const Case& c : cases) {
    FaultRule rule;
    rule.action = c.action;
    rule.error = c.error;
    // Limits the fault to reads.
    rule.kind = TraceEntry::Kind::Read;
    sim_.addFault(rule);
    BYTE buffer[8];
    DWORD count = 5;
    // A time-out of 0 keeps the case that never completes from waiting. The other cases must still
    // answer their own error and not the time-out.
    EXPECT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x82, buffer, 8, &count, 0), c.expected);
    EXPECT_EQ(count, 0u);
    // The abandoned request is cancelled and its file closed.
    EXPECT_EQ(sim_.pendingRequests(), 0u);
    EXPECT_EQ(sim_.openFiles(), 0u);
  }
  // A read that finds nothing waits for its time-out as well.
  BYTE buffer[8];
  DWORD count = 0;
  // No fault is set here and nothing was written, so there is no echo to read.
  EXPECT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x82, buffer, 8, &count, 0), USB_ERROR_TIMEOUT);
}

TEST_F(UsbTransportTest, UnpluggingDuringAWaitingReadEndsItAtOnce) {
  HANDLE hDevice = startWithRecorder();
  std::thread unplugger([&] {
    // Waits until the read is pending. An earlier removal would take the handle off the list and
    // the transfer would be refused as USB_ERROR_NO_DEVICE instead.
    waitUntil([&] { return sim_.pendingRequests() == 1; });
    sim_.unplug(device_);
  });
  BYTE buffer[64];
  DWORD count = 3;
  // Ended by the removal, not by its time-out (which would answer
  // USB_ERROR_TIMEOUT).
  EXPECT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x84, buffer, 64, &count, 8000), USB_ERROR_DEVICE_IO);
  EXPECT_EQ(count, 0u);
  // After the join unplug() has returned, so the last transfer cannot overtake the removal.
  unplugger.join();
  // The removal has been handled: the handle is no longer listed.
  EXPECT_EQ(Usb_Transfer(hDevice, 0, TRUE, 0x84, buffer, 64, &count, 100), USB_ERROR_NO_DEVICE);
}

TEST_F(UsbTransportTest, CommandAndResponseUsesOneRequestWhenBothBuffersAreGiven) {
  HANDLE hDevice = startWithRecorder();
  BYTE command[64] = {7, 1, 2, 0};
  BYTE reply[64] = {};
  DWORD sent = 0, received = 0;
  sim_.clearTrace();
  // The recorder echoes 64 bytes but only 4 are asked for, so the two counts differ and a mix-up
  // of sent and received would show.
  ASSERT_EQ(Usb_SendCmdAndReceiveResponse(hDevice, 0, 2, command, 64, &sent, 0x82, reply, 4, &received, 1000),
            USB_SUCCESS);
  EXPECT_EQ(sent, 64u);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(std::memcmp(reply, command, 4), 0);
  auto requests = traceOf(TraceEntry::Kind::IoControl);
  // Command and reply travel in a single request, whose trace entry holds both the bytes sent and
  // the reply length asked for.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ioctl, static_cast<DWORD>(IOCTL_ZVO_PIPE_WRITE_READ));
  EXPECT_EQ(requests[0].out, std::vector<uint8_t>(command, command + 64));
  EXPECT_EQ(requests[0].lengthAsked, 4u);
}

TEST_F(UsbTransportTest, CommandAndResponseWithOneBufferIsAPlainPipeTransfer) {
  HANDLE hDevice = startWithRecorder();
  BYTE command[64] = {1, 2, 3};
  // Starts at 7 to show that the count of the missing half is set to 0 and not left alone.
  DWORD sent = 0, received = 7;
  sim_.clearTrace();
  ASSERT_EQ(Usb_SendCmdAndReceiveResponse(hDevice, 0, 2, command, 64, &sent, 0, nullptr, 0, &received, 1000),
            USB_SUCCESS);
  EXPECT_EQ(sent, 64u);
  EXPECT_EQ(received, 0u);
  auto writes = traceOf(TraceEntry::Kind::Write);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].endpoint, 2);
  EXPECT_TRUE(traceOf(TraceEntry::Kind::IoControl).empty());

  // Here the reply buffer is null although 4 bytes are asked for, and the command pipe is 0. The
  // call is refused as a bad parameter.
  EXPECT_EQ(Usb_SendCmdAndReceiveResponse(hDevice, 0, 0, command, 64, &sent, 0x82, nullptr, 4, &received, 1000),
            USB_ERROR_INVALID_PARAMETER);
}

TEST_F(UsbTransportTest, AReplyCountsOnlyTheBytesThatCame) {
  HANDLE hDevice = startWithRecorder();
  struct Case {
    const char* what;
    FaultRule::Action action;
    DWORD faultBytes;
    DWORD expected;  // of the 4 bytes echoed
  };
  const Case cases[] = {
      {"a short reply", FaultRule::Action::ShortReply, 2, 2},
      {"a packet claiming more than it carries", FaultRule::Action::OverstatedLength, 40, 4},
  };
  for (const Case& c : cases) {
    FaultRule rule;
    rule.action = c.action;
    // The meaning depends on the action: 2 is how many bytes the short reply delivers, while 40 is
    // the length a packet claims although it carries only 4.
    rule.shortBytes = c.faultBytes;
    rule.ioctl = IOCTL_ZVO_PIPE_WRITE_READ;
    sim_.addFault(rule);
    BYTE command[4] = {9, 8, 7, 6};
    BYTE reply[64];
    // The filler shows where copying stopped: the byte right after the counted ones must still be
    // 0xEE, so neither the claimed 40 bytes nor the rest of the echo may reach the buffer.
    std::memset(reply, 0xEE, sizeof reply);
    DWORD sent = 0, received = 0;
    ASSERT_EQ(Usb_SendCmdAndReceiveResponse(hDevice, 0, 2, command, 4, &sent, 0x82, reply, 64, &received, 1000),
              USB_SUCCESS)
        << c.what;
    EXPECT_EQ(received, c.expected) << c.what;
    EXPECT_EQ(std::memcmp(reply, command, c.expected), 0) << c.what;
    EXPECT_EQ(reply[c.expected], 0xEE) << c.what;
    // What a short reply left behind is not the next case's.
    BYTE drain[8];
    DWORD drained = 0;
    // The result is ignored, since there may be nothing to drain and the read then just runs into
    // its 50 ms.
    Usb_Transfer(hDevice, 0, TRUE, 0x82, drain, 8, &drained, 50);
  }
}

// Answers IN control requests with a fixed pattern and remembers OUT data.
class ControlRecorder : public RecorderBehaviour {
 public:
  void onBulkOut(uint8_t, const uint8_t*, size_t, RecorderEndpoints&) override {}
  bool onControl(const UsbSetupPacket& setup, std::vector<uint8_t>& data, RecorderEndpoints&) override {
    // Bit 7 of bmRequestType gives the direction, and set means towards the host. The pattern is 3
    // bytes long whatever length was asked for, which lets a test tell the bytes received from the
    // bytes requested.
    if (setup.bmRequestType & 0x80) {
      data = {0xA1, 0xB2, 0xC3};
    } else {
      lastOut = data;
    }
    return true;
  }
  std::vector<uint8_t> lastOut;
};

TEST_F(UsbTransportTest, DefaultPipeTransfersCarryTheSetupPacket) {
  auto control = std::make_shared<ControlRecorder>();
  RecorderSetup setup;
  setup.behaviour = control;
  sim_.plug(setup, false);
  start();
  ASSERT_EQ(attachedCount(), 1u);
  HANDLE hDevice = attachedAt(0);

  sim_.clearTrace();
  // The fields are request type, request, value, index and length. 0x40 has bit 7 clear, so the
  // recorder stores the byte in lastOut; 0xC0 further down has it set and gets the pattern.
  UsbSetupPacket out = {0x40, 0xA0, 0x7F92, 0, 1};
  BYTE reset = 1;
  DWORD count = 0;
  ASSERT_EQ(Usb_TransferDefaultPipe(hDevice, 0, FALSE, &out, &reset, 1, &count, 1000), USB_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(control->lastOut, std::vector<uint8_t>{1});

  UsbSetupPacket in = {0xC0, 0x01, 0, 0, 8};
  BYTE data[8] = {};
  ASSERT_EQ(Usb_TransferDefaultPipe(hDevice, 0, TRUE, &in, data, 8, &count, 1000), USB_SUCCESS);
  // 8 bytes were asked for and 3 came; the count follows what came, while the trace keeps the 8.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(data[2], 0xC3);

  auto requests = traceOf(TraceEntry::Kind::IoControl);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].ioctl, static_cast<DWORD>(IOCTL_ZVO_CONTROL_OUT));
  EXPECT_EQ(requests[0].setup.wValue, 0x7F92);
  EXPECT_EQ(requests[1].ioctl, static_cast<DWORD>(IOCTL_ZVO_CONTROL_IN));
  EXPECT_EQ(requests[1].setup.bRequest, 0x01);
  EXPECT_EQ(requests[1].lengthAsked, 8u);

  // A transfer without a setup packet is refused, and so is one without a buffer although its
  // length is 1.
  EXPECT_EQ(Usb_TransferDefaultPipe(hDevice, 0, FALSE, nullptr, &reset, 1, &count, 1000), USB_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Usb_TransferDefaultPipe(hDevice, 0, FALSE, &out, nullptr, 1, &count, 1000), USB_ERROR_INVALID_PARAMETER);
}

TEST_F(UsbTransportTest, AbortAndSetInterface) {
  HANDLE hDevice = startWithRecorder();
  ASSERT_EQ(Usb_AbortAndResync(hDevice, 1000), USB_SUCCESS);
  EXPECT_EQ(echo_->aborts.load(), 1);
  // The abort is the latest control request, so it is the last entry of that kind in the trace.
  EXPECT_EQ(traceOf(TraceEntry::Kind::IoControl).back().ioctl, static_cast<DWORD>(IOCTL_ZVO_ABORT_AND_RESYNC));
  EXPECT_EQ(Usb_SetInterface(hDevice, 0, 0), USB_SUCCESS);
  // Alternate setting 1 of interface 0 is refused, and so is interface 1 itself.
  EXPECT_EQ(Usb_SetInterface(hDevice, 0, 1), USB_ERROR_BAD_INTERFACE);
  EXPECT_EQ(Usb_SetInterface(hDevice, 1, 0), USB_ERROR_BAD_INTERFACE);
}

TEST_F(UsbTransportTest, AProbeThatFailsOrNeverCompletesLeavesTheDeviceUnlisted) {
  struct Case {
    const char* what;
    FaultRule::Action action;
    DWORD ioctl;
  };
  const Case cases[] = {
      // Waits out the descriptor time-out, then abandons the request.
      {"a configuration descriptor that never comes", FaultRule::Action::NeverComplete,
       IOCTL_ZVO_GET_CONFIG_DESCRIPTOR},
      // A request that came back failed has nothing left to wait for.
      {"a device descriptor that fails", FaultRule::Action::FailOnCompletion, IOCTL_ZVO_GET_DEVICE_DESCRIPTOR},
      {"an interface request that fails", FaultRule::Action::FailOnCompletion, IOCTL_ZVO_GET_INTERFACE},
  };
  // A descriptor that never comes is given up at once.
  ScopedTimeouts noWait(With(&ZvoTimeouts::descriptorMs, 0));
  // Each round plugs in one recorder, starts a transport of its own and takes both away again, so
  // a failed probe in one round cannot affect the next.
  for (const Case& c : cases) {
    FaultRule rule;
    rule.action = c.action;
    rule.ioctl = c.ioctl;
    sim_.addFault(rule);
    SimDeviceId id = sim_.plug(RecorderSetup{}, false);
    // start() asserts USB_SUCCESS, so a device that cannot be probed is left out without making
    // the whole start fail.
    start();
    EXPECT_EQ(attachedCount(), 0u) << c.what;
    // Giving up on a request must also cancel it, or it would still be pending here.
    EXPECT_EQ(sim_.pendingRequests(), 0u) << c.what;
    Usb_Stop(transport_);
    transport_ = INVALID_HANDLE_VALUE;
    // Otherwise the next start would find this recorder too, no longer under a fault, and attach
    // it.
    sim_.unplug(id, false);
  }
}

TEST_F(UsbTransportTest, RequestsAnsweredWithinTheCallSucceedAndLeaveNothingForTheNext) {
  // The device descriptor comes back within the call (its completion packet
  // still reaches the port); the two requests after it go pending.
  FaultRule atOnce;
  atOnce.action = FaultRule::Action::AnswerAtOnce;
  atOnce.ioctl = IOCTL_ZVO_GET_DEVICE_DESCRIPTOR;
  sim_.addFault(atOnce);
  sim_.plug(RecorderSetup{}, false);
  start();
  ASSERT_EQ(attachedCount(), 1u);
  HANDLE hDevice = attachedAt(0);
  // Byte 1 of a descriptor is its type, and 2 is the configuration descriptor. The completion left
  // by the device descriptor was therefore not mistaken for that of the next request.
  EXPECT_EQ(static_cast<UsbDeviceRecord*>(hDevice)->pInfo->configDescriptor[1], 2);

  atOnce.ioctl = IOCTL_ZVO_PIPE_WRITE;
  sim_.addFault(atOnce);
  BYTE command[8] = {1};
  DWORD sent = 0, unused = 0;
  // A reply buffer is given but its length is 0, so no reply is expected. The rule set above is
  // for the pipe write request, whose answer within the call must still count all 8 bytes.
  EXPECT_EQ(Usb_SendCmdAndReceiveResponse(hDevice, 0, 2, command, 8, &sent, 0x82, command, 0, &unused, 100),
            USB_SUCCESS);
  EXPECT_EQ(sent, 8u);
}

TEST_F(UsbTransportTest, StopForgetsEveryDeviceAndReleasesItsHandles) {
  HANDLE hDevice = startWithRecorder();
  Usb_Stop(transport_);
  transport_ = INVALID_HANDLE_VALUE;
  BYTE byte = 0;
  DWORD count = 0;
  // A stopped transport answers USB_ERROR_DEVICE_IO, unlike a removed device under a running one,
  // which gives USB_ERROR_NO_DEVICE.
  EXPECT_EQ(Usb_Transfer(hDevice, 0, FALSE, 2, &byte, 1, &count, 100), USB_ERROR_DEVICE_IO);
  // Back to the number from SetUp, so nothing the transport opened is left.
  EXPECT_EQ(standin::kernel::liveHandleCount(), baseHandles_);
  // Nothing listens any more: a later arrival is not reported.
  sim_.plug(RecorderSetup{});
  // The 1 is the recorder reported by the first start; the events are never cleared.
  EXPECT_EQ(attachedCount(), 1u);

  // And the transport starts again.
  start();
  // The new start finds both recorders that are plugged in, the first one again and the later
  // arrival: 1 + 2 = 3.
  EXPECT_EQ(attachedCount(), 3u);
}

TEST_F(UsbTransportTest, AStopThatCannotTakeTheListLeavesNoRecordPointingAtAFreedContext) {
  HANDLE hDevice = startWithRecorder();
  // A transfer holds the list while its pipe opens; the open does not return.
  sim_.holdOpens(true);
  // Written by the transfer thread and read only after the join, so it needs no lock.
  DWORD result = 0;
  std::thread transfer([&] {
    BYTE byte = 1;
    DWORD count = 0;
    result = Usb_Transfer(hDevice, 0, FALSE, 2, &byte, 1, &count, 1000);
  });
  // Once an open is held, the transfer is known to own the list. Stopping earlier could find the
  // list free and would not test the case.
  ASSERT_TRUE(waitUntil([&] { return sim_.heldOpens() == 1; }));
  // Kept because transport_ is reset below, while the context is still examined at the end.
  HANDLE stopped = transport_;
  {
    // The wait for the list expires at once; the stop gives up on it.
    ScopedTimeouts noWait(With(&ZvoTimeouts::deviceListLockMs, 0));
    // The zero time-out lasts for this call only. The stop returns without the list, so it must
    // leave the records and the context they point to in place.
    Usb_Stop(transport_);
  }
  transport_ = INVALID_HANDLE_VALUE;
  // The open has to be let go before the join, or the transfer thread would never end. It then
  // finishes with success, on a record that the stop did not take away.
  sim_.holdOpens(false);
  transfer.join();
  EXPECT_EQ(result, USB_SUCCESS);
  // The record is still listed and its context still allocated.
  EXPECT_EQ(static_cast<UsbDeviceRecord*>(hDevice)->pContext, stopped);
  EXPECT_EQ(static_cast<UsbTransportContext*>(stopped)->pfnAttach, OnAttach);
#if defined(__SANITIZE_ADDRESS__)
  // Kept on purpose with its record; the leak checker cannot see the pointer,
  // which sits unaligned in the packed device information.
  __lsan_ignore_object(static_cast<UsbDeviceRecord*>(hDevice)->pInfo->pszDevicePath);
#endif
}

}  // namespace
