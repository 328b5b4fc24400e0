/*
 * Turns a flash layout into the pages and system records of a simulated recorder. Each record is
 * first built as a plain byte vector, then writeChain cuts it into page payloads and links the
 * pages across the record's blocks. The working table decides which blocks count as free; the
 * allocation record stores it and EventInjector places events by it, so both see the same free
 * blocks. The static helpers at the end alter single pages that are already written, and therefore
 * have to run after build, which would overwrite their changes.
 */
#include "tests/support/recorder/FlashBuilder.h"

#include "Driver_Code/services/FlashPage.h"

#include <algorithm>
#include <stdexcept>

namespace zvotest {
namespace {

using B = FlashMapBlocks;

// Sized for a four-byte count plus one byte per block; a count other than 256 or 1024 gets 17
// pages.
uint32_t statusTablePages(uint32_t blocks) { return blocks == 256 ? 1 : blocks == 1024 ? 3 : 17; }

// Integer division drops the remainder, so roundUp(10, 4) is 13 / 4 * 4 = 12, while an exact
// multiple stays as it is.
uint32_t roundUp(uint32_t n, uint32_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

uint32_t BlocksOfDeviceCode(uint8_t code) {
  switch (code) {
    case 0x27: return 256;
    case 0x73: return 1024;
    case 0x79: return 8192;
    default: return 0;
  }
}

// Grows the vector with zeros when the word reaches past its end; attachmentRecord relies on this
// to append its length word.
void PutLe32(FlashBytes& bytes, size_t offset, uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4, 0);
  WriteLe32(bytes.data() + offset, value);
}

// Unlike PutLe32 this does not check the size: the four bytes at the offset must exist.
uint32_t GetLe32(const FlashBytes& bytes, size_t offset) { return ReadLe32(bytes.data() + offset); }

FlashBytes BuildSetupRecord(const SetupFields& f, uint32_t allotted) {
  using O = SetupRecordOffsets;
  FlashBytes r(O::kSize, 0);
  PutLe32(r, O::kAllotted, allotted);
  PutLe32(r, O::kHeaderSize, O::kSize);
  PutLe32(r, O::kOptionWord, f.optionWord);
  PutLe32(r, O::kOptionBits, f.optionBits);
  PutLe32(r, O::kValue28, f.value28);
  uint32_t sw = 0, se = 0, tw = 0, te = 0;
  for (size_t c = 0; c < f.channels.size(); ++c) {
    const SetupChannel& ch = f.channels[c];
    const size_t at = O::kChannels + O::kChannelSize * c;
    // A disabled channel still gets its eight words written; it is only left out of the totals.
    // With sample words of 100 and 50 on enabled channels and 70 on a disabled one, the total is
    // 150.
    const uint32_t words[8] = {ch.enabled ? 1u : 0u,   ch.range,           ch.filterSelection,  ch.filterValue,
                               ch.signalSampleWords,   ch.signalEventWords, ch.timerSampleWords, ch.timerEventWords};
    for (size_t k = 0; k < 8; ++k) PutLe32(r, at + 4 * k, words[k]);
    if (!ch.enabled) continue;
    sw += ch.signalSampleWords, se += ch.signalEventWords, tw += ch.timerSampleWords, te += ch.timerEventWords;
  }
  PutLe32(r, O::kMaxSignal, f.maxSignal);
  PutLe32(r, O::kSignalPreTrigger, f.signalPreTrigger);
  PutLe32(r, O::kSignalPostTrigger, f.signalPostTrigger);
  PutLe32(r, O::kSignalSampleWords, sw);
  PutLe32(r, O::kSignalEventWords, se);
  PutLe32(r, O::kSignalMode, f.signalMode);
  PutLe32(r, O::kSignalRate, f.signalRate);
  PutLe32(r, O::kMaxTimer, f.maxTimer);
  PutLe32(r, O::kTimerSamples, f.timerSamples);
  PutLe32(r, O::kTimerInterval, f.timerInterval);
  PutLe32(r, O::kTimerSampleWords, tw);
  PutLe32(r, O::kTimerEventWords, te);
  PutLe32(r, O::kTimerMode, f.timerMode);
  PutLe32(r, O::kTimerRate, f.timerRate);
  return r;
}

FlashBytes BuildIdentityRecord(const FlashLayout& layout) {
  FlashBytes r(58, 0);
  // Offsets count from byte 2 of the record. The four text fields adjoin and end at 40 + 12 = 52,
  // where the unit type begins. A shorter text is padded with zeros, and one that fills its width
  // or is cut to it has no terminating zero.
  static constexpr size_t kAt[4] = {0, 16, 28, 40}, kWidth[4] = {16, 12, 12, 12};
  for (size_t i = 0; i < 4; ++i) {
    const std::string& t = layout.texts[i];
    std::copy_n(t.begin(), std::min(t.size(), kWidth[i]), r.begin() + 2 + kAt[i]);
  }
  r[2 + 52] = static_cast<uint8_t>(layout.unitType);
  r[2 + 53] = static_cast<uint8_t>(layout.unitType >> 8);
  r[2 + 55] = layout.deviceCode;
  return r;
}

// A null payload leaves the payload area zero, and one longer than a page's payload is cut. The
// ECC is stored once the payload is in place, so a caller that changes payload bytes later has to
// store it again.
FlashBytes MakeFlashPage(uint8_t type, uint32_t prev, uint32_t next, const std::array<uint8_t, 6>& stamp,
                         const uint8_t* payload, size_t payloadBytes) {
  FlashBytes page(kFlashPageSize, 0);
  WriteLe32(page.data() + kPagePrevLink, prev);
  WriteLe32(page.data() + kPageNextLink, next);
  page[kPageRecordType] = type;
  std::copy(stamp.begin(), stamp.end(), page.begin() + kPageDateStamp);
  if (payload) std::copy_n(payload, std::min<size_t>(payloadBytes, kFlashPayloadSize), page.begin() + kFlashPayloadOffset);
  StorePageEcc(page.data());
  AccessProtectedField516(1, 1, page.data());
  AccessProtectedField520(1, 0, page.data());
  return page;
}

FlashBuilder::FlashBuilder() : FlashBuilder(FlashLayout{}) {}

FlashBuilder::FlashBuilder(FlashLayout layout) : layout_(std::move(layout)) {
  for (uint32_t b : layout_.badBlocks)
    if (b <= B::kSetup) throw std::invalid_argument("the map's record blocks 0-23 are always good");
  // An empty calibration record becomes 992 zero bytes with the length in its first word. A
  // supplied one keeps its contents but is cut or padded to 992 bytes, so build can rely on the
  // size.
  if (layout_.calibrationRecord.empty()) {
    layout_.calibrationRecord.assign(992, 0);
    PutLe32(layout_.calibrationRecord, 0, 992);
  }
  layout_.calibrationRecord.resize(992, 0);
  if (allocationBlocks().size() > B::kAllocationLast - B::kAllocationFirst + 1)
    throw std::invalid_argument("the allocation record does not fit blocks 5-22");
}

uint32_t FlashBuilder::blocks() const {
  const uint32_t n = BlocksOfDeviceCode(layout_.deviceCode);
  // An unknown device code is treated as a 1024-block device.
  return n ? n : 1024;
}

// Bad block numbers beyond the device are ignored. Each number should be listed once, since a
// repeated one is subtracted again.
uint32_t FlashBuilder::goodBlocks() const {
  uint32_t bad = 0;
  for (uint32_t b : layout_.badBlocks) bad += b < blocks() ? 1 : 0;
  return blocks() - bad;
}

// One byte per block, with 0xE0 for free. The reserved marks cannot hide a bad block, because the
// constructor keeps the record blocks good and attachmentBlocks passes over bad ones. Throws when
// the user data does not fit.
FlashBytes FlashBuilder::workingTable() const {
  FlashBytes t(blocks(), 0xE0);
  for (uint32_t b : layout_.badBlocks)
    if (b < t.size()) t[b] = 0xFF;
  t[B::kStatusTable] = 0x1F;
  t[B::kFlashCode] = t[B::kFlashCodeNext] = 0x3F;
  t[B::kCalibration] = 0x5F;
  // The whole allocation range is reserved, however few blocks the record fills, so raising the
  // slot counts does not change which blocks are free.
  for (uint32_t b = B::kHead; b <= B::kAllocationLast; ++b) t[b] = 0x7F;
  for (uint32_t b : attachmentBlocks()) t[b] = 0x9F;
  return t;
}

FlashBytes FlashBuilder::allocationRecord() const {
  const AllocationFields& a = layout_.allocation;
  const uint32_t n = blocks();
  // The record is a 496-byte head, the n-byte block table and one word per slot, rounded up to
  // whole blocks. allocationBlocks repeats this formula, and the two must stay equal or the chain
  // would cut the record or run past it.
  const uint32_t size = roundUp(n + 4 * (a.maxSignal + a.maxTimer) + 496, kFlashBlockPayload);
  FlashBytes r(size, 0);
  const FlashBytes table = workingTable();
  uint32_t first = 0, last = 0;
  for (uint32_t b = 0; b < n; ++b)
    if (table[b] == 0xE0) {
      // Zero stands for "none found yet", which relies on block 0 not being free. With no free
      // block at all, both stay 0.
      if (!first) first = b;
      last = b;
    }
  const uint32_t start = FlashPageAddress(a.startBlock, 0);
  const uint32_t words[] = {size, n, a.maxSignal, a.signalRecorded, a.maxTimer, a.timerRecorded,
                            FlashPageAddress(first, 0), FlashPageAddress(last, 0), start, start, start, 0xFFFFFFFF,
                            0};
  for (size_t k = 0; k < std::size(words); ++k) PutLe32(r, 4 * k, words[k]);
  std::copy(table.begin(), table.end(), r.begin() + 496);
  // Everything after the table is first filled with the empty-slot value, so slots without an
  // event keep it when the used ones are written below.
  for (size_t at = 496 + n; at + 4 <= size; at += 4) PutLe32(r, at, 0x000FFFFF);
  const size_t slots = 496 + n;
  for (size_t s = 0; s < a.signalSlots.size() && s < a.maxSignal; ++s) PutLe32(r, slots + 4 * s, a.signalSlots[s]);
  // Timer slots start after all signal slots, used or not. With n = 1024 and maxSignal = 3, signal
  // slot 0 is at byte 1520 and timer slot 0 at 1532. Slots beyond either maximum are dropped.
  for (size_t s = 0; s < a.timerSlots.size() && s < a.maxTimer; ++s)
    PutLe32(r, slots + 4 * (a.maxSignal + s), a.timerSlots[s]);
  return r;
}

std::vector<uint32_t> FlashBuilder::allocationBlocks() const {
  const AllocationFields& a = layout_.allocation;
  const uint32_t size = roundUp(blocks() + 4 * (a.maxSignal + a.maxTimer) + 496, kFlashBlockPayload);
  std::vector<uint32_t> list;
  for (uint32_t i = 0; i < size / kFlashBlockPayload; ++i) list.push_back(B::kAllocationFirst + i);
  return list;
}

std::vector<uint32_t> FlashBuilder::attachmentBlocks() const {
  const uint64_t bytes = SetupRecordOffsets::kSize + 4 + layout_.userData.size();
  // The record's bytes are rounded up to whole blocks and the spare user blocks added. Data
  // filling two blocks with one spare gives three: the setup block and the first two good blocks
  // from kFirstUserBlock on.
  const uint64_t count = (bytes + kFlashBlockPayload - 1) / kFlashBlockPayload + layout_.userBlocks;
  std::vector<uint32_t> list{B::kSetup};
  for (uint32_t b = B::kFirstUserBlock; list.size() < count && b < blocks(); ++b)
    if (std::find(layout_.badBlocks.begin(), layout_.badBlocks.end(), b) == layout_.badBlocks.end())
      list.push_back(b);
  if (list.size() < count) throw std::invalid_argument("the user data does not fit the flash");
  return list;
}

FlashBytes FlashBuilder::attachmentRecord() const {
  // The allotted size covers the whole chain, spare blocks included. It goes only into a setup
  // record built here; a supplied record keeps its own word.
  const uint32_t allotted = static_cast<uint32_t>(attachmentBlocks().size()) * kFlashBlockPayload;
  FlashBytes r = layout_.setupRecord.empty() ? BuildSetupRecord(layout_.setup, allotted) : layout_.setupRecord;
  r.resize(SetupRecordOffsets::kSize, 0);
  PutLe32(r, SetupRecordOffsets::kSize, static_cast<uint32_t>(layout_.userData.size()));
  r.insert(r.end(), layout_.userData.begin(), layout_.userData.end());
  return r;
}

// Writes every page of the given blocks. Pages past the end of the record get a zero payload but
// are still linked, and a record longer than the blocks is cut. The blocks need not be adjacent:
// with two blocks, page 33 of the chain is page 1 of the second.
void FlashBuilder::writeChain(RecorderCommandSet& recorder, const std::vector<uint32_t>& blocks, uint8_t type,
                              const FlashBytes& record, uint32_t firstPrev) const {
  const size_t pages = blocks.size() * kFlashPagesPerBlock;
  auto address = [&](size_t i) { return FlashPageAddress(blocks[i / 32], static_cast<uint32_t>(i % 32)); };
  for (size_t i = 0; i < pages; ++i) {
    const uint32_t prev = i == 0 ? firstPrev : address(i - 1);
    const uint32_t next = i + 1 == pages ? kFlashNoLink : address(i + 1);
    const size_t at = i * kFlashPayloadSize;
    const size_t n = at < record.size() ? std::min<size_t>(kFlashPayloadSize, record.size() - at) : 0;
    recorder.setFlashPage(blocks[i / 32], static_cast<uint32_t>(i % 32),
                          MakeFlashPage(type, prev, next, layout_.dateStamp, n ? record.data() + at : nullptr, n));
  }
}

void FlashBuilder::setSystemRecords(RecorderCommandSet& recorder) const {
  const FlashLayout& l = layout_;
  recorder.setSystemRecord(0x06, BuildIdentityRecord(l));
  FlashBytes pointers(26, 0);
  for (size_t i = 0; i < 6; ++i) PutLe32(pointers, 2 + 4 * i, l.pointers[i]);
  recorder.setSystemRecord(0x07, pointers);
  recorder.setSystemRecord(0x09, {0, l.optionalHardware, l.status, l.level});
}

void FlashBuilder::buildBlank(RecorderCommandSet& recorder) const {
  recorder.eraseMemories();
  setSystemRecords(recorder);
  for (uint32_t b : layout_.badBlocks) MarkBad(recorder, b);
}

// Does not erase first, so pages outside the chains keep what the recorder held. Bad blocks appear
// only in the tables here; buildBlank is what marks them in the flash itself.
void FlashBuilder::build(RecorderCommandSet& recorder) {
  const FlashLayout& l = layout_;
  setSystemRecords(recorder);

  // Block-status table.
  const uint32_t n = blocks();
  FlashBytes table(4 + n, 0);
  // The table starts with the number of good blocks, so 1024 blocks with two bad ones give 1022.
  // In the bytes that follow, 0 is good and 0xFF bad, unlike the working table.
  PutLe32(table, 0, goodBlocks());
  for (uint32_t b : l.badBlocks)
    if (b < n) table[4 + b] = 0xFF;
  table.resize(std::max<size_t>(table.size(), statusTablePages(n) * kFlashPayloadSize), 0);
  writeChain(recorder, {B::kStatusTable}, kRecordBlockStatus, table);

  // Flash code: the layout's record, or a recognisable pattern.
  FlashBytes code = l.flashCodeRecord;
  if (code.empty()) {
    code.resize(2 * kFlashBlockPayload);
    // The low byte of i * 7 repeats every 256 bytes; the added i >> 9 shifts it by one for each
    // further 512 bytes, so byte 0 is 0 and byte 512 is 1. Neighbouring stretches can thus be told
    // apart.
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  writeChain(recorder, {B::kFlashCode, B::kFlashCodeNext}, kRecordFlashCode, code);

  // Calibration: page 0's date, then the 992-byte record on pages 1-2.
  FlashBytes calibration(kFlashPayloadSize, 0);
  std::copy(l.calibrationPageDate.begin(), l.calibrationPageDate.end(), calibration.begin() + 4);
  calibration.insert(calibration.end(), l.calibrationRecord.begin(), l.calibrationRecord.end());
  writeChain(recorder, {B::kCalibration}, kRecordCalibration, calibration);

  // Head block, then the allocation record.
  std::vector<uint32_t> chain{B::kHead};
  for (uint32_t b : allocationBlocks()) chain.push_back(b);
  // One full block of zeros places the allocation record exactly at the start of the chain's
  // second block.
  FlashBytes head(kFlashBlockPayload, 0);
  const FlashBytes allocation = allocationRecord();
  head.insert(head.end(), allocation.begin(), allocation.end());
  writeChain(recorder, chain, kRecordSetupPointers, head);

  writeChain(recorder, attachmentBlocks(), kRecordUserAttachment, attachmentRecord());
  // Each formatted block is a chain of its own with zero payloads. Being written last, it replaces
  // any record in the same block.
  for (uint32_t b : l.formattedBlocks) writeChain(recorder, {b}, kRecordFormatted, {});
}

// The bytes must fit within the page from the offset on. Without restamp the stored ECC stays that
// of the old contents; with it, the altered page carries an ECC computed from its new bytes.
void FlashBuilder::patch(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t offset,
                         const FlashBytes& bytes, bool restamp) {
  FlashBytes p = recorder.flashPage(block, page);
  std::copy(bytes.begin(), bytes.end(), p.begin() + offset);
  if (restamp) StorePageEcc(p.data());
  recorder.setFlashPage(block, page, p);
}

// Leaves the stored ECC alone. The bit is toggled, not set, so a second call with the same
// arguments restores the page.
void FlashBuilder::FlipBit(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t byte, int bit) {
  FlashBytes p = recorder.flashPage(block, page);
  p[byte] ^= static_cast<uint8_t>(1u << bit);
  recorder.setFlashPage(block, page, p);
}

void FlashBuilder::Spoil(RecorderCommandSet& recorder, uint32_t block, uint32_t page) {
  FlipBit(recorder, block, page, 100, 3);
  FlipBit(recorder, block, page, 300, 5);
}

void FlashBuilder::ErasePage(RecorderCommandSet& recorder, uint32_t block, uint32_t page) {
  recorder.setFlashPage(block, page, FlashBytes(kFlashPageSize, 0xFF));
}

// Zeroes page 0 only; the other pages of the block keep their contents.
void FlashBuilder::MarkBad(RecorderCommandSet& recorder, uint32_t block) {
  recorder.setFlashPage(block, 0, FlashBytes(kFlashPageSize, 0));
}

void FlashBuilder::SetPrevLink(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t link,
                               bool restamp) {
  FlashBytes b(4);
  WriteLe32(b.data(), link);
  patch(recorder, block, page, kPagePrevLink, b, restamp);
}

void FlashBuilder::SetNextLink(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint32_t link,
                               bool restamp) {
  FlashBytes b(4);
  WriteLe32(b.data(), link);
  patch(recorder, block, page, kPageNextLink, b, restamp);
}

void FlashBuilder::SetType(RecorderCommandSet& recorder, uint32_t block, uint32_t page, uint8_t type,
                           bool restamp) {
  patch(recorder, block, page, kPageRecordType, {type}, restamp);
}

}  // namespace zvotest
