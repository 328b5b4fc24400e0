#include "tests/support/recorder/FlashDiff.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Driver_Code/services/FlashPage.h"

namespace zvotest {

FlashSnapshot TakeFlashSnapshot(const RecorderCommandSet& recorder) { return recorder.writtenBlocks(); }

// The set merges the block numbers of both snapshots, which gives ascending order without
// duplicates. A block present on one side only and filled with 0xFF is not reported, since its
// absence reads the same.
std::vector<uint32_t> ChangedBlocks(const FlashSnapshot& before, const FlashSnapshot& after) {
  std::set<uint32_t> blocks;
  for (const auto& [b, bytes] : before) blocks.insert(b);
  for (const auto& [b, bytes] : after) blocks.insert(b);
  const std::vector<uint8_t> erased(RecorderCommandSet::kBlockSize, 0xFF);
  // The explicit reference return type avoids copying a whole block per lookup; `erased` has to
  // outlive the lambda's results.
  auto of = [&](const FlashSnapshot& s, uint32_t b) -> const std::vector<uint8_t>& {
    auto it = s.find(b);
    return it == s.end() ? erased : it->second;
  };
  std::vector<uint32_t> changed;
  for (uint32_t b : blocks)
    if (of(before, b) != of(after, b)) changed.push_back(b);
  return changed;
}

// Copies the page out, so callers may alter the result. `page` must be below the pages per block,
// as it is not checked: page 3 starts at byte 3 * 528 = 1584.
std::vector<uint8_t> SnapshotPage(const FlashSnapshot& snapshot, uint32_t block, uint32_t page) {
  auto it = snapshot.find(block);
  if (it == snapshot.end()) return std::vector<uint8_t>(kFlashPageSize, 0xFF);
  const auto from = it->second.begin() + static_cast<std::ptrdiff_t>(page * kFlashPageSize);
  return std::vector<uint8_t>(from, from + kFlashPageSize);
}

std::vector<std::string> ComparePages(const uint8_t* e, const uint8_t* a) {
  std::vector<std::string> d;
  auto field = [&](const char* name, uint32_t at, uint32_t n) {
    if (std::memcmp(e + at, a + at, n) != 0) d.push_back(name);
  };
  field("prevLink", kPagePrevLink, 4);
  field("nextLink", kPageNextLink, 4);
  field("type", kPageRecordType, 2);
  field("dateStamp", kPageDateStamp, 6);
  // Stops at the first differing byte, so a shifted payload gives one entry instead of hundreds.
  for (uint32_t k = 0; k < kFlashPayloadSize; ++k)
    if (e[kFlashPayloadOffset + k] != a[kFlashPayloadOffset + k]) {
      d.push_back("payload@" + std::to_string(k));
      break;
    }
  field("pageEcc", kPageEcc, 4);
  field("writeCount", kPageWriteCount, 4);
  field("auxCount", kPageAuxCount, 4);
  field("spare", 524, 4);
  return d;
}

std::vector<std::string> CheckWrittenChain(const FlashSnapshot& before, const FlashSnapshot& after,
                                           const std::vector<uint32_t>& blocks, uint8_t type,
                                           const std::vector<uint8_t>& record, uint32_t firstPrev) {
  std::vector<std::string> faults;
  const size_t pages = blocks.size() * kFlashPagesPerBlock;
  // Position in the chain to page address: with blocks {24, 30}, i = 33 is page 1 of block 30. The
  // blocks need not be adjacent.
  auto address = [&](size_t i) { return FlashPageAddress(blocks[i / 32], static_cast<uint32_t>(i % 32)); };
  for (size_t i = 0; i < pages; ++i) {
    const uint32_t block = blocks[i / 32], index = static_cast<uint32_t>(i % 32);
    std::vector<uint8_t> page = SnapshotPage(after, block, index);
    const std::vector<uint8_t> old = SnapshotPage(before, block, index);
    const std::vector<uint8_t> first = SnapshotPage(after, block, 0);
    auto fault = [&](const std::string& what) {
      faults.push_back("block " + std::to_string(block) + " page " + std::to_string(index) + ": " + what);
    };
    // Expected page: links, type, the block's stamp, payload, codes, counts.
    std::vector<uint8_t> expected(kFlashPageSize, 0);
    WriteLe32(expected.data() + kPagePrevLink, i == 0 ? firstPrev : address(i - 1));
    WriteLe32(expected.data() + kPageNextLink, i + 1 == pages ? kFlashNoLink : address(i + 1));
    expected[kPageRecordType] = type;
    // The stamp is borrowed from page 0 of the same written block, so this tests that a block's
    // pages agree, not which date they carry.
    std::copy(first.begin() + kPageDateStamp, first.begin() + kPageDateStamp + 6, expected.begin() + kPageDateStamp);
    const size_t at = i * kFlashPayloadSize;
    // Beyond the record's end the expected payload stays zero; the test also keeps the iterators
    // inside `record`.
    if (at < record.size())
      std::copy(record.begin() + static_cast<std::ptrdiff_t>(at),
                record.begin() + static_cast<std::ptrdiff_t>(std::min(record.size(), at + kFlashPayloadSize)),
                expected.begin() + kFlashPayloadOffset);
    // The page code is computed while the expected counts are still zero; they go in afterwards
    // through their own accessors.
    StorePageEcc(expected.data());
    std::vector<uint8_t> was = old;
    const int32_t w = AccessProtectedField516(0, 0, was.data()), x = AccessProtectedField520(0, 0, was.data());
    // Both counts must read all ones for the page to pass as erased; one alone at 0xFFFFF is taken
    // as a real count.
    const bool erased = w == 0xFFFFF && x == 0xFFFFF;
    // Old counts 7 and 3 become 8 and 3, an erased page gets 1 and 0, and a negative reading is
    // expected as 200000. The write count stops at 0xFFFFF instead of overflowing.
    AccessProtectedField516(1, erased ? 1 : w < 0 ? 200000 : std::min(w + 1, 0xFFFFF), expected.data());
    AccessProtectedField520(1, erased ? 0 : x < 0 ? 200000 : x, expected.data());
    for (const std::string& f : ComparePages(expected.data(), page.data())) fault(f);
    if (CheckPageEcc(page.data()) != 0) fault("page code does not verify");
  }
  return faults;
}

std::vector<std::string> CompareFlashes(const FlashSnapshot& expected, const FlashSnapshot& actual) {
  std::set<uint32_t> blocks;
  for (const auto& [b, bytes] : expected) blocks.insert(b);
  for (const auto& [b, bytes] : actual) blocks.insert(b);
  const std::vector<uint8_t> erased(kFlashPageSize, 0xFF);
  std::vector<std::string> faults;
  for (uint32_t b : blocks)
    for (uint32_t p = 0; p < kFlashPagesPerBlock; ++p) {
      // A mutable copy, because the stamp and page code may be replaced below without touching the
      // snapshot.
      std::vector<uint8_t> e = SnapshotPage(expected, b, p);
      const std::vector<uint8_t> a = SnapshotPage(actual, b, p);
      // Pages with a valid code take the actual stamp and a code renewed
      // over it; erased and deliberately spoilt pages compare as they are.
      if (e != erased && ComputePageEcc(e.data()) == (ReadLe32(e.data() + kPageEcc) & 0xFFFFFF)) {
        std::copy_n(a.begin() + kPageDateStamp, 6, e.begin() + kPageDateStamp);
        StorePageEcc(e.data());
      }
      for (const std::string& f : ComparePages(e.data(), a.data()))
        faults.push_back("block " + std::to_string(b) + " page " + std::to_string(p) + ": " + f);
    }
  return faults;
}

}  // namespace zvotest
