/*
 * Builds a reproducible flash image by priming a simulated recorder and reading it back, and
 * digests byte ranges for comparison. The builder lays the recorder out before the injector writes
 * the events into it, and the image is then its pages in block order.
 */
#include "tests/support/recorder/SampleImage.h"

#include "tests/support/recorder/EventInjector.h"

namespace zvotest {

std::vector<uint8_t> SampleMemoryImage() {
  uint32_t x = 0x1234567u;
  // Each call advances the one shared state, so adding, dropping or moving a draw changes the
  // values drawn after it and with them the image.
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
  FlashLayout layout;
  layout.deviceCode = 0x27;
  layout.userData.resize(1500);
  for (auto& b : layout.userData) b = static_cast<uint8_t>(next());
  for (int c = 0; c < 3; ++c) {
    SetupChannel& ch = layout.setup.channels[c];
    ch.enabled = true;
    ch.signalSampleWords = ch.timerSampleWords = 1;
  }
  layout.setup.channels[1].signalEventWords = 2;
  std::vector<SimEvent> events;
  for (int i = 0; i < 24; ++i) {
    SimEvent e;
    e.kind = i % 3 == 0 ? kRecordTimerEvent : kRecordSignalEvent;
    // The braces fix left-to-right evaluation, so the six draws fall in the same order whatever
    // the compiler.
    e.stamp = {bcd(next() % 60), bcd(next() % 60), bcd(next() % 24), bcd(1 + next() % 28), bcd(1 + next() % 12),
               bcd(20 + next() % 10)};
    // Events 6, 13 and 20 repeat the stamp of the event three before; their own draws are already
    // spent, so the sequence is unaffected.
    if (i % 7 == 6) e.stamp = events[i - 3].stamp;
    e.byte9 = static_cast<uint8_t>(next() % 3);
    e.rateCode = static_cast<uint8_t>(1 + next() % 10);
    e.signedFlag = i % 2 ? 255 : 0;
    for (auto& r : e.ranges) r = static_cast<uint8_t>(next() % 3 == 0 ? 5 : next() % 2 ? 10 : 0);
    e.lengthWord = 1 + next() % (i % 5 == 0 ? 700 : 80);
    e.samples.resize(e.lengthWord * 3);
    for (auto& s : e.samples) s = static_cast<uint16_t>(next());
    if (e.kind == kRecordSignalEvent) e.trailing = {static_cast<uint8_t>(i), 1, 2, 3};
    events.push_back(e);
  }
  EventInjector injector(layout, events);
  RecorderCommandSet recorder;
  FlashBuilder builder(layout);
  builder.build(recorder);
  injector.write(recorder);
  std::vector<uint8_t> image;
  const uint32_t blocks = builder.blocks();
  image.reserve(static_cast<size_t>(blocks) * kFlashBlockSize);
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t p = 0; p < kFlashPagesPerBlock; ++p) {
      const std::vector<uint8_t> page = recorder.flashPage(b, p);
      image.insert(image.end(), page.begin(), page.end());
    }
  return image;
}

uint64_t BytesDigest(const uint8_t* bytes, size_t count) {
  uint64_t d = 14695981039346656037ull;
  for (size_t i = 0; i < count; ++i) {
    d ^= bytes[i];
    d *= 1099511628211ull;
  }
  return d;
}

}  // namespace zvotest
