// Lays out a simulated recorder's flash and system-control records as
// FlashMap.md describes them: identity, pointer table, status, the
// block-status table with chosen bad blocks, the flash code, the calibration
// record, the type-3 head block and the allocation record, and the setup
// record heading a user attachment of any length. It then damages chosen
// bits, pages, links and types for the readers' tests.
//
// It is written apart from the driver's record writers (so that their tests
// can compare against it) and uses only the driver's page codes.
#pragma once

#include "Driver_Code/services/FlashPage.h"
#include "tests/support/recorder/RecorderCommandSet.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvotest {

using FlashBytes = std::vector<uint8_t>;

// The map's fixed blocks.
struct FlashMapBlocks {
  static constexpr uint32_t kStatusTable = 0;       // P0
  static constexpr uint32_t kFlashCode = 1;         // P1, continued in block 2
  static constexpr uint32_t kFlashCodeNext = 2;
  static constexpr uint32_t kCalibration = 3;       // P2
  static constexpr uint32_t kHead = 4;              // P3
  static constexpr uint32_t kAllocationFirst = 5;   // the allocation record, 5 .. 22
  static constexpr uint32_t kAllocationLast = 22;
  static constexpr uint32_t kSetup = 23;            // P4
  static constexpr uint32_t kFirstUserBlock = 24;
};

// Setup-record field offsets (record offsets of the P4 chain).
struct SetupRecordOffsets {
  static constexpr uint32_t kAllotted = 0, kHeaderSize = 4, kMask = 36, kOptionWord = 40, kOptionBits = 44,
                            kValue28 = 48;
  static constexpr uint32_t kMaxSignal = 104, kSignalPreTrigger = 108, kSignalPostTrigger = 112,
                            kSignalSampleWords = 116, kSignalEventWords = 120, kSignalMode = 124,
                            kSignalRate = 128;
  static constexpr uint32_t kMaxTimer = 140, kTimerSamples = 144, kTimerInterval = 148, kTimerSampleWords = 152,
                            kTimerEventWords = 156, kTimerMode = 160, kTimerRate = 164;
  static constexpr uint32_t kChannels = 512, kChannelSize = 32;
  static constexpr uint32_t kSize = 3968;
};

struct SetupChannel {
  bool enabled = false;
  uint32_t range = 0, filterSelection = 0, filterValue = 0;
  uint32_t signalSampleWords = 0, signalEventWords = 0, timerSampleWords = 0, timerEventWords = 0;
};

// The fields of the setup record the map fixes; the words per sample
// instant and per event of each kind are summed over the enabled channels.
struct SetupFields {
  uint32_t optionWord = 0, optionBits = 0, value28 = 0;
  uint32_t maxSignal = 0, signalPreTrigger = 0, signalPostTrigger = 0, signalMode = 0, signalRate = 50;
  uint32_t maxTimer = 0, timerSamples = 0, timerInterval = 0, timerMode = 0, timerRate = 50;
  std::array<SetupChannel, 9> channels{};
};

struct AllocationFields {
  uint32_t maxSignal = 20, signalRecorded = 0, maxTimer = 10, timerRecorded = 0;
  uint32_t startBlock = FlashMapBlocks::kFirstUserBlock + 8;
  std::vector<uint32_t> signalSlots, timerSlots;  // page addresses of used slots
};

struct FlashLayout {
  uint8_t deviceCode = 0x27;  // 256 blocks
  uint16_t unitType = 2;
  std::array<std::string, 4> texts{"RECORDER 0001", "REV A", "FW 1.00", "SN 12345"};
  uint8_t status = 0, level = 50, optionalHardware = 0;
  std::vector<uint32_t> badBlocks;  // never among blocks 0-23
  // Date stamp of every page: second, minute, hour, day, month, year - 2000 (BCD).
  std::array<uint8_t, 6> dateStamp{0x15, 0x30, 0x10, 0x14, 0x07, 0x26};
  std::array<uint8_t, 3> calibrationPageDate{0x14, 0x06, 0x25};  // P2 page 0: BCD day, month, year
  FlashBytes calibrationRecord;  // 992 bytes; empty: zero with word 0 = 992
  // P1's chain (blocks 1 and 2) from record offset 0; empty: a pattern
  // filling both blocks.
  FlashBytes flashCodeRecord;
  // Blocks written as one-block type-7 chains with zero payload (the
  // formatted record area's blocks no record uses).
  std::vector<uint32_t> formattedBlocks;
  AllocationFields allocation;
  SetupFields setup;
  FlashBytes setupRecord;  // 3968 bytes in place of one built from `setup`; empty: built
  FlashBytes userData;
  uint32_t userBlocks = 0;   // user-data blocks the record allots beyond its data
  // Pointers in place of the map's, e.g. to point a reader at damage.
  std::array<uint32_t, 6> pointers{FlashPageAddress(0, 0), FlashPageAddress(1, 0), FlashPageAddress(3, 0),
                                   FlashPageAddress(4, 0), FlashPageAddress(23, 0), FlashPageAddress(23, 0)};
};

uint32_t BlocksOfDeviceCode(uint8_t code);  // 256, 1024 or 8192; 0 for an unknown code

// Record helpers.
void PutLe32(FlashBytes& bytes, size_t offset, uint32_t value);
uint32_t GetLe32(const FlashBytes& bytes, size_t offset);
FlashBytes BuildSetupRecord(const SetupFields& fields, uint32_t allotted);
FlashBytes BuildIdentityRecord(const FlashLayout& layout);  // 58 bytes as the recorder holds them

// One page in the map's form, with valid codes and counts 1 and 0.
FlashBytes MakeFlashPage(uint8_t type, uint32_t prev, uint32_t next, const std::array<uint8_t, 6>& stamp,
                         const uint8_t* payload, size_t payloadBytes);

class FlashBuilder {
 public:
  FlashBuilder();
  explicit FlashBuilder(FlashLayout layout);

  // Sets the identity, pointers and status of `recorder` and writes its flash.
  void build(RecorderCommandSet& recorder);
  // A blank recorder: the identity, pointers and status, boot memory and
  // flash erased but for the bad-block mark on each of the layout's bad
  // blocks.
  void buildBlank(RecorderCommandSet& recorder) const;

  const FlashLayout& layout() const { return layout_; }
  uint32_t blocks() const;
  // The good-block count the status table carries.
  uint32_t goodBlocks() const;
  // The working table the driver keeps (kinds 0x1F ... 0x9F, 0xE0, 0xFF).
  FlashBytes workingTable() const;
  // The allocation record's bytes and blocks.
  FlashBytes allocationRecord() const;
  std::vector<uint32_t> allocationBlocks() const;
  // The P4 chain's record bytes (setup record, length, user data) and blocks.
  FlashBytes attachmentRecord() const;
  std::vector<uint32_t> attachmentBlocks() const;

  // Writes `record` as one chain of `type` over whole `blocks` (32 pages
  // each); the first page's previous link is `firstPrev`.
  void writeChain(RecorderCommandSet& recorder, const std::vector<uint32_t>& blocks, uint8_t type,
                  const FlashBytes& record, uint32_t firstPrev = 0xFFFFFFFF) const;

  // Damage, straight into the simulator's flash.
  static void FlipBit(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t byte, int bit);
  // Flips two data bits of a page: uncorrectable.
  static void Spoil(RecorderCommandSet& recorder, uint32_t block, uint32_t page);
  static void ErasePage(RecorderCommandSet& recorder, uint32_t block, uint32_t page);
  // The bad-block mark (FlashMap.md): page 0 of the block reads all zero.
  static void MarkBad(RecorderCommandSet& recorder, uint32_t block);
  // Rewrite a page's links or type; `restamp` renews its page code.
  static void SetPrevLink(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t link, bool restamp);
  static void SetNextLink(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t link, bool restamp);
  static void SetType(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint8_t type, bool restamp);

 private:
  void setSystemRecords(RecorderCommandSet& recorder) const;
  static void patch(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t offset,
                    const FlashBytes& bytes, bool restamp);
  FlashLayout layout_;
};

}  // namespace zvotest
