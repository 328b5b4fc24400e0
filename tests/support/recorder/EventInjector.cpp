/*
 * Lays simulated events out as linked flash pages in two steps that share one page list. The
 * constructor gives each event its pages in the free blocks and notes the first of them in the
 * caller's layout, so a FlashBuilder meant to list the events must be made from that layout
 * afterwards. The write step then fills those pages and applies the damage each event asks for.
 * Both steps take an event's bytes from dataOf, which keeps page count and contents in agreement.
 */
#include "tests/support/recorder/EventInjector.h"

#include <algorithm>
#include <stdexcept>

namespace zvotest {

FlashBytes EventInjector::dataOf(const SimEvent& e) {
  FlashBytes d(16, 0);
  PutLe32(d, 0, e.lengthWord);
  d[4] = e.flag;
  d[5] = e.rateCode;
  d[6] = e.signedFlag;
  std::copy(e.ranges.begin(), e.ranges.end(), d.begin() + 7);
  for (uint16_t w : e.samples) {
    d.push_back(static_cast<uint8_t>(w));
    d.push_back(static_cast<uint8_t>(w >> 8));
  }
  d.insert(d.end(), e.trailing.begin(), e.trailing.end());
  return d;
}

EventInjector::EventInjector(FlashLayout& layout, std::vector<SimEvent> events) : events_(std::move(events)) {
  const FlashBuilder plan(layout);
  const FlashBytes table = plan.workingTable();
  std::vector<uint32_t> free;
  for (uint32_t b = 0; b < table.size(); ++b)
    if (table[b] == 0xE0) free.push_back(b);
  if (free.empty()) throw std::invalid_argument("no free block for events");
  // From the start block on, then round from the first free block.
  size_t at = static_cast<size_t>(std::lower_bound(free.begin(), free.end(), layout.allocation.startBlock) -
                                  free.begin()) % free.size();
  uint32_t page = 0;
  size_t used = 0;
  auto nextPage = [&] {
    if (used == free.size() * kFlashPagesPerBlock) throw std::invalid_argument("events do not fit the flash");
    const uint32_t address = FlashPageAddress(free[at], page);
    ++used;
    // Events are packed page by page, so one can start in the middle of a block and run on into
    // the next free one.
    if (++page == kFlashPagesPerBlock) page = 0, at = (at + 1) % free.size();
    return address;
  };

  AllocationFields& a = layout.allocation;
  a.signalSlots.clear();
  a.timerSlots.clear();
  for (const SimEvent& e : events_) {
    const size_t bytes = dataOf(e).size();
    const size_t pages = std::max<size_t>(1, (bytes + kFlashPayloadSize - 1) / kFlashPayloadSize);
    std::vector<uint32_t> list;
    for (size_t i = 0; i < pages; ++i) list.push_back(nextPage());
    (e.kind == kRecordSignalEvent ? a.signalSlots : a.timerSlots).push_back(list.front());
    pages_.push_back(std::move(list));
  }
  a.signalRecorded = static_cast<uint32_t>(a.signalSlots.size());
  a.timerRecorded = static_cast<uint32_t>(a.timerSlots.size());
  a.maxSignal = std::max(a.maxSignal, a.signalRecorded);
  a.maxTimer = std::max(a.maxTimer, a.timerRecorded);
}

void EventInjector::write(RecorderCommandSet& recorder) const {
  for (size_t k = 0; k < events_.size(); ++k) {
    const SimEvent& e = events_[k];
    const std::vector<uint32_t>& pages = pages_[k];
    FlashBytes data = dataOf(e);
    data.resize(pages.size() * kFlashPayloadSize, 0);
    for (size_t i = 0; i < pages.size(); ++i) {
      const uint32_t prev = i == 0 ? e.firstPrev : pages[i - 1];
      const uint32_t next = i + 1 < pages.size() ? pages[i + 1] : e.loop ? pages.front() : kFlashNoLink;
      FlashBytes p = MakeFlashPage(e.pageType.value_or(e.kind), prev, next, e.stamp,
                                   data.data() + i * kFlashPayloadSize, kFlashPayloadSize);
      // Byte 9 changes after MakeFlashPage has stored the ECC, so the ECC is computed again.
      p[9] = e.byte9;
      StorePageEcc(p.data());
      recorder.setFlashPage(pages[i] >> 13, FlashPageIndex(pages[i]), p);
    }
    // Spoiling follows the page writes, which would otherwise replace the damage. Indexes past the
    // event's last page are ignored, and a page listed twice has its bits flipped back.
    for (uint32_t i : e.uncorrectablePages)
      if (i < pages.size()) FlashBuilder::Spoil(recorder, pages[i] >> 13, FlashPageIndex(pages[i]));
  }
}

}  // namespace zvotest
