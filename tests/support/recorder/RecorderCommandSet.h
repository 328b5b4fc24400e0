// The simulated recorder's command set: what a recorder does with the
// 64-byte command packets written to its pipe 2, the replies and bulk data it
// queues on its IN endpoints, and the memories behind them.
//
// It is a recorder behaviour of the simulated kernel driver: every pipe-2
// write reaches `onBulkOut`, and what the recorder answers is queued on its
// IN endpoints for the host's reads.
//
// Behaviour chosen for the recorder where the driver leaves it open:
// - Replies and data are queued as the recorder's USB packets (at most 64
//   bytes each) one after another; a new command discards what the host
//   never read of earlier answers, so a failed exchange leaves nothing
//   behind for the next command.
// - The reply endpoint carries the short replies (system control, I2C,
//   clock, boot memory, sensors); the data endpoint carries flash pages,
//   spare areas, the flash scan and SRAM reads. Which endpoint numbers those
//   are follows the product id (2: 0x82 and 0x84, 3: 0x83 and 0x81).
// - An unknown command code, or a function a command does not know, is
//   ignored: nothing is queued.
// - Addresses outside a memory read as its erased value and writes there are
//   dropped: flash 0xFF past its last block, SRAM 0x00 past its end. The
//   flash has the size the identity's device code names (0x27 256 blocks,
//   0x73 1024, 0x79 8192, any other code 1024), 8192 blocks while no
//   identity was ever set (FlashMap.md).
// - System control: functions 0x06 to 0x09 answer [1][count][record of count
//   bytes], the record as the tests set it; function 0x0A answers
//   [1][9][9-byte record] whatever the address. Send-only functions are
//   counted, 0x00 and 0x01 start a recording, 0x02 and 0x03 end it, 0x0B puts
//   the recorder to sleep.
// - The status record (function 0x09) is made from the recorder's state:
//   [spare][optional hardware][status byte][level]. Status bit 0 is set by
//   start new (0x00), bit 1 by restart previous (0x01), both cleared by the
//   ends (0x02, 0x03); bit 2 is a flag the tests set; bit 3 (flushing) is
//   set by flush (0x04) and end with flush (0x02) and stays for the number
//   of status reads `setFlushReads` chose (or for ever); bit 4 (not ready)
//   follows `setNotReady`. Setting the record itself sets that state from
//   its bytes (a flushing or not-ready bit then stays for ever).
// - Flash buffer fill: count 0 fills the buffer with 0xFF, 1 with 0x00 and 2
//   with 0x55.
// - Flash scan: the announced data are one byte per block, 1 for a block
//   that was ever written (by a buffer copy or by the tests) and 0 otherwise,
//   unless the tests set the scan's bytes themselves. The first packet
//   [7][L][total, 4 bytes][L - 4 data bytes] is always padded to 64 bytes,
//   since the host reads it as one whole packet; the later ones carry 62
//   bytes each but the last.
// - I2C: a device answers at every even address that the tests added; b4 is
//   the first register of a 256-register space, b5 is not used. A read of an
//   absent device answers [2][0].
// - The clock keeps the seven BCD bytes last written and does not tick.
// - Reset 0xF0 holds the controller, any other code releases it; a held
//   recorder still answers (the tests only look at the state).
// - Boot memory written while the controller is held takes effect at the
//   release: the identity's text fields 1 and 2 become boot bytes 208-235,
//   its device code boot byte 260, and the pointer table boot bytes 288-311
//   (FlashMap.md).
// - Identity units (unit types 8 and 9) take no boot code: at each release
//   of the reset their identity's text fields 1 and 2 become the identity
//   record in P1's block (record bytes 220-247, page 0's payload), when that
//   page is a flash-code (type 1) page (FlashMap.md).
// - A blank recorder's bad blocks carry the bad-block mark (FlashMap.md):
//   the tests write it as a page 0 of zero bytes.
#pragma once

#include "tests/support/recorder/RecorderBehaviour.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zvotest {

// One command packet as the recorder decoded it.
struct CommandRecord {
  uint8_t code = 0;
  uint8_t function = 0;
  uint16_t count = 0;
  uint32_t address = 0;
  std::array<uint8_t, 56> payload{};
};

class RecorderCommandSet : public RecorderBehaviour {
 public:
  static constexpr size_t kPacketSize = 64;
  static constexpr uint32_t kFlashBlocks = 8192;  // the largest flash
  static constexpr uint32_t kPagesPerBlock = 32;
  static constexpr uint32_t kPageSize = 528;
  static constexpr uint32_t kBlockSize = kPagesPerBlock * kPageSize;  // 0x4200
  static constexpr uint32_t kSramSize = 1u << 20;
  static constexpr uint32_t kBootSize = 1u << 16;

  // Faults the recorder can be told to commit in its next reply or data.
  enum class Fault {
    None,
    WrongEcho,   // the first packet's code byte is wrong
    Truncate,    // the output is cut to `truncateTo` bytes in all
    Silence,     // nothing is queued at all
  };

  explicit RecorderCommandSet(uint16_t productId = 2);

  uint8_t replyEndpoint() const { return replyEndpoint_; }
  uint8_t dataEndpoint() const { return dataEndpoint_; }

  // Commands written to pipe 2: one or more whole 64-byte packets (a
  // trailing partial packet is ignored, as are writes to other pipes).
  void onBulkOut(uint8_t endpoint, const uint8_t* data, size_t size, RecorderEndpoints& io) override;

  // The next answer the recorder queues commits `fault` (once).
  void injectFault(Fault fault, size_t truncateTo = 0);
  // Called with every decoded command, after the recorder acted on it and
  // without the recorder's lock held.
  void setCommandObserver(std::function<void(const CommandRecord&)> observer);
  std::vector<CommandRecord> commands() const;
  void clearCommands();
  // Off: commands are no longer added to the log (the observer still sees
  // them).
  void setCommandLog(bool on);

  // Memories and records, for the tests to prime and inspect.
  std::vector<uint8_t> flashPage(uint32_t block, uint32_t page) const;
  void setFlashPage(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes);
  // Erases the flash, its buffer and boot memory (all 0xFF).
  void eraseMemories();
  // Every block ever written (by a buffer copy or by the tests), whole.
  std::map<uint32_t, std::vector<uint8_t>> writtenBlocks() const;
  std::vector<uint8_t> flashBuffer() const;
  void setFlashBuffer(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> sram(uint32_t address, size_t count) const;
  void setSram(uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> bootMemory(uint32_t address, size_t count) const;
  void setBootMemory(uint32_t address, const std::vector<uint8_t>& bytes);
  std::array<uint8_t, 7> clockBcd() const;
  void setClockBcd(const std::array<uint8_t, 7>& bcd);
  void addI2cDevice(uint8_t address, const std::vector<uint8_t>& registers = {});
  std::vector<uint8_t> i2cRegisters(uint8_t address) const;
  // Records of the reading system-control functions (0x06 to 0x09 hold
  // `count` bytes, 0x0A 9 bytes).
  void setSystemRecord(uint8_t function, const std::vector<uint8_t>& record);
  void setScanData(const std::vector<uint8_t>& bytes);
  // The total the first scan packet announces, in place of the size of the
  // data it sends (a recorder that miscounts); nullopt for the true size.
  void setScanAnnouncedTotal(std::optional<uint32_t> total);
  void setTemperatureHumidityRaw(int16_t temperature, int16_t humidity);
  // The raw pressure word; `present` chooses the 0xFE01 marker.
  void setPressureRaw(uint16_t pressure, bool present);

  // How long status bit 4 (not ready) stays set.
  enum class NotReady {
    No,
    UntilAbortAndResync,  // cleared by the kernel driver's abort-and-resynchronise
    UntilResetCycle,      // cleared by a reset hold (0xF0) followed by a release
    Forever,
  };
  void setNotReady(NotReady mode);
  // Status reads that answer bit 3 after each flush or end with flush; a
  // negative count keeps it for ever.
  void setFlushReads(int reads);
  void setRecordingBits(uint8_t bits);
  void setStatusFlag(bool on);
  void setLevel(uint8_t level);
  void setOptionalHardware(uint8_t byte);
  uint8_t statusByte() const;
  // The flash's size in blocks, from the identity's device code.
  uint32_t flashBlocks() const;

  void onAbortAndResync(RecorderEndpoints& io) override;

  bool recording() const;
  bool asleep() const;
  bool heldInReset() const;
  int systemFunctionCount(uint8_t function) const;

 private:
  using Packet = std::vector<uint8_t>;

  void execute(const uint8_t* packet, CommandRecord& record);
  void systemControl(const CommandRecord& c);
  void flashCommand(const uint8_t* packet, const CommandRecord& c);
  void sramCommand(const uint8_t* packet, const CommandRecord& c);
  void bootCommand(const uint8_t* packet, const CommandRecord& c);
  void i2cCommand(const uint8_t* packet, const CommandRecord& c);
  void clockCommand(const uint8_t* packet, const CommandRecord& c);
  void sensorCommand(const CommandRecord& c);

  // Queues one short reply [code][length][data] on the reply endpoint.
  void reply(uint8_t code, const std::vector<uint8_t>& data);
  // Queues data framed as packets [code][length][up to 62 bytes].
  void framedData(uint8_t code, const std::vector<uint8_t>& data);
  void queue(uint8_t endpoint, std::vector<Packet> packets);
  // Answers of the command being executed, handed to the endpoints once the
  // recorder's lock is released.
  std::vector<std::pair<uint8_t, Packet>> outgoing_;

  uint8_t flashByte(uint32_t block, uint32_t offset) const;
  uint32_t blocksLocked() const;
  std::vector<uint8_t> statusRecordLocked();
  void followBootImageLocked();
  void followIdentityRecordLocked();
  uint8_t statusByteLocked() const;
  std::vector<uint8_t> blockBytes(uint32_t block) const;
  std::vector<uint8_t> scanBytes() const;

  mutable std::mutex mutex_;
  uint8_t replyEndpoint_;
  uint8_t dataEndpoint_;
  Fault fault_ = Fault::None;
  size_t truncateTo_ = 0;
  std::function<void(const CommandRecord&)> observer_;
  std::vector<CommandRecord> commands_;
  bool commandLog_ = true;

  std::map<uint32_t, std::vector<uint8_t>> flash_;  // written blocks only
  std::vector<uint8_t> flashBuffer_;
  std::vector<uint8_t> sram_;
  std::vector<uint8_t> boot_;
  std::array<uint8_t, 7> clock_{};
  std::map<uint8_t, std::vector<uint8_t>> i2c_;
  std::map<uint8_t, std::vector<uint8_t>> systemRecords_;
  std::vector<uint8_t> scan_;
  bool scanSet_ = false;
  std::optional<uint32_t> scanTotal_;
  int16_t temperatureRaw_ = 5734;
  int16_t humidityRaw_ = 11520;
  uint16_t pressureRaw_ = 10132;
  bool pressurePresent_ = true;
  uint8_t recordingBits_ = 0;
  uint8_t statusSpareBits_ = 0;  // bits 5-7 as the tests set them
  bool statusFlag_ = false;
  int flushReadsLeft_ = 0;        // negative: for ever
  int flushReads_ = 0;
  NotReady notReady_ = NotReady::No;
  uint8_t level_ = 0;
  uint8_t optionalHardware_ = 0;
  uint8_t statusSpare_ = 0;
  bool asleep_ = false;
  bool heldInReset_ = false;
  bool bootWrittenWhileHeld_ = false;
  std::map<uint8_t, int> systemCounts_;
};

}  // namespace zvotest
