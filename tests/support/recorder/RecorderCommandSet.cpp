/*
 * Plays the recorder's side of the command protocol: takes fixed-size command packets, applies
 * them to in-memory flash, SRAM, boot memory, clock and I2C registers, and queues answers.
 * onBulkOut cuts a host write into packets and passes them to execute, which dispatches on the
 * command code; handlers build answers with reply or framedData, and queue applies a pending fault
 * before they reach outgoing_. One mutex guards the state: public methods take it, while execute,
 * its handlers and the Locked helpers expect it held. Setters let a test prepare state that later
 * commands then see.
 */
#include "tests/support/recorder/RecorderCommandSet.h"

#include <algorithm>

namespace zvotest {
namespace {

constexpr size_t kHeader = 8;
constexpr size_t kPayload = RecorderCommandSet::kPacketSize - kHeader;
// An answer packet starts with the echoed command code and a data length, followed by at most this
// many data bytes.
constexpr size_t kPacketData = 62;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more shifted as
// an int would reach the sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The record length of each reading system-control function.
size_t systemRecordLength(uint8_t function) {
  switch (function) {
    case 0x06: return 58;
    case 0x07: return 26;
    case 0x08: return 18;
    case 0x09: return 4;
    case 0x0A: return 9;
    // Zero tells systemControl that the function has no record to answer with.
    default: return 0;
  }
}

// Copies `bytes` into `memory` at `address`, dropping what lies outside.
void store(std::vector<uint8_t>& memory, uint64_t address, const uint8_t* bytes, size_t count) {
  // The 64-bit address keeps `address + i` from wrapping when a command carries an address near
  // 0xFFFFFFFF.
  for (size_t i = 0; i < count && address + i < memory.size(); ++i) memory[address + i] = bytes[i];
}

// The result is `count` bytes long in any case; the part outside the memory holds `erased`.
std::vector<uint8_t> load(const std::vector<uint8_t>& memory, uint64_t address, size_t count, uint8_t erased) {
  std::vector<uint8_t> out(count, erased);
  for (size_t i = 0; i < count && address + i < memory.size(); ++i) out[i] = memory[address + i];
  return out;
}

}  // namespace

// Short answers leave on replyEndpoint_, framed bulk data on dataEndpoint_; product id 3 uses a
// different pair of endpoints from the rest.
RecorderCommandSet::RecorderCommandSet(uint16_t productId)
    : replyEndpoint_(productId == 3 ? 0x83 : 0x82),
      dataEndpoint_(productId == 3 ? 0x81 : 0x84),
      flashBuffer_(kBlockSize, 0xFF),
      sram_(kSramSize),
      boot_(kBootSize, 0xFF) {
  // A recognisable SRAM content, so that a read at the wrong address or a
  // packet out of order shows.
  uint32_t x = 0x12345678;
  // A fixed seed makes the content the same on each run, so tests can compare reads against
  // sram().
  for (auto& b : sram_) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
}

// Bytes after the last whole packet are dropped, and other endpoints are ignored.
void RecorderCommandSet::onBulkOut(uint8_t endpoint, const uint8_t* data, size_t size, RecorderEndpoints& io) {
  if (endpoint != 2) return;
  for (size_t at = 0; at + kPacketSize <= size; at += kPacketSize) {
    CommandRecord record;
    std::vector<std::pair<uint8_t, Packet>> answers;
    std::function<void(const CommandRecord&)> observer;
    {
      // The lock covers execution only. It is released before the endpoints and the observer are
      // called, so an observer may use this class's locking methods without deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      execute(data + at, record);
      if (commandLog_) commands_.push_back(record);
      // Swapping with an empty list also clears outgoing_ for the next packet.
      answers.swap(outgoing_);
      observer = observer_;
    }
    // A new command discards whatever the host left unread from earlier ones, even if it has no
    // answer itself. With several commands in one write, only answers to the last can remain.
    io.clearIn(replyEndpoint_);
    io.clearIn(dataEndpoint_);
    for (const auto& [number, packet] : answers) io.queueIn(number, packet);
    // Runs after the answer is queued, so whatever the observer changes affects later commands,
    // not this answer.
    if (observer) observer(record);
  }
}

// Arms one fault for the next answer to be queued. Commands without an answer leave it armed;
// `truncateTo` matters to Fault::Truncate alone.
void RecorderCommandSet::injectFault(Fault fault, size_t truncateTo) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  truncateTo_ = truncateTo;
}

void RecorderCommandSet::setCommandObserver(std::function<void(const CommandRecord&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<CommandRecord> RecorderCommandSet::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

// Turning the log off keeps what is already recorded and does not silence the observer.
void RecorderCommandSet::setCommandLog(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandLog_ = on;
}

void RecorderCommandSet::clearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

// Header layout: code, function, 16-bit count, 32-bit address, little-endian. The bytes 07 00 02
// 00 00 83 00 00 ask for a flash read of 2 pages from address 0x8300. Some handlers take a
// narrower count or address straight from `packet`.
void RecorderCommandSet::execute(const uint8_t* packet, CommandRecord& c) {
  c.code = packet[0];
  c.function = packet[1];
  c.count = le16(packet + 2);
  c.address = le32(packet + 4);
  std::copy(packet + kHeader, packet + kPacketSize, c.payload.begin());
  switch (c.code) {
    case 1: systemControl(c); break;
    case 2: i2cCommand(packet, c); break;
    case 3: clockCommand(packet, c); break;
    case 4: sramCommand(packet, c); break;
    case 5: bootCommand(packet, c); break;
    case 6:
      // Function 0xF0 holds the controller in reset and any other function releases it. The
      // restart effects apply only on a release that follows a hold, so they test heldInReset_
      // before it is updated below.
      if (c.function != 0xF0 && heldInReset_ && notReady_ == NotReady::UntilResetCycle) notReady_ = NotReady::No;
      if (c.function != 0xF0 && heldInReset_ && bootWrittenWhileHeld_) followBootImageLocked();
      // Has to follow the boot image step, which rewrites the identity texts and the pointers this
      // one relies on.
      if (c.function != 0xF0 && heldInReset_) followIdentityRecordLocked();
      if (c.function != 0xF0) bootWrittenWhileHeld_ = false;
      heldInReset_ = c.function == 0xF0;
      break;
    case 7: flashCommand(packet, c); break;
    case 8: sensorCommand(c); break;
    default: break;
  }
}

void RecorderCommandSet::systemControl(const CommandRecord& c) {
  const uint8_t f = c.function;
  // Status is answered from live fields, so it must be caught before the stored-record path, which
  // also knows a length for 0x09.
  if (f == 0x09) {
    reply(1, statusRecordLocked());
    return;
  }
  if (const size_t length = systemRecordLength(f); length > 0) {
    std::vector<uint8_t> record = systemRecords_[f];
    // Pads a short or absent record with zeros and cuts a long one; only the copy is changed.
    record.resize(length);
    reply(1, record);
    return;
  }
  // Functions 0x00 to 0x05, 0x0B and 0xF0 are counted and give no answer; the rest are ignored.
  if (f > 0x05 && f != 0x0B && f != 0xF0) return;
  ++systemCounts_[f];
  if (f == 0x00) recordingBits_ = 1;
  if (f == 0x01) recordingBits_ = 2;
  if (f == 0x02 || f == 0x03) recordingBits_ = 0;
  // Restarts the countdown that keeps status bit 3 set for the next flushReads_ status reads.
  if (f == 0x02 || f == 0x04) flushReadsLeft_ = flushReads_;
  // Any other counted function wakes the recorder; record reads return earlier and leave the sleep
  // state alone.
  asleep_ = f == 0x0B;
}

// The controller starts from its boot memory: the identity's first two text
// fields and device code, and the pointer table, are the boot image's.
void RecorderCommandSet::followBootImageLocked() {
  // The stored record has two bytes ahead of its fields, hence the 2 in the offsets: boot bytes
  // 208 to 235 land in record bytes 2 to 29.
  std::vector<uint8_t>& identity = systemRecords_[0x06];
  identity.resize(2 + 56, 0);
  std::copy_n(boot_.begin() + 208, 28, identity.begin() + 2);
  // This is byte 57, from which blocksLocked derives the flash size, so a new boot image can
  // change how many blocks exist.
  identity[2 + 55] = boot_[260];
  std::vector<uint8_t>& pointers = systemRecords_[0x07];
  pointers.resize(2 + 24, 0);
  std::copy_n(boot_.begin() + 288, 24, pointers.begin() + 2);
}

// Identity units read their first two identity texts from the identity
// record in P1's block when they start.
void RecorderCommandSet::followIdentityRecordLocked() {
  // Looks up with find, as operator[] would create empty records. Records too short for the fields
  // read below leave the identity unchanged.
  auto identity = systemRecords_.find(0x06);
  auto pointers = systemRecords_.find(0x07);
  if (identity == systemRecords_.end() || identity->second.size() < 2 + 56 || pointers == systemRecords_.end() ||
      pointers->second.size() < 2 + 8)
    return;
  const uint16_t unitType = le16(identity->second.data() + 2 + 52);
  if (unitType != 8 && unitType != 9) return;
  // The second pointer is a page address whose bits from 13 up are the block number: 0x2000 gives
  // block 1.
  const uint32_t block = le32(pointers->second.data() + 2 + 4) >> 13;
  auto it = block < blocksLocked() ? flash_.find(block) : flash_.end();
  // The block must have been written and carry type 1 in its first page; otherwise the texts stay
  // as they were.
  if (it == flash_.end() || it->second[8] != 1) return;
  std::copy_n(it->second.begin() + 16 + 220, 28, identity->second.begin() + 2);
}

// The byte is taken before the countdown moves, so a count of 2 shows the flush bit on exactly two
// reads. A negative count never runs down.
std::vector<uint8_t> RecorderCommandSet::statusRecordLocked() {
  const uint8_t status = statusByteLocked();
  if (flushReadsLeft_ > 0) --flushReadsLeft_;
  return {statusSpare_, optionalHardware_, status, level_};
}

void RecorderCommandSet::flashCommand(const uint8_t* packet, const CommandRecord& c) {
  // Bits 13 and up select the block, bits 8 to 12 the page: 0x8300 is block 4, page 3.
  const uint32_t block = c.address >> 13;
  switch (c.function) {
    case 0x00: {  // pages, possibly running on into the next blocks
      std::vector<uint8_t> data;
      data.reserve(static_cast<size_t>(c.count) * kPageSize);
      // A read of 5 pages from page 30 takes 2 pages here, then 3 from page 0 of the next block.
      uint32_t b = block, p = (c.address >> 8) & (kPagesPerBlock - 1);
      for (uint32_t i = 0; i < c.count;) {
        // Whole pages, one look-up per block.
        const uint32_t n = std::min<uint32_t>(c.count - i, kPagesPerBlock - p);
        // Blocks past the device's end read as erased, like unwritten ones.
        auto it = b < blocksLocked() ? flash_.find(b) : flash_.end();
        if (it == flash_.end()) {
          data.insert(data.end(), static_cast<size_t>(n) * kPageSize, 0xFF);
        } else {
          const auto from = it->second.begin() + static_cast<std::ptrdiff_t>(p * kPageSize);
          data.insert(data.end(), from, from + static_cast<std::ptrdiff_t>(n * kPageSize));
        }
        i += n, p = 0, ++b;
      }
      framedData(7, data);
      break;
    }
    case 0x11: {  // the 16 spare bytes of each page of the block
      std::vector<uint8_t> data;
      for (uint32_t p = 0; p < kPagesPerBlock; ++p)
        for (uint32_t k = 512; k < kPageSize; ++k) data.push_back(flashByte(block, p * kPageSize + k));
      framedData(7, data);
      break;
    }
    // Functions 0x22, 0x33 and 0x44 form a read-modify-write cycle: load a block into the buffer,
    // patch it, store it whole. The buffer keeps its content between commands.
    case 0x22: flashBuffer_ = blockBytes(block); break;
    // Here the address is a plain byte offset into the buffer, not a page address, and the length
    // is one byte limited to the packet's payload.
    case 0x33: {
      const size_t n = std::min<size_t>(packet[2], kPayload);
      store(flashBuffer_, c.address, packet + kHeader, n);
      break;
    }
    case 0x44:
      // Replaces the whole block, with no need for an erase first. The buffer is copied, so it can
      // be stored again in another block.
      if (block < blocksLocked()) flash_[block] = flashBuffer_;
      break;
    case 0x55: {
      const std::vector<uint8_t> data = scanBytes();
      const uint32_t total = scanTotal_.value_or(static_cast<uint32_t>(data.size()));
      std::vector<Packet> packets;
      // The announced total takes four data bytes of the first packet. A 256-byte scan therefore
      // goes out as 58, three times 62, and 12 bytes: five packets.
      size_t at = std::min<size_t>(data.size(), kPacketData - 4);
      Packet first{7, static_cast<uint8_t>(at + 4), static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                   static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 24)};
      first.insert(first.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
      first.resize(kPacketSize, 0);  // the host always takes a whole first packet
      packets.push_back(std::move(first));
      while (at < data.size()) {
        const size_t n = std::min(kPacketData, data.size() - at);
        Packet p{7, static_cast<uint8_t>(n)};
        p.insert(p.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
        packets.push_back(std::move(p));
        at += n;
      }
      queue(dataEndpoint_, std::move(packets));
      break;
    }
    case 0x66: {
      static constexpr uint8_t kFill[] = {0xFF, 0x00, 0x55};
      // The count selects the fill byte; the test keeps the index inside kFill, and larger counts
      // leave the buffer alone.
      if (c.count < 3) std::fill(flashBuffer_.begin(), flashBuffer_.end(), kFill[c.count]);
      break;
    }
    default: break;
  }
}

void RecorderCommandSet::sramCommand(const uint8_t* packet, const CommandRecord& c) {
  if (c.function == 0x11) {
    store(sram_, c.address, packet + kHeader, std::min<size_t>(packet[2], kPayload));
  } else if (c.function == 0x00) {
    framedData(4, load(sram_, c.address, c.count, 0x00));
  }
}

void RecorderCommandSet::bootCommand(const uint8_t* packet, const CommandRecord& c) {
  // Boot memory is addressed by 16 bits, and transfers are 32 bytes whatever the count says.
  const uint32_t address = le16(packet + 4);
  if (c.function == 0x11) {
    store(boot_, address, packet + kHeader, 32);
    // Stays set until release from reset, where it decides whether the identity and pointers are
    // reloaded; writes outside a hold do not set it.
    bootWrittenWhileHeld_ = bootWrittenWhileHeld_ || heldInReset_;
  } else if (c.function == 0x00) {
    reply(5, load(boot_, address, 32, 0xFF));
  }
}

// The function byte is the bus address with the read flag in bit 0. Register numbers wrap at 256:
// four bytes from 0xFE touch 0xFE, 0xFF, 0x00 and 0x01. An absent device ignores writes and
// answers reads with zero length.
void RecorderCommandSet::i2cCommand(const uint8_t* packet, const CommandRecord& c) {
  const uint8_t device = c.function & 0xFE;
  const bool readFlag = (c.function & 1) != 0;
  const size_t count = packet[2];
  const uint8_t first = packet[4];
  auto it = i2c_.find(device);
  if (!readFlag) {
    if (it == i2c_.end()) return;
    for (size_t i = 0; i < std::min(count, kPayload); ++i) it->second[(first + i) & 0xFF] = packet[kHeader + i];
    return;
  }
  std::vector<uint8_t> data;
  if (it != i2c_.end())
    for (size_t i = 0; i < std::min(count, kPacketData); ++i) data.push_back(it->second[(first + i) & 0xFF]);
  reply(2, data);
}

void RecorderCommandSet::clockCommand(const uint8_t* packet, const CommandRecord& c) {
  if (c.function == 0x11) {
    // The seven bytes are kept as sent, and the clock does not advance by itself.
    std::copy(packet + kHeader, packet + kHeader + 7, clock_.begin());
  } else if (c.function == 0x00) {
    reply(3, std::vector<uint8_t>(clock_.begin(), clock_.end()));
  }
}

void RecorderCommandSet::sensorCommand(const CommandRecord& c) {
  // Masking after the shift gives two's complement bytes: -2 goes out as FE FF.
  auto lo = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
  auto hi = [](int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
  if (c.function == 0) {
    reply(8, {lo(temperatureRaw_), hi(temperatureRaw_), lo(humidityRaw_), hi(humidityRaw_)});
  } else if (c.function == 1) {
    // The two bytes after the pressure tell whether the sensor is there: 01 FE when present, 00 00
    // when not.
    const uint8_t m0 = pressurePresent_ ? 0x01 : 0x00, m1 = pressurePresent_ ? 0xFE : 0x00;
    reply(8, {lo(pressureRaw_), hi(pressureRaw_), m0, m1});
  }
}

// Sends one unpadded packet, so `data` must fit in kPacketData; callers keep to that by their
// record lengths or by a limit.
void RecorderCommandSet::reply(uint8_t code, const std::vector<uint8_t>& data) {
  Packet p{code, static_cast<uint8_t>(data.size())};
  p.insert(p.end(), data.begin(), data.end());
  std::vector<Packet> packets;
  packets.push_back(std::move(p));
  queue(replyEndpoint_, std::move(packets));
}

// Two pages, 1056 bytes, become 17 full packets and one with 2 data bytes. Empty data sends
// nothing, yet still uses up an armed fault.
void RecorderCommandSet::framedData(uint8_t code, const std::vector<uint8_t>& data) {
  std::vector<Packet> packets;
  for (size_t at = 0; at < data.size(); at += kPacketData) {
    const size_t n = std::min(kPacketData, data.size() - at);
    Packet p{code, static_cast<uint8_t>(n)};
    p.insert(p.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
    packets.push_back(std::move(p));
  }
  queue(dataEndpoint_, std::move(packets));
}

void RecorderCommandSet::queue(uint8_t endpoint, std::vector<Packet> packets) {
  const Fault fault = fault_;
  // Disarmed before it is applied, so a fault spoils one answer only.
  fault_ = Fault::None;
  if (fault == Fault::Silence) return;
  if (fault == Fault::WrongEcho && !packets.empty()) packets.front()[0] ^= 0x40;
  if (fault == Fault::Truncate) {
    // The limit counts packet heads too, across the whole answer: with 100, a 64-byte packet
    // passes whole and the next is cut to 36.
    size_t left = truncateTo_;
    std::vector<Packet> cut;
    for (auto& p : packets) {
      if (left == 0) break;
      if (p.size() > left) p.resize(left);
      left -= p.size();
      cut.push_back(std::move(p));
    }
    packets = std::move(cut);
  }
  for (auto& p : packets) outgoing_.emplace_back(endpoint, std::move(p));
}

// Codes other than 0x27 and 0x79, and records too short to hold one, mean 1024 blocks. The default
// applies only while no identity record exists.
uint32_t RecorderCommandSet::blocksLocked() const {
  auto it = systemRecords_.find(0x06);
  if (it == systemRecords_.end()) return kFlashBlocks;
  const uint8_t code = it->second.size() > 57 ? it->second[57] : 0;
  return code == 0x27 ? 256 : code == 0x79 ? 8192 : 1024;
}

uint8_t RecorderCommandSet::flashByte(uint32_t block, uint32_t offset) const {
  if (block >= blocksLocked()) return 0xFF;
  auto it = flash_.find(block);
  return it == flash_.end() ? 0xFF : it->second[offset];
}

std::vector<uint8_t> RecorderCommandSet::blockBytes(uint32_t block) const {
  auto it = block < blocksLocked() ? flash_.find(block) : flash_.end();
  return it == flash_.end() ? std::vector<uint8_t>(kBlockSize, 0xFF) : it->second;
}

// Without preset data, the scan gives one byte per block: 1 for a block held in flash_, whatever
// its content, and 0 for the rest. The bound matters because flash_ may keep blocks from when the
// identity announced a larger device.
std::vector<uint8_t> RecorderCommandSet::scanBytes() const {
  if (scanSet_) return scan_;
  std::vector<uint8_t> data(blocksLocked(), 0);
  for (const auto& [block, bytes] : flash_)
    if (block < data.size()) data[block] = 1;
  return data;
}

std::vector<uint8_t> RecorderCommandSet::flashPage(uint32_t block, uint32_t page) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> out(kPageSize);
  for (uint32_t k = 0; k < kPageSize; ++k) out[k] = flashByte(block, page * kPageSize + k);
  return out;
}

void RecorderCommandSet::setFlashPage(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block >= blocksLocked() || page >= kPagesPerBlock) return;
  // The first write to a block creates it erased, so its other pages read 0xFF; an existing block
  // keeps its other pages.
  auto [it, added] = flash_.try_emplace(block, kBlockSize, 0xFF);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kPageSize), it->second.begin() + page * kPageSize);
}

// Clears flash, its buffer and boot memory only; SRAM, clock and system records survive.
void RecorderCommandSet::eraseMemories() {
  std::lock_guard<std::mutex> lock(mutex_);
  flash_.clear();
  std::fill(flashBuffer_.begin(), flashBuffer_.end(), 0xFF);
  std::fill(boot_.begin(), boot_.end(), 0xFF);
}

// Returns a copy, so a snapshot taken from it is unaffected by later commands.
std::map<uint32_t, std::vector<uint8_t>> RecorderCommandSet::writtenBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_;
}

std::vector<uint8_t> RecorderCommandSet::flashBuffer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flashBuffer_;
}

void RecorderCommandSet::setFlashBuffer(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starts at offset 0; a shorter vector leaves the rest of the buffer as it was.
  store(flashBuffer_, 0, bytes.data(), bytes.size());
}

std::vector<uint8_t> RecorderCommandSet::sram(uint32_t address, size_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return load(sram_, address, count, 0x00);
}

void RecorderCommandSet::setSram(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  store(sram_, address, bytes.data(), bytes.size());
}

std::vector<uint8_t> RecorderCommandSet::bootMemory(uint32_t address, size_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return load(boot_, address, count, 0xFF);
}

void RecorderCommandSet::setBootMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  store(boot_, address, bytes.data(), bytes.size());
}

std::array<uint8_t, 7> RecorderCommandSet::clockBcd() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_;
}

void RecorderCommandSet::setClockBcd(const std::array<uint8_t, 7>& bcd) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = bcd;
}

void RecorderCommandSet::addI2cDevice(uint8_t address, const std::vector<uint8_t>& registers) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> space(256, 0);
  std::copy_n(registers.begin(), std::min<size_t>(registers.size(), space.size()), space.begin());
  // Drops the read flag, so 0xD1 and 0xD0 name the same device; adding one again replaces its
  // registers.
  i2c_[address & 0xFE] = std::move(space);
}

std::vector<uint8_t> RecorderCommandSet::i2cRegisters(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = i2c_.find(address & 0xFE);
  return it == i2c_.end() ? std::vector<uint8_t>{} : it->second;
}

// Status is split into live fields because commands and reads change it; other records are stored
// as given and fitted to length when answered. A status byte of 0x0D sets recording bit 0, the
// status flag and the flush bit.
void RecorderCommandSet::setSystemRecord(uint8_t function, const std::vector<uint8_t>& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (function != 0x09) {
    systemRecords_[function] = record;
    return;
  }
  std::vector<uint8_t> r = record;
  r.resize(4, 0);
  statusSpare_ = r[0];
  optionalHardware_ = r[1];
  recordingBits_ = r[2] & 3;
  statusFlag_ = (r[2] & 4) != 0;
  // -1 holds the flush bit on through any number of reads, until function 0x02 or 0x04 restarts
  // the count.
  flushReadsLeft_ = (r[2] & 8) != 0 ? -1 : 0;
  notReady_ = (r[2] & 0x10) != 0 ? NotReady::Forever : NotReady::No;
  statusSpareBits_ = r[2] & 0xE0;
  level_ = r[3];
}

void RecorderCommandSet::setNotReady(NotReady mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  notReady_ = mode;
}

void RecorderCommandSet::setFlushReads(int reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Takes effect at the next function 0x02 or 0x04; a countdown under way goes on.
  flushReads_ = reads;
}

void RecorderCommandSet::setRecordingBits(uint8_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  recordingBits_ = bits & 3;
}

void RecorderCommandSet::setStatusFlag(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  statusFlag_ = on;
}

void RecorderCommandSet::setLevel(uint8_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

void RecorderCommandSet::setOptionalHardware(uint8_t byte) {
  std::lock_guard<std::mutex> lock(mutex_);
  optionalHardware_ = byte;
}

// Unlike a status read by the host, this does not advance the flush countdown.
uint8_t RecorderCommandSet::statusByte() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statusByteLocked();
}

uint8_t RecorderCommandSet::statusByteLocked() const {
  return static_cast<uint8_t>(recordingBits_ | (statusFlag_ ? 4 : 0) | (flushReadsLeft_ != 0 ? 8 : 0) |
                              (notReady_ != NotReady::No ? 0x10 : 0) | statusSpareBits_);
}

uint32_t RecorderCommandSet::flashBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocksLocked();
}

void RecorderCommandSet::onAbortAndResync(RecorderEndpoints&) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ends only the state that waits for this request; the other not-ready modes persist.
  if (notReady_ == NotReady::UntilAbortAndResync) notReady_ = NotReady::No;
}

void RecorderCommandSet::setScanData(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  scan_ = bytes;
  // The separate flag lets an empty vector count as preset data.
  scanSet_ = true;
}

// Lets the announced total differ from the bytes sent; an empty optional returns to the true size.
void RecorderCommandSet::setScanAnnouncedTotal(std::optional<uint32_t> total) {
  std::lock_guard<std::mutex> lock(mutex_);
  scanTotal_ = total;
}

void RecorderCommandSet::setTemperatureHumidityRaw(int16_t temperature, int16_t humidity) {
  std::lock_guard<std::mutex> lock(mutex_);
  temperatureRaw_ = temperature;
  humidityRaw_ = humidity;
}

void RecorderCommandSet::setPressureRaw(uint16_t pressure, bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  pressureRaw_ = pressure;
  pressurePresent_ = present;
}

bool RecorderCommandSet::recording() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordingBits_ != 0;
}

bool RecorderCommandSet::asleep() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asleep_;
}

bool RecorderCommandSet::heldInReset() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heldInReset_;
}

// Record reads and ignored functions are not counted, so they give 0 here.
int RecorderCommandSet::systemFunctionCount(uint8_t function) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = systemCounts_.find(function);
  return it == systemCounts_.end() ? 0 : it->second;
}

}  // namespace zvotest
