// Shows what a command sequence did to the simulated recorder's flash: the
// blocks it changed, and page-by-page comparisons field by field (links,
// type, date stamp, counts, payload), so that a writer's tests show both
// what was written and that nothing else was.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recorder/RecorderCommandSet.h"

namespace zvotest {

using FlashSnapshot = std::map<uint32_t, std::vector<uint8_t>>;

FlashSnapshot TakeFlashSnapshot(const RecorderCommandSet& recorder);
// Blocks whose bytes differ between the two snapshots (a block missing from
// one reads erased there), in block order.
std::vector<uint32_t> ChangedBlocks(const FlashSnapshot& before, const FlashSnapshot& after);
// One 528-byte page of a snapshot (erased when its block is missing).
std::vector<uint8_t> SnapshotPage(const FlashSnapshot& snapshot, uint32_t block, uint32_t page);

// The fields in which two pages differ: "prevLink", "nextLink", "type",
// "dateStamp", "pageEcc", "writeCount", "auxCount", "payload@k" (k the
// first differing payload byte).
std::vector<std::string> ComparePages(const uint8_t* expected, const uint8_t* actual);

// Checks that `blocks` of `after` hold `record` as one chain of `type`
// written over `before`: page i links to i - 1 and i + 1, the end pages to
// the neighbouring blocks (the first page back to `firstPrev`, the last
// page to nothing), one type and one date stamp per block, page codes
// verify, writeCount = old + 1 and auxCount kept (1 and 0 on pages that
// were erased), payload = the record then zeros. Answers the faults found.
std::vector<std::string> CheckWrittenChain(const FlashSnapshot& before, const FlashSnapshot& after,
                                           const std::vector<uint32_t>& blocks, uint8_t type,
                                           const std::vector<uint8_t>& record, uint32_t firstPrev);

// Compares two flashes page by page over every block either holds, each
// page's date stamp taken as the actual page's (so that flashes written at
// different times compare): "block b page p: field" for every field that
// differs (ComparePages' names).
std::vector<std::string> CompareFlashes(const FlashSnapshot& expected, const FlashSnapshot& actual);

}  // namespace zvotest
