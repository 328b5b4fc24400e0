// Writes events into a simulated recorder's flash as FlashMap.md lays them
// out: page chains of type 6 (signal) or 5 (timer) in the free blocks from
// the allocation record's start block on (blocks that are not free are
// skipped; after the last free block the first one follows), one event after
// another, and the event slots and counters of the allocation record. Each
// event can be damaged in the ways the readers must survive.
#pragma once

#include "tests/support/recorder/FlashBuilder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zvotest {

struct SimEvent {
  uint8_t kind = kRecordSignalEvent;
  // Date stamp: second, minute, hour, day, month, year - 2000 (BCD).
  std::array<uint8_t, 6> stamp{0x00, 0x00, 0x12, 0x01, 0x03, 0x26};
  uint8_t byte9 = 0;
  uint8_t flag = 255;       // first-page byte 20
  uint8_t rateCode = 3;     // 1-10
  uint8_t signedFlag = 0;   // below 255: signed samples
  std::array<uint8_t, 9> ranges{};
  std::vector<uint16_t> samples;  // the sample words, instant after instant
  uint32_t lengthWord = 0;        // the first page's length word: sample instants
  FlashBytes trailing;            // bytes after the samples

  // Damage.
  std::optional<uint8_t> pageType;          // the type of every page, in place of `kind`
  uint32_t firstPrev = kFlashNoLink;        // the first page's previous link
  std::vector<uint32_t> uncorrectablePages; // pages of the event (0 the first) spoiled
  bool loop = false;                        // the last page links back to the first
};

class EventInjector {
 public:
  // Places the events and lists each kind's events, in the order given, in
  // `layout`'s allocation slots (raising the slot counts where needed).
  EventInjector(FlashLayout& layout, std::vector<SimEvent> events);

  // Writes the events' pages; after FlashBuilder::build of the same layout.
  void write(RecorderCommandSet& recorder) const;

  const std::vector<SimEvent>& events() const { return events_; }
  // The page addresses of an event, first page first.
  const std::vector<uint32_t>& pagesOf(size_t event) const { return pages_[event]; }

  // The bytes of the data part of an event (from first-page byte 16: length
  // word, flag, rate, signed flag, ranges, samples, trailing bytes).
  static FlashBytes dataOf(const SimEvent& event);

 private:
  std::vector<SimEvent> events_;
  std::vector<std::vector<uint32_t>> pages_;
};

}  // namespace zvotest
