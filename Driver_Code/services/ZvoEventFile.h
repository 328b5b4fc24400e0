// The event file and what builds it: the flash walks that read the user
// attachment, the setup record, the event list and the events themselves,
// the event records with their scaled samples, and the sorted event
// sections. The event download reads them from the recorder, the memory-image
// conversion from an image file; both go through one block source, so that
// the two write the same bytes for the same flash.
//
// Event file, little-endian throughout, sections in this order:
//   identity        u32 54 and the identity record's bytes 0-53 (u32 0 when
//                   it cannot be read)
//   attachment      u32 L and the attachment's L user-data bytes (u32 0
//                   without an attachment or when a page of it fails)
//   setup           u32 n + 8, the setup record's date as a DATE, its n bytes
//                   (u32 0 when its pages fail or n is above 992)
//   header          the attachment header as the attachment reader hands it
//                   out (absent without an attachment)
//   signal events   u32 count x size + 8, u32 count, u32 size, the records in
//                   date order (24 bytes 8 0 0 8 0 0 when there are none)
//   timer events    the same (12 bytes 8 0 0 when there are none)
#pragma once

#include "Driver_Code/services/FlashPage.h"

#include <windows.h>

#include <afxwin.h>

#include <cstdint>
#include <vector>

class CProgressDialog;

// The attachment record's header at `dwPointer` in a block already read
// (codes of ReadUserAttachmentRecord, CApi_ZvoHighLevel.h).
int ParseUserAttachmentBlock(DWORD dwPointer, BYTE* pbyHeader, BYTE* pbyBlock, DWORD* pdwTrailing,
                             DWORD* pdwTrailingOffset);

// Whole flash blocks of a recorder or of a memory image.
class FlashBlockSource {
 public:
  virtual ~FlashBlockSource() = default;
  // The number of blocks the source holds.
  virtual uint32_t blocks() const = 0;
  // Reads block `block` (32 pages, 16896 bytes) into `buffer`.
  virtual bool read(uint32_t block, uint8_t* buffer) = 0;
};

// The selected recorder's flash, through the flash read-pages command.
class RecorderBlockSource : public FlashBlockSource {
 public:
  explicit RecorderBlockSource(uint32_t blocks) : blocks_(blocks) {}
  uint32_t blocks() const override { return blocks_; }
  bool read(uint32_t block, uint8_t* buffer) override;

 private:
  uint32_t blocks_;
};

// A memory image: its whole blocks (a partial last block is not one).
class ImageBlockSource : public FlashBlockSource {
 public:
  explicit ImageBlockSource(CFile& image);
  uint32_t blocks() const override { return blocks_; }
  bool read(uint32_t block, uint8_t* buffer) override;

 private:
  CFile& image_;
  uint32_t blocks_;
};

// A walk over linked pages of a block source, one block in hand. Fetching a
// page of another block reads that block; every fetched page has its page
// code checked (and a single-bit fault repaired) before it is looked at.
class FlashChain {
 public:
  explicit FlashChain(FlashBlockSource& source);
  // False when the address names no page of the source (low bits set, block
  // past the last) or its block cannot be read.
  bool fetch(uint32_t address);
  // Follows the current page's next link to a page of `type` whose previous
  // link names the current page. An uncorrectable page sets *uncorrectable
  // when it is given, and fails the step when it is not.
  bool step(uint8_t type, bool* uncorrectable = nullptr);
  uint8_t* page() { return page_; }
  const uint8_t* payload() const { return page_ + kFlashPayloadOffset; }
  uint8_t* block() { return block_.data(); }
  uint32_t address() const { return address_; }
  // The page code check of the current page: 0-2 usable, 3 uncorrectable.
  int code() const { return code_; }
  // The most pages a walk may visit: every page of the source once.
  uint64_t pageLimit() const { return static_cast<uint64_t>(source_.blocks()) * kFlashPagesPerBlock; }
  FlashBlockSource& source() { return source_; }

 private:
  FlashBlockSource& source_;
  std::vector<uint8_t> block_;
  uint32_t blockNumber_ = kFlashNoLink;
  uint32_t address_ = kFlashNoLink;
  uint8_t* page_ = nullptr;
  int code_ = 0;
};

// How an event of one kind lays out its samples: sample instants of `words`
// 16-bit words, word j being a sample of channel channelOfWord[j] (-1: not
// scaled), and `trailingBytes` after the samples.
struct EventLayout {
  static constexpr uint32_t kMaxWords = 64;
  uint32_t words = 3;
  int8_t channelOfWord[kMaxWords] = {0, 1, 2};
  uint32_t trailingBytes = 0;
};

// The layouts of both kinds: from the attachment header when there is one
// (words per sample instant at header bytes 112 and 148, words once per event
// at 116 and 152, option bit 0 at header byte 40 adding 128 bytes, and the
// channel section's enabled channels with their words per sample point),
// else 3 words (unit types 8 and 9: 3 signal, 1 timer) of channels 0, 1, 2.
// False when the header names more than kMaxWords words per instant.
bool EventLayoutsOf(const uint8_t* header, int unitType, EventLayout* signal, EventLayout* timer);

// The event record's fixed part: quality, byte 9, DATE, rate, flag, signed
// flag, nine range codes.
inline constexpr uint32_t kEventRecordHeader = 25;
inline constexpr uint32_t kMaxEventsOfKind = 45000;
inline constexpr uint32_t kMaxEvents = 60000;
// The value of an unused event slot.
inline constexpr uint32_t kUnusedEventSlot = 0x000FFFFF;

// Scales one raw sample in place: mode 1 doubles, mode 2 quadruples (a signed
// result beyond the raw range wraps to negative), then unsigned samples are
// limited to 65535 and signed ones to -32767 ... 32767. Other modes leave
// the sample as it is.
void ScaleRawSample(int mode, bool unsignedFlag, uint8_t* lowByte, uint8_t* highByte);

// Stable bitwise radix sort of `count` (at most 45000) 64-bit keys split in
// low and high words, over the key bits set in the masks: ranks[i] becomes
// item i's position in date order. `bits` receives the bit length of
// count - 1.
void RadixSortIndices(const uint32_t* lowKeys, const uint32_t* highKeys, uint32_t* ranks, int* bits, uint32_t count,
                      uint32_t lowMask, uint32_t highMask);

// The six BCD bytes second, minute, hour, day, month, year - 2000 as a DATE;
// false for a nibble above 9, a second or minute above 59, an hour above 23,
// a month outside 1-12 or a day the month does not have.
bool DecodeBcdDateStamp(const uint8_t* stamp, DATE* date);

// The event list from the allocation record that page 31 of `pointer`'s
// block links to: the used signal slots from slot 0 and the timer slots
// from the first timer slot, the total cut to 60000, the signal count to
// 45000 and the total; the timer count is what remains of the total.
bool ReadEventLimitsFromSetup(FlashChain& chain, uint32_t pointer, std::vector<uint32_t>* list,
                              uint32_t* signalCount);

struct EventKindResult {
  uint32_t written = 0;  // records in the section
  uint32_t bad = 0;      // events skipped as bad
  bool cancelled = false;
  bool failed = false;   // the scratch file failed
};

// Reads the events at `addresses` of `kind` (6 or 5) into `scratch`, sorts
// them by date stamp (ties in list order) and appends the section to `out`.
// Answers the section's size, 0 when there is no record, it failed or the
// user cancelled (the caller then writes the empty form). With `uncorrectableFails` an event
// with an uncorrectable page is skipped; otherwise its quality byte is 0.
uint32_t RetrieveAndSortEvents(FlashChain& chain, const uint32_t* addresses, uint32_t count, uint8_t kind,
                               const EventLayout& layout, bool uncorrectableFails, const char* scratchPath,
                               CFile& out, CProgressDialog* dialog, EventKindResult* result);

// The sections the download and the conversion share, appended to `out`.
// The attachment section: the attachment record at `pointer`; `header`
// (3968 bytes) receives its header. True when the header was read (the
// section is u32 0 when a page of the user data fails), false (and u32 0
// written) when there is no attachment.
bool WriteAttachmentSection(FlashChain& chain, uint32_t pointer, CFile& out, uint8_t* header);
// The setup section from pages 1 and 2 of `pointer`'s block (type 2). With
// `minimumLength` a shorter record counts as absent.
bool WriteSetupSection(FlashChain& chain, uint32_t pointer, CFile& out, uint32_t minimumLength = 0);
// Both event sections, or their empty forms.
struct EventSectionsResult {
  EventKindResult signal, timer;
  bool ok = true;
  bool cancelled = false;
};
EventSectionsResult WriteEventSections(FlashChain& chain, uint32_t headPointer, const uint8_t* header, int unitType,
                                       bool uncorrectableFails, const char* signalScratch, const char* timerScratch,
                                       CFile& out, bool* limitsRead);

// The scratch file `name` in the folder of `path` (the path up to and
// including its last backslash).
CString ScratchPath(const char* path, const char* name);
// Leaves a single byte in a scratch file, so that no event data stay there.
void ReduceScratchFile(const char* path);

struct EventDownloadCounts {
  EventKindResult signal, timer;
};
// The event download into `file`, with scratch files 1-4 beside it.
// *cancelled becomes -1 when the user stopped it (the event sections are
// then the empty forms and the download still answers true), else 0.
bool DownloadEventData(const char* file, int flag, LONG* count, const char* scratch1, const char* scratch2,
                       const char* scratch3, const char* scratch4, int* cancelled,
                       EventDownloadCounts* counts = nullptr);

// The memory-image conversion: `imageFile` into the event file `eventFile`,
// with scratch files 1-5 beside the image. *cancelled becomes -1 when the
// user stopped the scan.
bool ConvertMemoryImageFile(const char* imageFile, const char* eventFile, const char* scratch1, const char* scratch2,
                            const char* scratch3, const char* scratch4, const char* scratch5, int* cancelled,
                            EventDownloadCounts* counts = nullptr);
