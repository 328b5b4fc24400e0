// The event download and the memory-image conversion: event files read back
// section by section and compared with what the test computes from the
// events it wrote into the simulated flash.
#include "tests/Driver_Code/services/ServicesFixture.h"

#include "Driver_Code/services/ZvoEventFile.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "tests/support/recorder/EventInjector.h"
#include "tests/support/recorder/SampleImage.h"
#include "hosts/zarvohost/RecorderFreeChecks.h"

#include <afxwin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>

namespace zvotest {
namespace {

// ---- The test's own model of the records ---------------------------------

int16_t modelSigned(uint16_t raw, int factor) {
  // The product is taken as int and cut to plus or minus 32767, so -32768 cannot come out: raw
  // 0x8000 with factor 2 is -65536 and gives -32767.
  return static_cast<int16_t>(std::clamp(static_cast<int16_t>(raw) * factor, -32767, 32767));
}
// The product cannot overflow an int, since the largest is 65535 * 4 = 262140; anything above
// 65535 is held at 65535.
uint16_t modelUnsigned(uint16_t raw, int factor) { return static_cast<uint16_t>(std::min(raw * factor, 65535)); }

struct ModelLayout {
  // One entry per word of a sample instant. The list repeats over the whole event, so {0, 0, 2}
  // means that words 0 and 1 of each instant belong to channel 0 and word 2 to channel 2.
  std::vector<int> channelOfWord;  // -1: not scaled
  size_t trailing = 0;
};

// Builds the bytes one event should have in the file: quality, byte9, the 8-byte date, the rate as
// u32, the two flags, the ranges, the scaled samples low byte first, then the trailing bytes. The
// rate code must be 1 to 10 and the stamp a real date, so expectedSection leaves skipped events
// out before it calls this.
FlashBytes modelRecord(const SimEvent& e, const ModelLayout& l, bool quality) {
  FlashBytes r(2);
  r[0] = quality ? 255 : 0;
  r[1] = e.byte9;
  r.reserve(64 + 2 * e.samples.size() + e.trailing.size());
  // Stamp bytes hold two decimal digits, one per nibble: 0x17 gives 1 * 10 + 7 = 17.
  auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
  // The stamp runs from seconds at index 0 to the year at index 5, the reverse of the
  // constructor's argument order, and the year counts from 2000.
  COleDateTime when(2000 + bcd(e.stamp[5]), bcd(e.stamp[4]), bcd(e.stamp[3]), bcd(e.stamp[2]), bcd(e.stamp[1]),
                    bcd(e.stamp[0]));
  uint8_t date[8];
  std::memcpy(date, &when.m_dt, 8);
  r.insert(r.end(), date, date + 8);
  static const uint32_t kRates[] = {50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000};
  // Rate codes start at 1, so code 1 is 50 and code 10 is 10000.
  PutLe32(r, r.size(), kRates[e.rateCode - 1]);
  // Any flag but 255 becomes 0, so the 7 that shuffledEvents writes must read back as 0; the
  // signed flag beside it is passed on unchanged.
  r.push_back(e.flag == 255 ? 255 : 0);
  r.push_back(e.signedFlag);
  r.insert(r.end(), e.ranges.begin(), e.ranges.end());
  for (size_t i = 0; i < e.samples.size(); ++i) {
    const int c = l.channelOfWord[i % l.channelOfWord.size()];
    // Range 5 multiplies by 4 and range 10 by 2. Every other range, and a word marked -1, keeps
    // its raw value.
    const int factor = c < 0 ? 1 : e.ranges[c] == 5 ? 4 : e.ranges[c] == 10 ? 2 : 1;
    uint16_t v = e.samples[i];
    // A signed flag of 255 selects the unsigned limits. Unscaled words skip both helpers, so a raw
    // 0x8000 stays 0x8000 and is not cut to -32767.
    if (factor > 1) v = e.signedFlag == 255 ? modelUnsigned(v, factor) : static_cast<uint16_t>(modelSigned(v, factor));
    r.push_back(static_cast<uint8_t>(v));
    r.push_back(static_cast<uint8_t>(v >> 8));
  }
  r.insert(r.end(), e.trailing.begin(), e.trailing.end());
  return r;
}

// Packs the stamp with the year in the highest byte and byte9 in the lowest, so one integer
// comparison orders by date and then by byte9. Two-digit nibble bytes compare in the same order as
// the numbers they hold.
uint64_t sortKey(const SimEvent& e) {
  uint64_t k = 0;
  for (int i = 5; i >= 0; --i) k = k << 8 | e.stamp[i];
  return k << 8 | e.byte9;
}

// A section from records in list order: sorted stably by date stamp, padded.
FlashBytes modelSection(std::vector<std::pair<SimEvent, FlashBytes>> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return sortKey(a.first) < sortKey(b.first); });
  // All records of a section share the size of the longest one; shorter records are filled up with
  // zeros at the end.
  size_t size = 0;
  for (const auto& e : events) size = std::max(size, e.second.size());
  FlashBytes s;
  // The first word counts what follows it: the count word, the size word and the records. Two
  // records of 30 bytes give 68, 2, 30.
  PutLe32(s, 0, static_cast<uint32_t>(events.size() * size + 8));
  PutLe32(s, 4, static_cast<uint32_t>(events.size()));
  PutLe32(s, 8, static_cast<uint32_t>(size));
  for (auto& e : events) {
    e.second.resize(size, 0);
    s.insert(s.end(), e.second.begin(), e.second.end());
  }
  return s;
}

// ---- Reading an event file -------------------------------------------------

struct Sections {
  FlashBytes identity, attachment, setup, header, signal, timer;
  bool complete = false;  // nothing left over, nothing missing
};

// Walks the file in its fixed order and stops at the first section that does not fit, leaving
// complete false. The caller has to say whether a header section is expected, because nothing in
// the bytes marks its presence.
Sections readSections(const std::string& bytes, bool withHeader) {
  Sections s;
  FlashBytes b(bytes.begin(), bytes.end());
  size_t at = 0;
  auto take = [&](size_t n, FlashBytes& out) {
    // A piece that does not fit leaves both the position and the output untouched.
    if (at + n > b.size()) return false;
    out.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  };
  // The length word is kept at the front of the output, so tests compare it together with the
  // contents; an absent attachment is therefore four zero bytes, not an empty vector.
  auto sized = [&](FlashBytes& out) { return at + 4 <= b.size() && take(4 + GetLe32(b, at), out); };
  // Reads up to the given number of 12-byte headers (total, count, record size) and steps over the
  // records. An empty signal section consists of two headers and an empty timer section of one,
  // hence the 2 and the 1 in the calls below.
  auto section = [&](FlashBytes& out, int headers) {
    const size_t from = at;
    for (int i = 0; i < headers; ++i) {
      if (at + 12 > b.size()) return false;
      const uint32_t n = GetLe32(b, at + 4), size = GetLe32(b, at + 8);
      at += 12 + static_cast<size_t>(n) * size;
      if (n != 0) break;  // a section with records has one header
    }
    // The step above trusts the count and size in the file, so the position is brought back to the
    // end before it is used as an iterator offset.
    at = std::min(at, b.size());
    out.assign(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  };
  if (!sized(s.identity) || !sized(s.attachment) || !sized(s.setup)) return s;
  if (withHeader && !sized(s.header)) return s;
  if (!section(s.signal, 2) || !section(s.timer, 1)) return s;
  s.complete = at == b.size();
  return s;
}

// Two headers of total 8, count 0 and size 0. modelSection would give only one for an empty list,
// so expectedSection uses these constants instead.
const FlashBytes kEmptySignal = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const FlashBytes kEmptyTimer = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class EventFileTest : public ServicesTest {
 protected:
  void TearDown() override {
    // The handlers and observers are set by single tests and may refer to locals of the test body,
    // which are gone by now; they have to be removed before the base fixture shuts down.
    standin::winman::setMessageBoxHandler(nullptr);
    recorder_->setCommandObserver(nullptr);
    ServicesTest::TearDown();
  }

  // Three channels of one word each; channel 0 keeps one word per signal
  // event, so signal events carry two trailing bytes.
  static FlashLayout eventLayout() {
    FlashLayout layout;
    layout.deviceCode = 0x27;
    layout.userData = FlashBytes(700);
    // Counts up from 3 and wraps at 255, so a shifted or cut attachment differs from the expected
    // bytes.
    std::iota(layout.userData.begin(), layout.userData.end(), uint8_t{3});
    for (int c = 0; c < 3; ++c) {
      SetupChannel& ch = layout.setup.channels[c];
      ch.enabled = true;
      ch.signalSampleWords = ch.timerSampleWords = 1;
    }
    layout.setup.channels[0].signalEventWords = 1;
    layout.allocation.maxSignal = 40;
    layout.allocation.maxTimer = 30;
    return layout;
  }
  // How the records of each kind lay out their words (the layout above
  // unless a test changes it).
  ModelLayout signalModel_{{0, 1, 2}, 2}, timerModel_{{0, 1, 2}, 0};

  void buildWithEvents(FlashLayout layout, std::vector<SimEvent> events) {
    // The injector is made before the flash is built, and its event pages are written after the
    // build. Tests that rebuild the flash with a changed layout call write again for the same
    // reason.
    injector_ = std::make_unique<EventInjector>(layout, std::move(events));
    build(layout);
    injector_->write(*recorder_);
    forget();
  }

  // Path for the code under test, with a backslash; read() opens the same folder with a forward
  // slash.
  std::string path(const char* name) const { return folder_.path() + "\\" + name; }
  std::string read(const char* name) const { return readFile(folder_.path() + "/" + name); }

  // Downloads into events.dat with four scratch files in the same folder. The record count is
  // dropped here; tests that need it pass counts or call the export. A null cancelled is replaced
  // by a local, so the call gets a valid pointer either way.
  bool download(EventDownloadCounts* counts = nullptr, int* cancelled = nullptr) {
    const std::string file = path("events.dat");
    int c = 0;
    LONG n = 0;
    const CString s1 = ScratchPath(file.c_str(), "Scratch1.hex"), s2 = ScratchPath(file.c_str(), "Scratch2.hex"),
                  s3 = ScratchPath(file.c_str(), "Scratch3.hex"), s4 = ScratchPath(file.c_str(), "Scratch4.hex");
    const bool ok = DownloadEventData(file.c_str(), 0, &n, s1, s2, s3, s4, cancelled ? cancelled : &c, counts);
    return ok;
  }

  // Random events of both kinds; equal stamps among them.
  static std::vector<SimEvent> shuffledEvents(std::mt19937& rng, int signal, int timer) {
    std::vector<SimEvent> events;
    std::uniform_int_distribution<int> d(0, 9);
    // Packs two decimal digits into one byte, the inverse of bcd in modelRecord: 45 becomes 0x45.
    auto two = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
    for (int i = 0; i < signal + timer; ++i) {
      SimEvent e;
      e.kind = i < signal ? kRecordSignalEvent : kRecordTimerEvent;
      // The draws stay within valid dates: seconds and minutes 0 to 45, hours 0 to 18, days and
      // months 1 to 10, years 2020 to 2029.
      e.stamp = {two(d(rng) * 5), two(d(rng) * 5), two(d(rng) * 2), two(1 + d(rng)), two(1 + d(rng)), two(20 + d(rng))};
      // Only the stamp is copied. byte9 is drawn separately on the next line and is part of the
      // sort key, so a pair is a true tie only when those bytes agree too.
      if (i % 5 == 4) e.stamp = events[i - 2].stamp;  // ties keep list order
      e.byte9 = static_cast<uint8_t>(i % 3 == 0 ? 0 : d(rng));
      e.rateCode = static_cast<uint8_t>(1 + d(rng));
      e.flag = i % 2 ? 255 : 7;
      e.signedFlag = i % 3 ? 255 : 0;
      for (auto& r : e.ranges) r = static_cast<uint8_t>(d(rng) < 3 ? 5 : d(rng) < 6 ? 10 : 1);
      e.lengthWord = static_cast<uint32_t>(1 + rng() % (i % 4 == 0 ? 900 : 60));  // some of many pages
      // Three words per instant, matching the three one-word channels of eventLayout. A length of
      // 900 makes 2700 words or 5400 bytes, one of 60 only 360 bytes.
      e.samples.resize(e.lengthWord * 3);
      for (auto& s : e.samples) s = static_cast<uint16_t>(rng());
      // The first trailing byte is the event's index before the shuffle, which tells records with
      // equal stamps apart.
      if (e.kind == kRecordSignalEvent) e.trailing = {static_cast<uint8_t>(i), 0xA5};
      events.push_back(e);
    }
    std::shuffle(events.begin(), events.end(), rng);
    return events;
  }

  // Computes the section a download should give for one kind from the injected events. The indices
  // in skip refer to the injector's list over both kinds, so a test can pass one list of bad
  // events for the signal and the timer section.
  FlashBytes expectedSection(uint8_t kind, const std::vector<size_t>& skip = {}) const {
    std::vector<std::pair<SimEvent, FlashBytes>> list;
    const auto& events = injector_->events();
    for (size_t i = 0; i < events.size(); ++i) {
      // Works on a copy, because the bit flips below must not change the injector's own events,
      // which may be written to the flash again.
      SimEvent e = events[i];
      if (e.kind != kind || std::count(skip.begin(), skip.end(), i)) continue;
      // An uncorrectable page is taken as read: with the two bits that
      // FlashBuilder::Spoil flips (page bytes 100 and 300).
      for (uint32_t page : e.uncorrectablePages)
        for (auto [byte, bit] : {std::pair<size_t, int>{100, 3}, {300, 5}}) {
          // Turns a byte position in the page into an offset within the event's sample bytes.
          // Samples are stored low byte first, so a flip of bit 3 in an odd byte changes bit 11 of
          // the word. Flips past the last sample are ignored.
          const size_t sampleByte = page * kFlashPayloadSize + byte - kFlashPayloadOffset - 16;
          if (sampleByte / 2 < e.samples.size())
            e.samples[sampleByte / 2] ^= static_cast<uint16_t>(1u << (bit + 8 * (sampleByte % 2)));
        }
      // The quality byte is 255 only for an event without uncorrectable pages.
      list.push_back({e, modelRecord(e, kind == kRecordSignalEvent ? signalModel_ : timerModel_,
                                     e.uncorrectablePages.empty())});
    }
    if (list.empty()) return kind == kRecordSignalEvent ? kEmptySignal : kEmptyTimer;
    return modelSection(list);
  }

  FlashBytes expectedHeader() const {
    const FlashBytes record = builder_->attachmentRecord();
    FlashBytes h;
    PutLe32(h, 0, 3960);
    // Bytes 8 to 3967 of the attachment record make the 3960 bytes announced by the length word.
    h.insert(h.end(), record.begin() + 8, record.begin() + 3968);
    return h;
  }

  std::unique_ptr<EventInjector> injector_;
};

TEST_F(EventFileTest, ScaledSamplesFollowTheModeAndTheSign) {
  // Mode 1 doubles and mode 2 multiplies by 4, while modes 0 and 3 leave the sample alone. With
  // the unsigned flag 0x8001 * 2 = 65538 is held at 65535; without it 0xC000 is -16384, and times
  // 4 is held at -32767.
  struct Case {
    int mode;
    bool unsignedFlag;
    uint16_t raw;
    uint16_t want;
  } cases[] = {
      {1, false, 0x8000, static_cast<uint16_t>(-32767)}, {2, true, 0x9000, 65535},
      {1, false, 0x0123, 0x0246},                        {1, false, 0xFFFF, static_cast<uint16_t>(-2)},
      {2, false, 0xC000, static_cast<uint16_t>(-32767)}, {2, false, 0x1000, 0x4000},
      {1, true, 0x7000, 0xE000},                         {1, true, 0x8001, 65535},
      {0, false, 0x8000, 0x8000},                        {3, true, 0x1234, 0x1234},
  };
  for (const Case& c : cases) {
    uint8_t lo = static_cast<uint8_t>(c.raw), hi = static_cast<uint8_t>(c.raw >> 8);
    ScaleRawSample(c.mode, c.unsignedFlag, &lo, &hi);
    EXPECT_EQ(lo | hi << 8, c.want) << c.mode << " " << c.unsignedFlag << " " << c.raw;
  }
}

TEST_F(EventFileTest, RadixSortIsStableOverTheMaskedBits) {
  // Elements 1 and 4 have equal keys, and so do 0 and 2. A stable sort keeps the lower index of
  // each pair first, which gives the index order 3, 1, 4, 0, 2.
  const uint32_t lo[] = {0x300, 0x100, 0x300, 0x000, 0x100}, hi[] = {2, 1, 2, 0, 1};
  uint32_t ranks[5];
  int bits = 0;
  RadixSortIndices(lo, hi, ranks, &bits, 5, 0x300, 3);
  EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 5), (std::vector<uint32_t>{3, 1, 4, 0, 2}));
  EXPECT_EQ(bits, 3);
  RadixSortIndices(lo, hi, ranks, &bits, 1, 0x300, 3);
  EXPECT_EQ(ranks[0], 0u);
}

TEST_F(EventFileTest, ARecorderWithoutEventsGivesTheEmptyForms) {
  build(eventLayout());
  ASSERT_TRUE(download());
  const Sections s = readSections(read("events.dat"), true);
  ASSERT_TRUE(s.complete);
  const FlashBytes id = BuildIdentityRecord(builder_->layout());
  FlashBytes identity;
  PutLe32(identity, 0, 54);
  // The section leaves out the first two bytes of the identity record and carries the next 54.
  identity.insert(identity.end(), id.begin() + 2, id.begin() + 56);
  EXPECT_EQ(s.identity, identity);
  FlashBytes attachment;
  PutLe32(attachment, 0, 700);
  attachment.insert(attachment.end(), builder_->layout().userData.begin(), builder_->layout().userData.end());
  EXPECT_EQ(s.attachment, attachment);
  // A length word, the 8-byte date and the 992 record bytes; the length word counts the last two,
  // 8 + 992 = 1000.
  ASSERT_EQ(s.setup.size(), 4u + 8 + 992);
  EXPECT_EQ(GetLe32(s.setup, 0), 1000u);
  double date = 0;
  std::memcpy(&date, s.setup.data() + 4, 8);
  EXPECT_EQ(date, COleDateTime(2000, 1, 1, 0, 0, 0).m_dt) << "a record date of zeros";
  EXPECT_EQ(s.header, expectedHeader());
  EXPECT_EQ(s.signal, kEmptySignal);
  EXPECT_EQ(s.timer, kEmptyTimer);
  // After a download each scratch file is still there but holds a single byte, none of the event
  // data.
  for (const char* scratch : {"Scratch1.hex", "Scratch2.hex", "Scratch3.hex", "Scratch4.hex"})
    EXPECT_EQ(read(scratch).size(), 1u) << scratch;
}

TEST_F(EventFileTest, ShuffledEventsOfBothKindsComeSortedByDate) {
  std::mt19937 rng(7);
  buildWithEvents(eventLayout(), shuffledEvents(rng, 14, 9));
  EventDownloadCounts counts;
  ASSERT_TRUE(download(&counts));
  EXPECT_EQ(counts.signal.written, 14u);
  EXPECT_EQ(counts.timer.written, 9u);
  EXPECT_EQ(counts.signal.bad + counts.timer.bad, 0u);
  const Sections s = readSections(read("events.dat"), true);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.signal, expectedSection(kRecordSignalEvent));
  EXPECT_EQ(s.timer, expectedSection(kRecordTimerEvent));
  for (const char* scratch : {"Scratch1.hex", "Scratch2.hex"}) EXPECT_EQ(read(scratch).size(), 1u) << scratch;

  // The export: the records written of both kinds.
  std::string file = path("export.dat");
  LONG count = 0;
  // Starts at a value other than 0, so the check below proves that the call itself sets it.
  int cancelled = 5;
  EXPECT_EQ(zvo_._EventData(file.data(), 0, &count, &cancelled), -1);
  // 14 signal and 9 timer events.
  EXPECT_EQ(count, 23);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(read("export.dat"), read("events.dat"));
  EXPECT_EQ(zvo_._EventData(nullptr, 0, &count, &cancelled), 0);

  // The maker's entry, selector 1; other selectors do nothing.
  std::string other = path("other.dat");
  // Selector 2 has to be tried first: once selector 1 has written other.dat, the check that no
  // file appears could no longer hold.
  test_._AnythingButMain(2, other.data(), nullptr);
  EXPECT_FALSE(fileExists(folder_.path() + "/other.dat"));
  test_._AnythingButMain(1, other.data(), nullptr);
  EXPECT_EQ(read("other.dat"), read("events.dat"));
}

// Six events are damaged in different ways and two bogus slots are added. The download must still
// succeed, count all eight as bad and deliver the other events unchanged.
TEST_F(EventFileTest, BadEventsAreSkippedAndCounted) {
  std::mt19937 rng(11);
  std::vector<SimEvent> events = shuffledEvents(rng, 12, 6);
  std::vector<size_t> bad;
  // Records the index with each change, so the same list serves for the expected count and as the
  // skip list of expectedSection.
  auto spoil = [&](size_t i, auto change) {
    change(events[i]);
    bad.push_back(i);
  };
  spoil(0, [](SimEvent& e) { e.rateCode = 11; });
  spoil(1, [](SimEvent& e) { e.stamp[4] = 0x13; });  // month 13
  spoil(2, [](SimEvent& e) { e.stamp[3] = 0x30, e.stamp[4] = 0x02; });  // 30 February
  spoil(3, [](SimEvent& e) { e.pageType = e.kind == 5 ? 6 : 5; });
  spoil(4, [](SimEvent& e) { e.firstPrev = FlashPageAddress(30, 0); });
  spoil(5, [](SimEvent& e) {
    e.loop = true;
    e.lengthWord = 0xFFFFFFF;  // would run on round the loop for ever
  });
  // 400 instants of three words make 2400 bytes of samples, enough for the event to reach page 1.
  // Unlike the six above, it stays in the output with its flipped bits and is not counted as bad.
  events[6].lengthWord = 400;
  events[6].samples.resize(1200, 0x0102);
  events[6].uncorrectablePages = {1};  // read, with quality 0
  FlashLayout layout = eventLayout();
  buildWithEvents(layout, events);
  // And list entries past the flash and beside any page.
  FlashLayout again = builder_->layout();
  again.allocation.signalSlots.push_back(FlashPageAddress(300, 0));
  again.allocation.signalSlots.push_back(FlashPageAddress(40, 0) | 0x10);
  // The recorded count has to grow with the two added slots.
  again.allocation.signalRecorded += 2;
  FlashBuilder(again).build(*recorder_);
  injector_->write(*recorder_);

  EventDownloadCounts counts;
  ASSERT_TRUE(download(&counts));
  // The six spoiled events plus the two added slots.
  EXPECT_EQ(counts.signal.bad + counts.timer.bad, bad.size() + 2);
  const Sections s = readSections(read("events.dat"), true);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.signal, expectedSection(kRecordSignalEvent, bad));
  EXPECT_EQ(s.timer, expectedSection(kRecordTimerEvent, bad));
}

TEST_F(EventFileTest, TotalsAndSignalCountsAreCut) {
  FlashLayout layout = eventLayout();
  // Together the two maxima ask for 70000 slots. The signal part is cut to 45000, which leaves
  // 15000 of the 60000 for the timer part.
  layout.allocation.maxSignal = 50000;
  layout.allocation.maxTimer = 20000;
  std::vector<SimEvent> events(4);
  events[2].kind = events[3].kind = kRecordTimerEvent;
  for (size_t i = 0; i < events.size(); ++i) events[i].stamp[0] = static_cast<uint8_t>(i);
  buildWithEvents(layout, events);
  // Slot 44999 is the last signal slot read, timer slot 14999 the last timer
  // slot (60000 in all).
  FlashLayout placed = builder_->layout();
  auto& a = placed.allocation;
  // The slot addresses are taken out first, because the assign calls below overwrite the lists
  // that hold them.
  const uint32_t s0 = a.signalSlots[0], s1 = a.signalSlots[1], t0 = a.timerSlots[0], t1 = a.timerSlots[1];
  // One entry more than is read, with a real event in it: if the cut were one slot too late, two
  // signal events would be written instead of one. The unused slots in between must count neither
  // as written nor as bad.
  a.signalSlots.assign(45001, kUnusedEventSlot);
  a.signalSlots[44999] = s0;
  a.signalSlots[45000] = s1;
  a.timerSlots.assign(15001, kUnusedEventSlot);
  a.timerSlots[14999] = t0;
  a.timerSlots[15000] = t1;
  FlashBuilder(placed).build(*recorder_);
  injector_->write(*recorder_);
  EventDownloadCounts counts;
  ASSERT_TRUE(download(&counts));
  EXPECT_EQ(counts.signal.written, 1u);
  EXPECT_EQ(counts.timer.written, 1u);
  EXPECT_EQ(counts.signal.bad + counts.timer.bad, 0u);
}

TEST_F(EventFileTest, CancelConfirmedGivesTheEmptyForms) {
  std::mt19937 rng(3);
  buildWithEvents(eventLayout(), shuffledEvents(rng, 10, 10));
  // Answers the question that follows the cancel; only a confirmed cancel ends the download.
  standin::winman::setMessageBoxHandler([](const standin::winman::MessageBoxCall& box) {
    EXPECT_EQ(box.caption, "Cancel Data Download?");
    return IDYES;
  });
  int reads = 0;
  recorder_->setCommandObserver([&](const CommandRecord& c) {
    // Cancels at the eighth command with code 7 and function 0. The message is posted to the
    // dialog with this caption, so that dialog must be open by then, or the cancel does not reach
    // it.
    if (c.code == 7 && c.function == 0 && ++reads == 8)
      PostMessageA(FindWindowA("#32770", "Retrieving Timer Triggered Events"), WM_COMMAND, IDCANCEL, 0);
  });
  std::string file = path("events.dat");
  LONG count = 0;
  int cancelled = 0;
  EXPECT_EQ(zvo_._EventData(file.data(), 0, &count, &cancelled), -1) << "a cancel is no failure";
  EXPECT_EQ(cancelled, -1);
  EXPECT_EQ(count, 0);
  const Sections s = readSections(read("events.dat"), true);
  ASSERT_TRUE(s.complete);
  // The cancel comes in the timer dialog, yet the signal section is empty as well: no events are
  // kept from a cancelled download.
  EXPECT_EQ(s.signal, kEmptySignal);
  EXPECT_EQ(s.timer, kEmptyTimer);
}

TEST_F(EventFileTest, ABrokenAttachmentGivesZeroAndTheRestFollows) {
  FlashLayout layout = eventLayout();
  layout.userData.resize(3000);
  std::mt19937 rng(5);
  buildWithEvents(layout, shuffledEvents(rng, 3, 2));
  // One broken page costs the whole attachment section, which shrinks to a zero length word. The
  // header, the setup section and the events are still expected in full.
  FlashBuilder::Spoil(*recorder_, FlashMapBlocks::kSetup, 12);
  ASSERT_TRUE(download());
  const Sections s = readSections(read("events.dat"), true);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.attachment, FlashBytes(4, 0));
  EXPECT_EQ(s.setup.size(), 4u + 8 + 992);
  EXPECT_EQ(s.header, expectedHeader());
  EXPECT_EQ(s.signal, expectedSection(kRecordSignalEvent));
  EXPECT_EQ(s.timer, expectedSection(kRecordTimerEvent));
}

// The setup section: the record's first n bytes behind n + 8 and the
// record's own date (bytes 4-6), or 1 January 2000 for a date that is none.
TEST_F(EventFileTest, TheSetupSectionCarriesTheRecordsLengthAndDate) {
  // The limit lies between 992, which is taken whole, and 993, which gives only a zero length
  // word. Day 0x32 and month 0x13 are no dates and fall back to 1 January 2000, while year 0x00 is
  // a valid 2000.
  struct Case {
    uint32_t n;
    uint8_t day, month, year;
    int wantYear, wantMonth, wantDay;  // 0: no section (u32 0)
  } cases[] = {
      {600, 0x17, 0x11, 0x24, 2024, 11, 17}, {992, 0x31, 0x12, 0x99, 2099, 12, 31},
      {47, 0x02, 0x09, 0x00, 2000, 9, 2},    {100, 0x32, 0x01, 0x25, 2000, 1, 1},
      {100, 0x05, 0x13, 0x25, 2000, 1, 1},   {993, 0x17, 0x11, 0x24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    FlashLayout layout = eventLayout();
    layout.calibrationRecord.resize(992);
    std::iota(layout.calibrationRecord.begin(), layout.calibrationRecord.end(), uint8_t{40});
    // The length and the date are written over the counting pattern, so they are also part of the
    // n bytes expected behind the date.
    PutLe32(layout.calibrationRecord, 0, c.n);
    layout.calibrationRecord[4] = c.day, layout.calibrationRecord[5] = c.month, layout.calibrationRecord[6] = c.year;
    build(layout);
    ASSERT_TRUE(download());
    const Sections s = readSections(read("events.dat"), true);
    ASSERT_TRUE(s.complete);
    FlashBytes want(4, 0);
    if (c.wantYear) {
      // For n = 600 the length word is 608 and the whole section has 612 bytes.
      PutLe32(want, 0, c.n + 8);
      const DATE date = COleDateTime(c.wantYear, c.wantMonth, c.wantDay, 0, 0, 0).m_dt;
      want.resize(12);
      std::memcpy(want.data() + 4, &date, 8);
      want.insert(want.end(), layout.calibrationRecord.begin(), layout.calibrationRecord.begin() + c.n);
    }
    EXPECT_EQ(s.setup, want);
  }
}

// Each kind's words per sample instant, the channel of each word and the
// trailing bytes come from the attachment's setup record: its enabled
// channels only, the kind's own words per sample point and per event, and
// 128 more bytes with option bit 0.
TEST_F(EventFileTest, EachKindsSamplesFollowTheSetupRecordsChannels) {
  FlashLayout layout = eventLayout();
  auto& ch = layout.setup.channels;
  // In the order of the values, channel 0 has 2 signal words per instant, 1 signal word per event,
  // 1 timer word per instant and none per event. Channel 2 has 1, 0, 2 and 2. Channel 1 is
  // disabled, so its words must not appear.
  ch[0] = {true, 0, 0, 0, 2, 1, 1, 0};
  ch[1] = {false, 0, 0, 0, 1, 1, 1, 1};
  ch[2] = {true, 0, 0, 0, 1, 0, 2, 2};
  layout.setup.optionBits = 1;
  // The pointer the identity units read stays off the attachment.
  layout.pointers[5] = FlashPageAddress(FlashMapBlocks::kCalibration, 0);
  std::mt19937 rng(13);
  std::vector<SimEvent> events = shuffledEvents(rng, 7, 6);
  for (SimEvent& e : events) {
    // Channel 0 is scaled by 4 and channel 2 not at all; a word wrongly given to channel 1 would
    // be scaled by 2 and show up.
    e.ranges = {5, 10, 1, 5, 10, 1, 5, 10, 1};
    // Signal events carry one event word, 2 + 128 = 130 bytes; timer events carry two, 4 + 128 =
    // 132 bytes.
    e.trailing.resize(e.kind == kRecordSignalEvent ? 130 : 132);
    std::iota(e.trailing.begin(), e.trailing.end(), uint8_t{e.byte9});
  }
  buildWithEvents(layout, events);
  // Both kinds still have three words per instant, so the generated sample counts fit; only the
  // channel of each word changes.
  signalModel_ = {{0, 0, 2}, 130};
  timerModel_ = {{0, 2, 2}, 132};
  EventDownloadCounts counts;
  ASSERT_TRUE(download(&counts));
  EXPECT_EQ(counts.signal.written + counts.timer.written, 13u);
  const Sections s = readSections(read("events.dat"), true);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.attachment.size(), 4u + 700);
  EXPECT_EQ(s.signal, expectedSection(kRecordSignalEvent));
  EXPECT_EQ(s.timer, expectedSection(kRecordTimerEvent));
}

// Without an attachment the events hold 3 words of channels 0-2 per sample
// instant, and the timer events of identity units one word.
TEST_F(EventFileTest, WithoutAnAttachmentIdentityUnitsTimerEventsHoldOneWord) {
  FlashLayout layout = eventLayout();
  layout.unitType = 8;
  std::mt19937 rng(17);
  std::vector<SimEvent> events = shuffledEvents(rng, 5, 5);
  for (SimEvent& e : events) {
    e.trailing.clear();
    // One word per instant instead of three, so the sample list is cut to the length word itself.
    if (e.kind == kRecordTimerEvent) e.samples.resize(e.lengthWord);
  }
  buildWithEvents(layout, events);
  // With this page broken there is no attachment to describe the channels, and the file has no
  // header section either, hence the false passed to readSections.
  FlashBuilder::Spoil(*recorder_, FlashMapBlocks::kSetup, 0);
  signalModel_ = {{0, 1, 2}, 0};
  timerModel_ = {{0}, 0};
  ASSERT_TRUE(download());
  const Sections s = readSections(read("events.dat"), false);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.attachment, FlashBytes(4, 0));
  EXPECT_EQ(s.signal, expectedSection(kRecordSignalEvent));
  EXPECT_EQ(s.timer, expectedSection(kRecordTimerEvent));
}

}  // namespace
}  // namespace zvotest

// ---- The memory-image conversion ------------------------------------------

namespace zvotest {
namespace {

// Shared between the hook and the test that installs it; the test has to set it to zero first.
std::atomic<int> g_scannedBlocks{0};
void postCancelToScan(const char* step) {
  // The step name is tested first, so only scan steps are counted, and the cancel is posted once,
  // at the 50th.
  if (std::string(step) == "ConvertMemoryImageScan" && ++g_scannedBlocks == 50)
    PostMessageA(FindWindowA("#32770", "Scanning Image File"), WM_COMMAND, IDCANCEL, 0);
}

class ConversionTest : public EventFileTest {
 protected:
  void TearDown() override {
    // The hook outlives the test that set it unless it is removed here.
    ZvoSetFaultHook(nullptr);
    EventFileTest::TearDown();
  }

  // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
  // without a fresh image.
  void downloadImage() {
    std::string image = path("image.bin");
    ASSERT_EQ(zvo_._MemoryImage(image.data(), 0, nullptr), -1);
  }

  // Converts into converted.dat, with five scratch files where the download has four. A null
  // cancelled is replaced by a local, as in download().
  bool convert(const std::string& image, int* cancelled = nullptr, EventDownloadCounts* counts = nullptr) {
    const std::string out = path("converted.dat");
    int c = 0;
    CString s[5];
    for (int i = 0; i < 5; ++i) s[i] = ScratchPath(image.c_str(), ("Scratch" + std::to_string(i + 1) + ".hex").c_str());
    return ConvertMemoryImageFile(image.c_str(), out.c_str(), s[0], s[1], s[2], s[3], s[4], cancelled ? cancelled : &c,
                                  counts);
  }

  static FlashBytes convertedIdentity() {
    FlashBytes id;
    PutLe32(id, 0, 54);
    // 52 characters and the two zero bytes added below make the 54 bytes of the length word. The
    // text is fixed and takes nothing from the recorder.
    const std::string text = "Memory Image    Memory ImageMemory ImageMemory Image";
    id.insert(id.end(), text.begin(), text.end());
    id.push_back(0);
    id.push_back(0);
    return id;
  }
};

TEST_F(ConversionTest, ADownloadedImageConvertsToTheEventDownloadsSections) {
  std::mt19937 rng(19);
  buildWithEvents(eventLayout(), shuffledEvents(rng, 12, 8));
  ASSERT_TRUE(download());
  downloadImage();
  ASSERT_TRUE(convert(path("image.bin")));
  // Both files come from the same flash, so every section but the identity must match byte for
  // byte.
  const Sections downloaded = readSections(read("events.dat"), true), converted = readSections(read("converted.dat"), true);
  ASSERT_TRUE(downloaded.complete);
  ASSERT_TRUE(converted.complete);
  EXPECT_EQ(converted.identity, convertedIdentity());
  EXPECT_EQ(converted.attachment, downloaded.attachment);
  EXPECT_EQ(converted.setup, downloaded.setup);
  EXPECT_EQ(converted.header, downloaded.header);
  EXPECT_EQ(converted.signal, downloaded.signal);
  EXPECT_EQ(converted.timer, downloaded.timer);
  // Keeps the comparison above from passing merely because both sides are empty.
  EXPECT_NE(converted.signal, kEmptySignal);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(read(("Scratch" + std::to_string(i) + ".hex").c_str()).size(), 1u);

  // The export, with its arguments that play no part.
  std::string image = path("image.bin"), out = path("export.dat");
  LONG a = 0, b = 0;
  int cancelled = 3;
  EXPECT_EQ(zvo_._ConvertMemoryImage(image.data(), out.data(), &a, &b, 1.5, 2.5, 7, &cancelled), -1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(read("export.dat"), read("converted.dat"));
}

TEST_F(ConversionTest, ShortImagesAreRefused) {
  // 127 blocks are one too few. The image of 128 blocks further down is accepted although it holds
  // nothing but 0xFF, and it converts to the empty forms without a header section.
  writeFile(folder_.path() + "/short.bin", std::string(127 * kFlashBlockSize, '\0'));
  EXPECT_FALSE(convert(path("short.bin")));
  EXPECT_FALSE(convert(path("missing.bin")));
  writeFile(folder_.path() + "/empty.bin", std::string(128 * kFlashBlockSize, '\xFF'));
  ASSERT_TRUE(convert(path("empty.bin")));
  const Sections s = readSections(read("converted.dat"), false);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.identity, convertedIdentity());
  EXPECT_EQ(s.attachment, FlashBytes(4, 0));
  EXPECT_EQ(s.setup, FlashBytes(4, 0));
  EXPECT_EQ(s.signal, kEmptySignal);
  EXPECT_EQ(s.timer, kEmptyTimer);
}

TEST_F(ConversionTest, EventsWhosePagesAllFailGiveEmptySections) {
  std::mt19937 rng(23);
  std::vector<SimEvent> events = shuffledEvents(rng, 6, 4);
  // Page 0 of each event is made uncorrectable. Such events are dropped and counted as bad,
  // whereas the event in BadEventsAreSkippedAndCounted whose page 1 fails is kept with quality 0.
  for (auto& e : events) e.uncorrectablePages = {0};
  buildWithEvents(eventLayout(), events);
  downloadImage();
  EventDownloadCounts counts;
  ASSERT_TRUE(convert(path("image.bin"), nullptr, &counts));
  EXPECT_EQ(counts.signal.bad + counts.timer.bad, 10u);
  const Sections s = readSections(read("converted.dat"), true);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.signal, kEmptySignal);
  EXPECT_EQ(s.timer, kEmptyTimer);
  EXPECT_EQ(s.header, expectedHeader());
}

TEST_F(ConversionTest, HostileImagesAnswerWithoutHarm) {
  std::mt19937 rng(29);
  buildWithEvents(eventLayout(), shuffledEvents(rng, 6, 4));
  downloadImage();
  const std::string good = read("image.bin");
  // Returns a copy of the good image with one 32-bit value replaced. The page's check code is
  // computed again, so the odd value passes the page check and reaches the code that interprets
  // it.
  auto patched = [&](size_t block, size_t page, size_t offset, uint32_t value) {
    std::string bad = good;
    uint8_t* p = reinterpret_cast<uint8_t*>(bad.data()) + block * kFlashBlockSize + page * kFlashPageSize;
    WriteLe32(p + offset, value);
    StorePageEcc(p);
    return bad;
  };
  const uint32_t allocation = FlashMapBlocks::kAllocationFirst;
  const std::vector<std::pair<const char*, std::string>> images = {
      {"partial last block", good.substr(0, good.size() - kFlashBlockSize / 2)},
      {"cut after the records", good.substr(0, 130 * kFlashBlockSize + 77)},
      {"huge slot counts", patched(allocation, 0, 16 + 8, 0xFFFFFFF0)},
      {"huge block count", patched(allocation, 0, 16 + 4, 0x7FFFFFFF)},
      {"huge record size", patched(allocation, 0, 16, 0xFFFFFFFF)},
      {"slot past the image", patched(allocation, 1, 16 + 256, 0x3FFFF00)},
      {"head links past the image", patched(FlashMapBlocks::kHead, 31, 4, 0x3FFFF00)},
      {"huge attachment length", patched(FlashMapBlocks::kSetup, 8, 16, 0xFFFFFFF0)},
      {"huge setup length", patched(FlashMapBlocks::kCalibration, 1, 16, 0xFFFFFFF0)},
  };
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    writeFile(folder_.path() + "/hostile.bin", bytes);
    // Refusing the image is as good an answer as converting it. If it is converted, the file must
    // divide into whole sections, with or without a header.
    if (convert(path("hostile.bin"))) {
      EXPECT_TRUE(readSections(read("converted.dat"), true).complete ||
                  readSections(read("converted.dat"), false).complete);
    }
  }
}

TEST_F(ConversionTest, CancelDuringTheScanAnswersZero) {
  FlashLayout layout = eventLayout();
  layout.deviceCode = 0x73;
  buildWithEvents(layout, {});
  downloadImage();
  // Must be zero before the hook is installed, or the 50th step would be counted from an earlier
  // value.
  g_scannedBlocks = 0;
  ZvoSetFaultHook(postCancelToScan);
  standin::winman::setMessageBoxHandler([](const standin::winman::MessageBoxCall&) { return IDYES; });
  std::string image = path("image.bin"), out = path("export.dat");
  LONG a = 0, b = 0;
  int cancelled = 0;
  // A cancelled scan answers 0, unlike a cancelled event download, which answers -1; both set
  // cancelled to -1.
  EXPECT_EQ(zvo_._ConvertMemoryImage(image.data(), out.data(), &a, &b, 0, 0, 0, &cancelled), 0);
  EXPECT_EQ(cancelled, -1);
}

}  // namespace
}  // namespace zvotest

namespace zvotest {
namespace {

// The sample image converts into the event file whose digest both builds
// pin (the Windows build checks it under Wine through the stand-in host).
TEST_F(ConversionTest, TheSampleImageConvertsToThePinnedEventFile) {
  const std::vector<uint8_t> image = SampleMemoryImage();
  writeFile(folder_.path() + "/sample.bin", std::string(image.begin(), image.end()));
  EventDownloadCounts counts;
  ASSERT_TRUE(convert(path("sample.bin"), nullptr, &counts));
  // The counts are checked before the digest, so a lost or extra event shows up by number and not
  // only as a different digest.
  EXPECT_EQ(counts.signal.written, 16u);
  EXPECT_EQ(counts.timer.written, 8u);
  const std::string events = read("converted.dat");
  // Compared as hex text, so a failure prints both digests in readable form.
  EXPECT_EQ(recorderfree::hex64(BytesDigest(reinterpret_cast<const uint8_t*>(events.data()), events.size())),
            recorderfree::hex64(recorderfree::kEventFileDigest));
}

}  // namespace
}  // namespace zvotest
