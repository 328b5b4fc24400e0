// Fuzzes the bus-command layer's reply parsing: a started driver with one
// simulated recorder that answers every command with bytes the fuzzer
// chooses, while the simulated kernel driver fails, cuts short, overstates
// or answers at once the requests the fuzzer picks. Each input drives one to
// three raw commands with fuzzer-chosen arguments into caller buffers of
// exactly the size the command's contract names, so that a write past them
// is a sanitizer report. A command that succeeds must have handed over
// exactly what the recorder answered it (worked out from the queued
// answers), so stale or misplaced bytes reported as success are faults too.
//
// Every answer is queued before the host reads and is padded to cover the
// longest read the command may make, so no read waits for a time-out; empty
// replies come from the kernel driver's short-reply fault.
//
// Input: [ops][per op: code, 8 argument bytes, fault count, 6 bytes a fault]
// [padding mode][reply segments: length byte (0xF0 and up: a second byte
// follows for longer ones), bytes].
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/CApi_ZvoRoot.h"
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoPackets.h"
#include "tests/support/recorder/SimulatedKernelDriver.h"
#include "tests/support/recorder/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

using zvotest::FaultRule;
using zvotest::TraceEntry;
using Bytes = std::vector<uint8_t>;

[[noreturn]] void fault(const char* what, long value) {
  std::fprintf(stderr, "%s (%ld)\n", what, value);
  std::abort();
}

// Reads the input front to back; 0 once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  Bytes rest() { return Bytes(data_ + at_, data_ + size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A recorder that answers each command with the next reply segment, padded
// as the padding mode says up to what the host may read for that command.
class FuzzRecorder : public zvotest::RecorderBehaviour {
 public:
  static constexpr uint8_t kReply = 0x82, kData = 0x84;  // product id 2

  void setScript(Bytes script, uint8_t pad) {
    std::lock_guard<std::mutex> lock(m_);
    script_ = std::move(script);
    at_ = 0;
    pad_ = pad;
  }

  // The answers queued since the last call, one a command in order.
  std::vector<Bytes> takeAnswers() {
    std::lock_guard<std::mutex> lock(m_);
    return std::exchange(answers_, {});
  }

  void onBulkOut(uint8_t endpoint, const uint8_t* data, size_t size, zvotest::RecorderEndpoints& io) override {
    if (endpoint != 2 || size < ZvoCommandBuffer::kHeaderSize) return;
    Bytes answer;
    {
      std::lock_guard<std::mutex> lock(m_);
      answer = segment();
      pad(answer, data[0], limit(data));
      answers_.push_back(answer);
    }
    io.clearIn(kReply);
    io.clearIn(kData);
    io.queueIn(kReply, answer);
    io.queueIn(kData, answer);
  }

 private:
  Bytes segment() {
    if (at_ >= script_.size()) return {};
    size_t n = script_[at_++];
    if (n >= 0xF0) n = (n - 0xEF) * 256 + (at_ < script_.size() ? script_[at_++] : 0);
    if (n > script_.size() - at_) n = script_.size() - at_;
    Bytes out(script_.begin() + static_cast<std::ptrdiff_t>(at_), script_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }

  // The most the host reads after this command: SRAM reads their chunk in
  // whole packets, flash commands at most a 32-page read or a bounded scan,
  // the rest one short reply.
  static size_t limit(const uint8_t* command) {
    const size_t count = command[2] | (command[3] << 8);
    if (command[0] == kZvoSRAMAccess && command[1] == 0x00)
      return ZvoDataPacket::PacketCount(count) * ZvoDataPacket::kMaxSize + 64;
    if (command[0] == kZvoFlashMemoryAccess) return 20000;
    return 128;
  }

  void pad(Bytes& answer, uint8_t code, size_t limit) {
    const uint8_t echo = (pad_ & 4) ? static_cast<uint8_t>(code ^ 0x80) : code;
    const uint8_t length = (pad_ & 3) == 1 ? static_cast<uint8_t>(pad_ >> 3) : 62;
    const size_t seed = answer.size();
    while (answer.size() < limit) {
      switch (pad_ & 3) {
        case 0:
        case 1:
          answer.push_back(echo);
          answer.push_back(length);
          for (int i = 0; i < 62; ++i) answer.push_back(static_cast<uint8_t>(counter_++));
          break;
        case 2:
          answer.push_back(seed ? answer[answer.size() - seed] : 0);
          break;
        default: answer.push_back(0); break;
      }
    }
  }

  std::mutex m_;
  std::vector<Bytes> answers_;
  Bytes script_;
  size_t at_ = 0;
  uint8_t pad_ = 0;
  uint8_t counter_ = 0;
};

struct Driver {
  zvotest::TempFolder folder;
  zvotest::SimulatedKernelDriver sim;
  std::shared_ptr<FuzzRecorder> recorder = std::make_shared<FuzzRecorder>();

  Driver() {
    zvotest::RecorderSetup setup;
    setup.behaviour = recorder;
    sim.plug(setup);
    std::string path = folder.path();
    if (theApp._StartDLL(path.data()) != -1) fault("the driver does not start", 0);
    select();
  }
  void select() {
    LONG_PTR count = 0, ids[kZvoCollectionSlots] = {};
    if (!zvotest::waitUntil([&] { return g_pZvoCollection->SelectZvo(0, &count, ids) && count == 1; }) ||
        !g_pZvoCollection->SelectZvo(ids[0], &count, ids))
      fault("the recorder is not listed", count);
  }
};

FaultRule faultRule(Input& in) {
  static const FaultRule::Action actions[] = {FaultRule::Action::FailAtOnce, FaultRule::Action::FailOnCompletion,
                                              FaultRule::Action::ShortReply, FaultRule::Action::OverstatedLength,
                                              FaultRule::Action::AnswerAtOnce};
  static const DWORD errors[] = {ERROR_GEN_FAILURE, ERROR_INVALID_PARAMETER, ERROR_DEVICE_NOT_CONNECTED};
  FaultRule rule;
  rule.action = actions[in.byte() % 5];
  switch (in.byte() % 4) {
    case 1: rule.kind = TraceEntry::Kind::IoControl; break;
    case 2: rule.kind = TraceEntry::Kind::Read; break;
    case 3: rule.kind = TraceEntry::Kind::Write; break;
    default: break;
  }
  const uint8_t timing = in.byte();
  rule.after = timing % 8;
  rule.times = (timing >> 3) % 4 == 3 ? -1 : (timing >> 3) % 4 + 1;
  rule.shortBytes = in.u16();
  rule.error = errors[in.byte() % 3];
  return rule;
}

// A caller buffer of exactly `n` bytes (one at least, so that it has an
// address), filled with a mark.
Bytes buffer(size_t n) { return Bytes(n ? n : 1, 0xC5); }

void expectAnswer(int answer, LONG count, LONG most, const char* what) {
  if (answer != -1 && answer != 0) fault(what, answer);
  if (count < 0 || count > most) fault(what, count);
}

CApi_ZvoRoot zvo;

// What a successful command must have delivered, worked out from the answers
// the recorder queued. The host's reads take the answer of their command
// from its start, and a read cut short ends the command in failure, so a
// success saw these bytes and no others (the command packet the reply
// overwrites among them).
FuzzRecorder* recorder = nullptr;
std::optional<std::vector<Bytes>> answers;  // taken at the first look after a command

const Bytes& answer(size_t i) {
  static const Bytes none;
  if (!answers) answers = recorder->takeAnswers();
  return i < answers->size() ? (*answers)[i] : none;
}
uint8_t at(const Bytes& b, size_t i) { return i < b.size() ? b[i] : 0; }

// The data of [code][length][data] packets from the start of `raw`, `need`
// bytes of it; nullopt where a packet is cut off or has another code.
std::optional<Bytes> framed(const Bytes& raw, uint8_t code, size_t need) {
  Bytes out;
  for (size_t p = 0; out.size() < need; p += 2 + raw[p + 1]) {
    if (p + 2 > raw.size() || raw[p] != code || raw[p + 1] > raw.size() - p - 2) return std::nullopt;
    const size_t n = std::min<size_t>(raw[p + 1], need - out.size());
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(p + 2),
               raw.begin() + static_cast<std::ptrdiff_t>(p + 2 + n));
  }
  return out;
}

// The scan's data: a first 64-byte packet [7][L][total][L - 4 data bytes],
// as many 64-byte packets [7][L][L data bytes] as whole 62-byte packets
// remained after it, then one of the rest; never more than the total.
Bytes scanned(const Bytes& raw) {
  const uint32_t total = at(raw, 2) | at(raw, 3) << 8 | at(raw, 4) << 16 | static_cast<uint32_t>(at(raw, 5)) << 24;
  Bytes out;
  auto take = [&](size_t from, size_t length) {
    for (size_t i = 0; i < length && out.size() < total; ++i) out.push_back(at(raw, from + i));
  };
  take(6, at(raw, 1) - 4u);
  const size_t whole = (total - out.size()) / 62;
  for (size_t k = 1; k <= whole; ++k) take(64 * k + 2, at(raw, 64 * k + 1));
  if (out.size() < total) take(64 * (whole + 1) + 2, at(raw, 64 * (whole + 1) + 1));
  return out;
}

void expectBytes(const uint8_t* got, const Bytes& expected, const char* what) {
  if (!std::equal(expected.begin(), expected.end(), got)) fault(what, static_cast<long>(expected.size()));
}

// One raw command with arguments from `a` (8 bytes).
void run(uint8_t code, Input& a) {
  const uint8_t b0 = a.byte(), b1 = a.byte();
  const uint16_t w = a.u16();
  const uint32_t d = a.u32();
  LONG count = 0x5A5A;
  switch (code % 15) {
    case 0: {  // system control, usually with the count its function wants
      static const uint8_t functions[] = {0x06, 0x07, 0x08, 0x09, 0x0A, 0x00, 0x05, 0x0B, 0xF0};
      static const LONG counts[] = {58, 26, 18, 4, 9, 0, 0, 0, 0};
      const size_t f = b0 % 9;
      const uint8_t function = (b1 & 1) ? b0 : functions[f];
      const LONG transfer = (b1 & 2) ? static_cast<int16_t>(w) : counts[f];
      Bytes data = buffer(function == 0x0A ? 9 : static_cast<size_t>(transfer > 0 ? transfer : 0));
      const int r = zvo._SystemControl(function, transfer, (b1 & 4) ? static_cast<LONG>(d) : 0, data.data(), &count);
      expectAnswer(r, count, 255, "system control");
      const Bytes& reply = answer(0);
      if (r == -1 && (function == 0x0A || (function >= 0x06 && function <= 0x09))) {
        const size_t wanted = function == 0x0A ? 9 : static_cast<size_t>(transfer);
        const size_t length = at(reply, 1);
        if (count != static_cast<LONG>(length)) fault("system control count", count);
        const size_t copy = length >= 2 ? std::min(length - 2, wanted) : 0;
        expectBytes(data.data(), Bytes(reply.begin() + 4, reply.begin() + 4 + static_cast<std::ptrdiff_t>(copy)),
                    "system control data");
        if (function == 0x09 && g_byOptionalHardware != at(reply, 3)) fault("optional hardware", g_byOptionalHardware);
      }
      break;
    }
    case 1: {  // page read
      const LONG pages = b0 % 34;
      const LONG address = (b1 & 1) ? static_cast<LONG>(d) : static_cast<LONG>((d & 0x3FFFF) << 8);
      Bytes data = buffer(static_cast<size_t>(pages) * 528);
      const int r = zvo._FlashMemoryAccess(0x00, pages, address, data.data(), &count);
      expectAnswer(r, count, pages * 528, "page read");
      if (r == -1 && count != pages * 528) fault("page read short but successful", count);
      if (r == -1) expectBytes(data.data(), framed(answer(0), 7, 528 * pages).value_or(Bytes(1)), "page data");
      break;
    }
    case 2: {  // spare-area read
      Bytes data = buffer(512);
      const int r = zvo._FlashMemoryAccess(0x11, (b1 & 1) ? b0 : 0, static_cast<LONG>((d & 0x1FFF) << 13),
                                           data.data(), &count);
      expectAnswer(r, count, 512, "spare-area read");
      if (r == -1 && count != 512) fault("spare-area read short but successful", count);
      if (r == -1) expectBytes(data.data(), framed(answer(0), 7, 512).value_or(Bytes(1)), "spare-area data");
      break;
    }
    case 3: {  // scan into a buffer of a size it is told
      const LONG capacity = 1 + w % 16384;
      Bytes data = buffer(static_cast<size_t>(capacity));
      const int r = zvo._FlashMemoryAccess(0x55, -capacity, 0, data.data(), &count);
      expectAnswer(r, count, capacity, "scan");
      if (r == -1) {
        const Bytes expected = scanned(answer(0));
        if (count != static_cast<LONG>(expected.size())) fault("scan count", count);
        expectBytes(data.data(), expected, "scan data");
      }
      break;
    }
    case 4: {  // buffer write, load, copy, fill
      static const uint8_t functions[] = {0x33, 0x22, 0x44, 0x66, 0x12};
      Bytes data = buffer(0x4200);
      const LONG transfer = (b1 & 1) ? static_cast<int16_t>(w) : w % 0x4201;
      const int r = zvo._FlashMemoryAccess(functions[b0 % 5], transfer, static_cast<LONG>(d), data.data(), &count);
      expectAnswer(r, count, 0x4200, "flash buffer command");
      break;
    }
    case 5: {  // SRAM read: small, around one chunk, or a few chunks
      LONG n = 0;
      switch (b1 % 4) {
        case 0: n = w % 400; break;
        case 1: n = 65534 - 200 + w % 400; break;
        case 2: n = w % (3 * 65534 + 100); break;
        default: n = -static_cast<LONG>(w); break;
      }
      Bytes data = buffer(static_cast<size_t>(n > 0 ? n : 0));
      const int r = zvo._SRAMAccess(0x00, n, static_cast<LONG>(d), data.data(), &count);
      expectAnswer(r, count, n > 0 ? n : 0, "SRAM read");
      if (r == -1 && count != (n > 0 ? n : 0)) fault("SRAM read short but successful", count);
      for (LONG done = 0, chunk = 0; r == -1 && done < n; done += 65534, ++chunk) {
        const size_t part = static_cast<size_t>(std::min<LONG>(65534, n - done));
        expectBytes(data.data() + done, framed(answer(static_cast<size_t>(chunk)), 4, part).value_or(Bytes(1)),
                    "SRAM data");
      }
      break;
    }
    case 6: {  // SRAM write
      const LONG n = w % 300;
      Bytes data = buffer(static_cast<size_t>(n));
      expectAnswer(zvo._SRAMAccess(b0 & 1 ? 0x11 : b0, n, static_cast<LONG>(d), data.data(), &count), count, 0x5A5A,
                   "SRAM write");
      break;
    }
    case 7:
    case 8: {  // boot memory read or write
      const LONG n = (b1 & 1) ? static_cast<int16_t>(w) : 32 * (w % 9);
      const LONG address = (b1 & 2) ? static_cast<LONG>(d) : static_cast<LONG>(d & 0xFFFF);
      Bytes data = buffer(static_cast<size_t>(n > 0 ? n : 0));
      const uint8_t function = code % 15 == 7 ? 0x00 : 0x11;
      const int r = zvo._BootMemoryAccess(function, n, address, data.data(), &count);
      expectAnswer(r, count, n > 0 ? n : 0, "boot memory access");
      if (r == -1 && function == 0x00 && count != n) fault("boot read short but successful", count);
      for (LONG block = 0; r == -1 && function == 0x00 && block < n / 32; ++block) {
        const Bytes& reply = answer(static_cast<size_t>(block));
        expectBytes(data.data() + 32 * block, Bytes(reply.begin() + 2, reply.begin() + 34), "boot data");
      }
      break;
    }
    case 9: {  // I2C
      Bytes data = buffer(b1);
      const int r = zvo._I2CAccess(b0, b1, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), data.data(), &count);
      expectAnswer(r, count, (b0 & 1) ? b1 : 0x5A5A, "I2C access");
      if (r == -1 && (b0 & 1)) {
        const Bytes& reply = answer(0);
        if (count != std::min<LONG>(at(reply, 1), b1)) fault("I2C count", count);
        expectBytes(data.data(), Bytes(reply.begin() + 2, reply.begin() + 2 + count), "I2C data");
      }
      break;
    }
    case 10: {  // clock
      uint8_t clock[7] = {59, 30, 12, 3, 31, 12, 26};
      const uint8_t function = (b1 & 1) ? b0 : (b0 & 1) ? 0x11 : 0x00;
      const uint8_t before[7] = {59, 30, 12, 3, 31, 12, 26};
      const int r = zvo._RTCAccess(function, clock);
      expectAnswer(r, 0, 0, "clock");
      const Bytes& reply = answer(0);
      const size_t filled = r == -1 && function == 0x00 ? std::min<size_t>(at(reply, 1), 7) : 0;
      for (size_t i = 0; i < 7; ++i) {
        const int expected = i < filled ? CApi_ZvoBusControl::m_ConvertBcdToInt(reply[2 + i]) : before[i];
        if (clock[i] != expected) fault("clock byte", static_cast<long>(i));
      }
      break;
    }
    case 11: expectAnswer(zvo._ResetControl(b0), 0, 0, "reset"); break;
    case 12: {
      float t = 0, h = 0;
      const int r = zvo._THAccess(&t, &h);
      expectAnswer(r, 0, 0, "temperature and humidity");
      const Bytes& reply = answer(0);
      if (r == -1 && (t != CApi_ZvoBusControl::m_ConvertTempHumToFloat(reply.data() + 2) ||
                      h != CApi_ZvoBusControl::m_ConvertTempHumToFloat(reply.data() + 4)))
        fault("temperature and humidity values", 0);
      break;
    }
    case 13: {
      LONG valid = 7;
      float p = 0;
      const int r = zvo._AtmPressureAccess(&valid, &p);
      expectAnswer(r, 0, 0, "pressure");
      if (valid != 0 && valid != -1) fault("pressure validity", valid);
      const Bytes& reply = answer(0);
      const bool present = r == -1 && (at(reply, 4) | at(reply, 5) << 8) == 0xFE01;
      if (r == -1 && (valid == -1) != present) fault("pressure validity", valid);
      if (present && p != static_cast<float>((at(reply, 2) | at(reply, 3) << 8) / 10.0)) fault("pressure value", 0);
      break;
    }
    default: expectAnswer(zvo._AbortAndResync(), 0, 0, "abort and resynchronise"); break;
  }
}

}  // namespace

// The transport's device records keep their interface path behind a pointer
// at an odd offset of the packed device-info layout, where the leak checker
// does not look for pointers; the path stays owned by the listed record.
extern "C" const char* __lsan_default_suppressions() { return "leak:NewDeviceRecord\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Driver* driver = new Driver();
  recorder = driver->recorder.get();
  Input in(data, size);
  const int ops = 1 + in.byte() % 3;
  struct Op {
    uint8_t code;
    uint8_t args[8];
    std::vector<FaultRule> faults;
  };
  std::vector<Op> list(static_cast<size_t>(ops));
  for (Op& op : list) {
    op.code = in.byte();
    for (uint8_t& b : op.args) b = in.byte();
    const int faults = in.byte() % 3;
    for (int i = 0; i < faults; ++i) op.faults.push_back(faultRule(in));
  }
  const uint8_t pad = in.byte();
  driver->recorder->setScript(in.rest(), pad);

  for (const Op& op : list) {
    driver->sim.clearFaults();
    for (const FaultRule& rule : op.faults) driver->sim.addFault(rule);
    Input args(op.args, sizeof op.args);
    recorder->takeAnswers();
    answers.reset();
    run(op.code, args);
  }
  driver->sim.clearFaults();
  driver->sim.clearTrace();
  if (!g_pZvoCollection->GetSelectedDeviceHandle()) driver->select();
  return 0;
}
