// The pieces of the event file that the event download and the memory-image
// conversion share: block sources, the page walk, the attachment and setup
// sections, the event list, and the event records sorted by date.
#include "Driver_Code/services/ZvoEventFile.h"

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CProgressDialog.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kPayloadEnd = kFlashPayloadOffset + kFlashPayloadSize;  // 512
constexpr uint32_t kSetupBytes = 2 * kFlashPayloadSize;                    // 992
constexpr uint32_t kAttachmentHeaderBytes = 3968;
constexpr uint32_t kFirstSampleByte = 32;  // page byte of an event's first sample
constexpr uint32_t kCopyPiece = 0x40000;
// The allocation record's largest size: blocks 5-22 of the map.
constexpr uint64_t kMaxAllocationRecord = 18ull * kFlashBlockPayload;

void writeU32(CFile& out, uint32_t value) {
  uint8_t bytes[4];
  WriteLe32(bytes, value);
  out.Write(bytes, 4);
}

void writeDate(CFile& out, DATE date) {
  static_assert(sizeof(DATE) == 8, "a DATE is eight bytes");
  uint8_t bytes[8];
  std::memcpy(bytes, &date, 8);
  out.Write(bytes, 8);
}

int bcd(uint8_t v) {
  const int hi = v >> 4, lo = v & 0x0F;
  return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

// Fetches `address` as a page of `type` whose previous link is `prev`; an
// uncorrectable page fails.
bool fetchLinked(FlashChain& chain, uint32_t address, uint32_t prev, uint8_t type) {
  if (!chain.fetch(address) || chain.code() > 2) return false;
  const uint8_t* p = chain.page();
  return ReadLe32(p + kPagePrevLink) == prev && p[kPageRecordType] == type;
}

// Reads a record's bytes in chain order from the current page's payload on,
// stepping over pages of one type; every page must be correctable.
class RecordStream {
 public:
  RecordStream(FlashChain& chain, uint8_t type) : chain_(chain), type_(type) {}
  bool read(uint8_t* out, uint64_t n) { return move(out, n); }
  bool skip(uint64_t n) { return move(nullptr, n); }

 private:
  bool move(uint8_t* out, uint64_t n) {
    while (n > 0) {
      if (at_ == kFlashPayloadSize) {
        if (!chain_.step(type_)) return false;
        at_ = 0;
      }
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, kFlashPayloadSize - at_));
      if (out) {
        std::memcpy(out, chain_.payload() + at_, k);
        out += k;
      }
      at_ += k;
      n -= k;
    }
    return true;
  }

  FlashChain& chain_;
  uint8_t type_;
  uint32_t at_ = 0;
};

}  // namespace

// ---- Block sources and the page walk ----------------------------------

bool RecorderBlockSource::read(uint32_t block, uint8_t* buffer) {
  if (block >= blocks_ || !g_pZvoBusControl) return false;
  LONG returned = 0;
  return g_pZvoBusControl->FlashMemoryAccess(0x00, kFlashPagesPerBlock, static_cast<LONG>(block << 13), buffer,
                                             &returned);
}

ImageBlockSource::ImageBlockSource(CFile& image)
    : image_(image), blocks_(static_cast<uint32_t>(std::min<ULONGLONG>(image.GetLength() / kFlashBlockSize, 0x7FFFF))) {}

bool ImageBlockSource::read(uint32_t block, uint8_t* buffer) {
  if (block >= blocks_) return false;
  const ULONGLONG at = static_cast<ULONGLONG>(block) * kFlashBlockSize;
  return image_.Seek(static_cast<LONGLONG>(at), CFile::begin) == at &&
         image_.Read(buffer, kFlashBlockSize) == kFlashBlockSize;
}

FlashChain::FlashChain(FlashBlockSource& source) : source_(source), block_(kFlashBlockSize) {}

bool FlashChain::fetch(uint32_t address) {
  if ((address & 0xFF) != 0 || (address >> 13) >= source_.blocks()) return false;
  const uint32_t number = address >> 13;
  if (number != blockNumber_) {
    blockNumber_ = kFlashNoLink;
    if (!source_.read(number, block_.data())) return false;
    blockNumber_ = number;
  }
  address_ = address;
  page_ = block_.data() + FlashPageIndex(address) * kFlashPageSize;
  code_ = CheckPageEcc(page_);
  return true;
}

bool FlashChain::step(uint8_t type, bool* uncorrectable) {
  const uint32_t from = address_;
  const uint32_t next = ReadLe32(page_ + kPageNextLink);
  if (next == kFlashNoLink || !fetch(next)) return false;
  if (code_ > 2) {
    if (!uncorrectable) return false;
    *uncorrectable = true;
  }
  return ReadLe32(page_ + kPagePrevLink) == from && page_[kPageRecordType] == type;
}

// ---- Samples, dates and the sort --------------------------------------

void ScaleRawSample(int mode, bool unsignedFlag, uint8_t* lowByte, uint8_t* highByte) {
  int32_t v = *highByte * 256 + *lowByte;
  if (mode == 1) {
    v *= 2;
    if (!unsignedFlag && v > 65535) v -= 0x20000;
  } else if (mode == 2) {
    v *= 4;
    if (!unsignedFlag && v > 0x1FFFF) v -= 0x40000;
  } else {
    return;
  }
  if (unsignedFlag)
    v = std::min(v, 65535);
  else
    v = std::clamp(v, -32767, 32767);
  const uint16_t bits = static_cast<uint16_t>(v);
  *lowByte = static_cast<uint8_t>(bits);
  *highByte = static_cast<uint8_t>(bits >> 8);
}

void RadixSortIndices(const uint32_t* lowKeys, const uint32_t* highKeys, uint32_t* ranks, int* bits, uint32_t count,
                      uint32_t lowMask, uint32_t highMask) {
  const uint32_t n = std::min(count, kMaxEventsOfKind);
  int b = 0;
  while (n > 0 && (1u << b) < n) ++b;
  if (bits) *bits = b;
  if (n == 0) return;
  std::vector<uint32_t> order(n), next(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  for (int bit = 0; bit < 64; ++bit) {
    const uint32_t* keys = bit < 32 ? lowKeys : highKeys;
    const uint32_t mask = 1u << (bit & 31);
    if (((bit < 32 ? lowMask : highMask) & mask) == 0) continue;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
      if ((keys[order[i]] & mask) == 0) next[k++] = order[i];
    for (uint32_t i = 0; i < n; ++i)
      if ((keys[order[i]] & mask) != 0) next[k++] = order[i];
    order.swap(next);
  }
  for (uint32_t i = 0; i < n; ++i) ranks[order[i]] = i;
}

bool DecodeBcdDateStamp(const uint8_t* stamp, DATE* date) {
  const int second = bcd(stamp[0]), minute = bcd(stamp[1]), hour = bcd(stamp[2]), day = bcd(stamp[3]),
            month = bcd(stamp[4]), year = bcd(stamp[5]);
  if (second < 0 || minute < 0 || hour < 0 || day < 0 || month < 0 || year < 0) return false;
  if (second > 59 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
  if (day > days) return false;
  COleDateTime when(2000 + year, month, day, hour, minute, second);
  if (when.GetStatus() != COleDateTime::valid) return false;
  *date = when.m_dt;
  return true;
}

// ---- Layouts and the event list ---------------------------------------

bool EventLayoutsOf(const uint8_t* header, int unitType, EventLayout* signal, EventLayout* timer) {
  *signal = EventLayout{};
  *timer = EventLayout{};
  if (!header) {
    if (unitType == 8 || unitType == 9) timer->words = 1;
    return true;
  }
  // Header byte h is setup-record offset h + 4.
  const bool extra = (ReadLe32(header + 40) & 1) != 0;
  const uint32_t words[2] = {ReadLe32(header + 112), ReadLe32(header + 148)};
  const uint32_t once[2] = {ReadLe32(header + 116), ReadLe32(header + 152)};
  EventLayout* layouts[2] = {signal, timer};
  for (int k = 0; k < 2; ++k) {
    EventLayout& l = *layouts[k];
    if (words[k] > EventLayout::kMaxWords || once[k] > 0x10000) return false;
    l.words = words[k];
    l.trailingBytes = 2 * once[k] + (extra ? 128 : 0);
    std::fill(std::begin(l.channelOfWord), std::end(l.channelOfWord), static_cast<int8_t>(-1));
    // The enabled channels take their words per sample point in channel
    // order; words beyond them are copied unscaled.
    uint32_t w = 0;
    for (int c = 0; c < 9 && w < l.words; ++c) {
      const uint8_t* channel = header + 508 + 32 * c;
      if (ReadLe32(channel) == 0) continue;
      const uint32_t perPoint = ReadLe32(channel + (k == 0 ? 16 : 24));
      for (uint32_t i = 0; i < perPoint && w < l.words; ++i) l.channelOfWord[w++] = static_cast<int8_t>(c);
    }
  }
  return true;
}

bool ReadEventLimitsFromSetup(FlashChain& chain, uint32_t pointer, std::vector<uint32_t>* list,
                              uint32_t* signalCount) {
  const uint32_t last = FlashBlockOfAddress(pointer) | 0x1F00;
  if (!chain.fetch(last) || chain.code() > 2) return false;
  const uint32_t link = ReadLe32(chain.page() + kPageNextLink);
  if (link == kFlashNoLink || chain.page()[kPageRecordType] != kRecordSetupPointers) return false;
  if (!fetchLinked(chain, link, last, kRecordSetupPointers)) return false;

  RecordStream record(chain, kRecordSetupPointers);
  uint8_t words[24];
  if (!record.read(words, sizeof words)) return false;
  const uint64_t recordBytes = ReadLe32(words), blocks = ReadLe32(words + 4), maxSignal = ReadLe32(words + 8),
                 maxTimer = ReadLe32(words + 16);
  if (recordBytes > kMaxAllocationRecord || blocks > 8192) return false;
  const uint64_t total = std::min<uint64_t>(maxSignal + maxTimer, kMaxEvents);
  const uint64_t signal = std::min<uint64_t>({maxSignal, kMaxEventsOfKind, total});
  const uint64_t timer = std::min<uint64_t>(total - signal, maxTimer);
  const uint64_t slots = kFlashPayloadSize + blocks;
  // Both kinds' slots must lie inside the record.
  if (slots + 4 * (maxSignal + timer) > recordBytes) return false;

  std::vector<uint8_t> raw(static_cast<size_t>(4 * std::max(signal, timer)));
  list->clear();
  auto take = [&](uint64_t n) {
    if (!record.read(raw.data(), 4 * n)) return false;
    for (uint64_t i = 0; i < n; ++i) list->push_back(ReadLe32(raw.data() + 4 * i));
    return true;
  };
  if (!record.skip(slots - sizeof words) || !take(signal) || !record.skip(4 * (maxSignal - signal)) || !take(timer))
    return false;
  *signalCount = static_cast<uint32_t>(signal);
  return true;
}

// ---- Event records -----------------------------------------------------

namespace {

struct EventEntry {
  uint64_t offset;  // in the scratch file
  uint32_t size;
};

// Writes the record of the event at `address` to `scratch` at its position.
// False for a bad event.
bool parseEvent(FlashChain& chain, uint32_t address, uint8_t kind, const EventLayout& layout,
                bool uncorrectableFails, CFile& scratch, std::vector<uint8_t>& piece, uint32_t* size,
                uint32_t* lowKey, uint32_t* highKey) {
  if (!chain.fetch(address)) return false;
  if (chain.code() > 2 && uncorrectableFails) return false;
  bool uncorrectable = chain.code() > 2;
  const uint8_t* p = chain.page();
  DATE date = 0;
  const uint8_t rateCode = p[21];
  if (ReadLe32(p + kPagePrevLink) != kFlashNoLink || p[kPageRecordType] != kind ||
      !DecodeBcdDateStamp(p + kPageDateStamp, &date) || rateCode < 1 || rateCode > 10)
    return false;
  static constexpr uint32_t kRates[10] = {50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000};

  const uint64_t sampleBytes = static_cast<uint64_t>(ReadLe32(p + 16)) * layout.words * 2;
  const uint64_t dataBytes = sampleBytes + layout.trailingBytes;
  // The event's pages cannot be more than the flash holds.
  if (dataBytes > chain.pageLimit() * kFlashPayloadSize) return false;

  uint8_t head[kEventRecordHeader];
  head[0] = 0;  // the quality byte, set once every page is known
  head[1] = p[9];
  std::memcpy(head + 2, &date, 8);
  WriteLe32(head + 10, kRates[rateCode - 1]);
  head[14] = p[20] == 255 ? 255 : 0;
  head[15] = p[22];
  std::memcpy(head + 16, p + 23, 9);
  *lowKey = ReadLe32(p + 8) & 0xFFFFFF00u;
  *highKey = ReadLe32(p + 12);
  const bool unsignedSamples = p[22] == 255;
  int modeOfWord[EventLayout::kMaxWords];
  for (uint32_t j = 0; j < layout.words; ++j) {
    const int c = layout.channelOfWord[j];
    const uint8_t range = c < 0 ? 0 : head[16 + c];
    modeOfWord[j] = range == 5 ? 2 : range == 10 ? 1 : 0;
  }

  const ULONGLONG start = scratch.Seek(0, CFile::current);
  scratch.Write(head, kEventRecordHeader);
  uint64_t done = 0;
  uint32_t at = kFirstSampleByte, word = 0;
  while (done < dataBytes) {
    if (at == kPayloadEnd) {
      if (!chain.step(kind, uncorrectableFails ? nullptr : &uncorrectable)) return false;
      at = kFlashPayloadOffset;
    }
    uint8_t* page = chain.page();
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(dataBytes - done, kPayloadEnd - at));
    piece.assign(page + at, page + at + n);
    // Samples are whole words: every page's data part is an even length.
    for (uint32_t i = 0; i + 1 < n && done + i < sampleBytes; i += 2) {
      ScaleRawSample(modeOfWord[word], unsignedSamples, &piece[i], &piece[i + 1]);
      if (++word == layout.words) word = 0;
    }
    scratch.Write(piece.data(), n);
    done += n;
    at += n;
  }
  if (!uncorrectable) {
    const ULONGLONG end = scratch.Seek(0, CFile::current);
    const uint8_t quality = 255;
    scratch.Seek(static_cast<LONGLONG>(start), CFile::begin);
    scratch.Write(&quality, 1);
    scratch.Seek(static_cast<LONGLONG>(end), CFile::begin);
  }
  *size = static_cast<uint32_t>(kEventRecordHeader + dataBytes);
  return true;
}

void setCaption(CProgressDialog* dialog, UINT id) {
  if (!dialog) return;
  CString caption;
  caption.LoadString(id);
  dialog->SetWindowText(caption);
}

}  // namespace

uint32_t RetrieveAndSortEvents(FlashChain& chain, const uint32_t* addresses, uint32_t count, uint8_t kind,
                               const EventLayout& layout, bool uncorrectableFails, const char* scratchPath,
                               CFile& out, CProgressDialog* dialog, EventKindResult* result) {
  *result = EventKindResult{};
  count = std::min(count, kMaxEventsOfKind);
  const bool signal = kind == kRecordSignalEvent;
  setCaption(dialog, signal ? IDS_PROGRESS_SIGNAL_EVENTS : IDS_PROGRESS_TIMER_EVENTS);

  CFile scratch;
  if (!scratch.Open(scratchPath, CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary)) {
    result->failed = true;
    return 0;
  }
  std::vector<EventEntry> entries;
  std::vector<uint32_t> lowKeys, highKeys;
  std::vector<uint8_t> piece;
  uint32_t lowMask = 0, highMask = 0, recordSize = kEventRecordHeader;
  uint64_t end = 0;
  auto cancelled = [&](uint64_t i, uint64_t n) {
    if (ConfirmCancelDownload(dialog, static_cast<int>(n ? i * 100 / n : 100))) return false;
    result->cancelled = true;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (cancelled(i, count)) return 0;
    if (addresses[i] == kUnusedEventSlot) continue;
    uint32_t size = 0, lo = 0, hi = 0;
    scratch.Seek(static_cast<LONGLONG>(end), CFile::begin);
    if (!parseEvent(chain, addresses[i], kind, layout, uncorrectableFails, scratch, piece, &size, &lo, &hi)) {
      ++result->bad;
      continue;
    }
    entries.push_back({end, size});
    lowKeys.push_back(lo);
    highKeys.push_back(hi);
    lowMask |= lo;
    highMask |= hi;
    recordSize = std::max(recordSize, size);
    end += size;
  }
  const uint32_t n = static_cast<uint32_t>(entries.size());
  if (n == 0) return 0;
  std::vector<uint32_t> ranks(n), order(n);
  int bits = 0;
  RadixSortIndices(lowKeys.data(), highKeys.data(), ranks.data(), &bits, n, lowMask, highMask);
  for (uint32_t i = 0; i < n; ++i) order[ranks[i]] = i;
  setCaption(dialog, signal ? IDS_PROGRESS_SORT_SIGNAL : IDS_PROGRESS_SORT_TIMER);

  // The section: header, then every record padded with zeros to the
  // section's record size.
  const uint64_t sectionBytes = static_cast<uint64_t>(n) * recordSize + 8;
  if (sectionBytes > 0xFFFFFFFFull) {
    result->failed = true;
    return 0;
  }
  writeU32(out, static_cast<uint32_t>(sectionBytes));
  writeU32(out, n);
  writeU32(out, n ? recordSize : 0);
  piece.resize(kCopyPiece);
  for (uint32_t r = 0; r < n; ++r) {
    if (cancelled(r, n)) return 0;
    const EventEntry& e = entries[order[r]];
    scratch.Seek(static_cast<LONGLONG>(e.offset), CFile::begin);
    for (uint32_t left = e.size; left > 0;) {
      const UINT k = std::min<UINT>(left, kCopyPiece);
      if (scratch.Read(piece.data(), k) != k) {
        result->failed = true;
        return 0;
      }
      out.Write(piece.data(), k);
      left -= k;
    }
    std::fill(piece.begin(), piece.end(), 0);
    for (uint32_t left = recordSize - e.size; left > 0;) {
      const UINT k = std::min<UINT>(left, kCopyPiece);
      out.Write(piece.data(), k);
      left -= k;
    }
  }
  result->written = n;
  return static_cast<uint32_t>(sectionBytes);
}

// ---- Sections ------------------------------------------------------------

bool WriteAttachmentSection(FlashChain& chain, uint32_t pointer, CFile& out, uint8_t* header) {
  const ULONGLONG mark = out.Seek(0, CFile::current);
  DWORD length = 0, trailingAt = 0;
  if (!chain.fetch(FlashBlockOfAddress(pointer)) ||
      ParseUserAttachmentBlock(pointer, header, chain.block(), &length, &trailingAt) != 0) {
    writeU32(out, 0);
    return false;
  }
  // The user data follow their length, page after page; a page that fails
  // leaves the section as u32 0.
  const bool streamed = [&] {
    if (static_cast<uint64_t>(length) > chain.pageLimit() * kFlashPayloadSize) return false;
    if (!chain.fetch(FlashBlockOfAddress(pointer) | (trailingAt / kFlashPageSize) << 8)) return false;
    writeU32(out, length);
    uint32_t at = trailingAt % kFlashPageSize + 4;
    for (uint64_t left = length; left > 0;) {
      if (at >= kPayloadEnd) {
        if (!chain.step(kRecordUserAttachment)) return false;
        at = kFlashPayloadOffset;
      }
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kPayloadEnd - at));
      out.Write(chain.page() + at, n);
      left -= n;
      at += n;
    }
    return true;
  }();
  if (!streamed) {
    out.Seek(static_cast<LONGLONG>(mark), CFile::begin);
    writeU32(out, 0);
    out.SetLength(mark + 4);
  }
  return true;
}

bool WriteSetupSection(FlashChain& chain, uint32_t pointer, CFile& out, uint32_t minimumLength) {
  const uint32_t block = FlashBlockOfAddress(pointer);
  uint8_t record[kSetupBytes];
  bool ok = fetchLinked(chain, block | 0x100, block, kRecordCalibration);
  if (ok) std::memcpy(record, chain.payload(), kFlashPayloadSize);
  ok = ok && chain.step(kRecordCalibration);
  if (ok) std::memcpy(record + kFlashPayloadSize, chain.payload(), kFlashPayloadSize);
  const uint32_t n = ok ? ReadLe32(record) : 0;
  if (!ok || n > kSetupBytes || n < minimumLength) {
    writeU32(out, 0);
    return false;
  }
  const int day = bcd(record[4]), month = bcd(record[5]), year = bcd(record[6]);
  COleDateTime date(2000, 1, 1, 0, 0, 0);
  if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 0) {
    COleDateTime named(2000 + year, month, day, 0, 0, 0);
    if (named.GetStatus() == COleDateTime::valid) date = named;
  }
  writeU32(out, n + 8);
  writeDate(out, date.m_dt);
  out.Write(record, n);
  return true;
}

EventSectionsResult WriteEventSections(FlashChain& chain, uint32_t headPointer, const uint8_t* header, int unitType,
                                       bool uncorrectableFails, const char* signalScratch, const char* timerScratch,
                                       CFile& out, bool* limitsRead) {
  EventSectionsResult r;
  std::vector<uint32_t> list;
  uint32_t signal = 0;
  *limitsRead = ReadEventLimitsFromSetup(chain, headPointer, &list, &signal);
  if (!*limitsRead) return r;
  EventLayout layouts[2];
  const bool laid = EventLayoutsOf(header, unitType, &layouts[0], &layouts[1]);
  r.ok = laid;

  const uint8_t kinds[2] = {kRecordSignalEvent, kRecordTimerEvent};
  const char* scratch[2] = {signalScratch, timerScratch};
  const uint32_t from[2] = {0, signal}, count[2] = {signal, static_cast<uint32_t>(list.size()) - signal};
  EventKindResult* results[2] = {&r.signal, &r.timer};
  const ULONGLONG first = out.Seek(0, CFile::current);
  auto writeEmpty = [&](int k) {
    for (int i = 0; i < 2 - k; ++i) {
      writeU32(out, 8);
      writeU32(out, 0);
      writeU32(out, 0);
    }
  };
  for (int k = 0; k < 2; ++k) {
    const ULONGLONG mark = out.Seek(0, CFile::current);
    uint32_t size = 0;
    if (laid) {
      CProgressDialog dialog(k == 0 ? IDS_PROGRESS_SIGNAL_EVENTS : IDS_PROGRESS_TIMER_EVENTS);
      CProgressDialog* shown = dialog.Create() ? &dialog : nullptr;
      if (shown) {
        shown->SetStatusText("Click 'Cancel' to stop the download.");
        shown->SetRange(0, 100);
      }
      size = RetrieveAndSortEvents(chain, list.data() + from[k], count[k], kinds[k], layouts[k], uncorrectableFails,
                                   scratch[k], out, shown, results[k]);
      if (results[k]->cancelled) {
        // A cancel leaves both sections in their empty forms.
        out.Seek(static_cast<LONGLONG>(first), CFile::begin);
        writeEmpty(0);
        writeEmpty(1);
        out.SetLength(out.Seek(0, CFile::current));
        r.signal.written = r.timer.written = 0;
        r.cancelled = true;
        return r;
      }
      if (results[k]->failed) r.ok = false;
    }
    if (size == 0) {
      // A kind without records, or a part-written section, gives the empty form.
      out.Seek(static_cast<LONGLONG>(mark), CFile::begin);
      writeEmpty(k);
      out.SetLength(out.Seek(0, CFile::current));
      results[k]->written = 0;
    }
  }
  return r;
}

CString ScratchPath(const char* path, const char* name) {
  const char* slash = path ? std::strrchr(path, '\\') : nullptr;
  CString folder = slash ? CString(path, static_cast<int>(slash - path + 1)) : CString();
  folder += name;
  return folder;
}

void ReduceScratchFile(const char* path) {
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return;
  const uint8_t one = 0;
  try {
    file.Write(&one, 1);
    file.Flush();
  } catch (CFileException* e) {
    e->Delete();
  }
}
