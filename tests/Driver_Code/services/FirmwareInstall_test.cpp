// Firmware installation against builder-made recorders: the firmware file's
// failures, a good file's boot memory, flash-code record and command
// sequence, identity units, and the installation by paths.
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoFirmware.h"
#include "tests/Driver_Code/services/ServicesFixture.h"
#include "tests/support/recorder/FlashDiff.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace zvotest;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// With its terminating zero.
Bytes CText(const std::string& s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); }

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 9));
  return b;
}

// The six sections of a firmware file; `claimed` replaces a section's length
// word where set.
struct FirmwareFile {
  std::array<Bytes, 6> sections;
  std::array<std::optional<uint32_t>, 6> claimed;

  Bytes bytes() const {
    Bytes file;
    for (int i = 0; i < 6; ++i) {
      const uint32_t n = claimed[i].value_or(static_cast<uint32_t>(sections[i].size()));
      for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(n >> (8 * k)));
      file.insert(file.end(), sections[i].begin(), sections[i].end());
    }
    return file;
  }
};

// References admitting `codes`, 6 bytes each with the code at byte 2.
Bytes References(std::initializer_list<uint8_t> codes) {
  Bytes r;
  for (uint8_t c : codes) r.insert(r.end(), {0x11, 0x22, c, 0x33, 0x44, 0x55});
  return r;
}

class Firmware : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The temporary files go into the working folder: one of our own.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    ServicesTest::TearDown();
  }

  FirmwareFile goodFile(size_t flashCodeBytes) const {
    FirmwareFile f;
    f.sections = {Text(kFirmwareIdText), CText("3.25 release"), References({0x73, 0x27}), CText("reserved text"),
                  Pattern(kBootCodeBytes, 5), Pattern(flashCodeBytes, 9)};
    return f;
  }

  std::string write(const Bytes& bytes, const std::string& name = "firmware.bin") const {
    const std::string path = folder_.binFile(name);
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  static bool tempFilesGone() { return !fileExists(kTempBootCodeFile) && !fileExists(kTempFlashCodeFile); }

  // Calls _UpdateFirmware with text buffers sized from the file and guard
  // bytes behind them.
  struct Update {
    int result = 0;
    LONG code = -1;
    double revision = -1;
    std::array<std::string, 3> texts;  // revision, id, reserved
    bool guardsKept = true;
  };
  Update update(const std::string& path, const FirmwareFile& f, int force = 0) {
    static constexpr int kSectionOf[3] = {1, 0, 3};
    std::array<std::vector<char>, 3> buffers;
    std::array<char*, 3> pointers;
    for (int i = 0; i < 3; ++i) {
      buffers[i].assign(f.sections[kSectionOf[i]].size() + 8, '#');
      pointers[i] = buffers[i].data();
    }
    Update u;
    u.result = zvo_._UpdateFirmware(force, const_cast<char*>(path.c_str()), &u.code, &u.revision, &pointers[0],
                                    &pointers[1], &pointers[2]);
    for (int i = 0; i < 3; ++i) {
      const size_t n = f.sections[kSectionOf[i]].size();
      for (size_t k = n; k < buffers[i].size(); ++k) u.guardsKept = u.guardsKept && buffers[i][k] == '#';
      if (n > 0 && buffers[i][0] != '#') u.texts[i] = buffers[i].data();
    }
    return u;
  }

  Bytes flashCodeRecord(uint32_t block) const {
    Bytes record;
    for (uint32_t p = 0; p < 32; ++p) {
      const Bytes page = recorder_->flashPage(block, p);
      record.insert(record.end(), page.begin() + kFlashPayloadOffset, page.begin() + kFlashPayloadOffset + 496);
    }
    return record;
  }

  std::filesystem::path previous_;
};

TEST_F(Firmware, FileFailuresGiveTheirCodesAndMessages) {
  struct Case {
    const char* what;
    std::function<void(FirmwareFile&)> change;
    LONG code;
    const char* message;
  };
  const std::string tooLong = "InvalidFileFormat Error - The ";
  auto claim = [](int section, uint32_t n) { return [=](FirmwareFile& f) { f.claimed[section] = n; }; };
  const Case cases[] = {
      {"24 zero bytes", [](FirmwareFile& f) { f = FirmwareFile{}; }, kFirmwareWrongId,
       "InvalidFileFormat Error - The firmware file id string is incorrect."},
      {"another id", [](FirmwareFile& f) { f.sections[0] = Text("KELVORAN Instrument Firmware Fil"); },
       kFirmwareWrongId, "InvalidFileFormat Error - The firmware file id string is incorrect."},
      {"header", claim(0, 0x7FFFFFFF), kFirmwareHeaderTooLong,
       "InvalidFileFormat Error - The file header section length is too long."},
      {"revision", claim(1, 0x10000), kFirmwareRevisionTooLong,
       "InvalidFileFormat Error - The firmware revision section length is too long."},
      {"references", claim(2, 0xFFFFFFFF), kFirmwareReferenceTooLong,
       "InvalidFileFormat Error - The instrument reference section length is too long."},
      {"reserved", claim(3, 0x80000001), kFirmwareReservedTooLong,
       "InvalidFileFormat Error - The reserved section length is too long."},
      {"boot code", claim(4, 8192 + 200 + 5), kFirmwareBootCodeTooLong,
       "InvalidFileFormat Error - The boot code section length is too long."},
      {"flash code", claim(5, 201), kFirmwareFlashCodeTooLong,
       "InvalidFileFormat Error - The flash code section length is too long."},
      {"no record admits the recorder", [](FirmwareFile& f) { f.sections[2] = References({0x73, 0x79}); },
       kFirmwareNoDeviceMatch, "DeviceMatch Error - the firmware file is not for the current device."},
      {"a remainder is no record",
       [](FirmwareFile& f) { f.sections[2] = Bytes{0, 0, 0x73, 0, 0, 0, 0, 0, 0x27}; }, kFirmwareNoDeviceMatch,
       "DeviceMatch Error - the firmware file is not for the current device."},
  };
  for (const Case& c : cases) {
    FirmwareFile f = goodFile(200);
    c.change(f);
    forget();
    const Update u = update(write(f.bytes()), f);
    EXPECT_EQ(u.result, 0) << c.what;
    EXPECT_EQ(u.code, c.code) << c.what;
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.what;
    EXPECT_TRUE(u.guardsKept) << c.what;
    EXPECT_TRUE(tempFilesGone()) << c.what;
    EXPECT_EQ(countCommands(0x0511), 0) << c.what;
    EXPECT_EQ(countCommands(0x0733), 0) << c.what;
  }

  // Too short, and a file that cannot be opened.
  FirmwareFile f;
  forget();
  Bytes shortFile(23, 0);
  EXPECT_EQ(update(write(shortFile), f).code, kFirmwareTooShort);
  EXPECT_EQ(messages(), std::vector<std::string>{"InvalidFileFormat Error - The firmware file is too short."});
  forget();
  EXPECT_EQ(update(folder_.binFile("missing.bin"), f).code, kFirmwareCannotOpen);
  EXPECT_EQ(messages(), std::vector<std::string>{"InvalidFileName Error - Could not open the firmware file."});
  EXPECT_TRUE(commandCodes().empty());
}

TEST_F(Firmware, ThirteenByteReferenceSectionHoldsTwoRecords) {
  FirmwareFile f = goodFile(100);
  f.sections[2] = Bytes{0, 0, 0x73, 0, 0, 0, 0, 0, 0x27, 0, 0, 0, 0x99};
  const Update u = update(write(f.bytes()), f);
  EXPECT_EQ(u.result, -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(u.code, 0);
}

TEST_F(Firmware, NullOutputsAreSkipped) {
  const FirmwareFile f = goodFile(100);
  const std::string path = write(f.bytes());
  char* none = nullptr;
  EXPECT_EQ(zvo_._UpdateFirmware(0, const_cast<char*>(path.c_str()), nullptr, nullptr, nullptr, &none, nullptr), -1)
      << ::testing::PrintToString(messages());
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(tempFilesGone());
}

TEST_F(Firmware, GoodFileInstallsBootCodeAndFlashCode) {
  struct Case {
    size_t codeBytes;
    bool continuation;
  };
  for (const Case c : {Case{15860, false}, Case{15861, true}, Case{kFlashCodeMaxBytes, true}}) {
    build(FlashLayout{});
    const FlashBytes page31Before = recorder_->flashPage(FlashMapBlocks::kFlashCodeNext, 31);
    FirmwareFile f = goodFile(c.codeBytes);
    const Update u = update(write(f.bytes()), f);
    ASSERT_EQ(u.result, -1) << ::testing::PrintToString(messages());
    EXPECT_EQ(u.code, 0);
    EXPECT_EQ(u.revision, 3.25);
    EXPECT_EQ(u.texts[0], "3.25 release");
    EXPECT_EQ(u.texts[1], std::string(kFirmwareIdText).substr(0, f.sections[0].size() - 1));
    EXPECT_EQ(u.texts[2], "reserved text");
    EXPECT_TRUE(u.guardsKept);
    EXPECT_TRUE(tempFilesGone());

    // Boot memory: the image with its fixed places, then 280-283 cleared.
    Bytes boot = f.sections[4];
    const FlashBytes identity = BuildIdentityRecord(builder_->layout());
    std::copy_n(identity.begin() + 2, 28, boot.begin() + 208);
    boot[260] = builder_->layout().deviceCode;
    for (int i = 0; i < 24; ++i) boot[288 + i] = static_cast<uint8_t>(builder_->layout().pointers[i / 4] >> (8 * (i % 4)));
    std::fill(boot.begin() + 280, boot.begin() + 284, 0);  // 280 held the flag 1 until the flash code stood
    EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), boot);

    // The flash-code record over both blocks.
    const size_t code = c.codeBytes;
    Bytes record(12);
    PutLe32(record, 0, 8192);
    PutLe32(record, 4, 0xFFFFFFFF);
    PutLe32(record, 8, static_cast<uint32_t>(code));
    record.insert(record.end(), f.sections[5].begin(), f.sections[5].begin() + code);
    Bytes stored = flashCodeRecord(FlashMapBlocks::kFlashCode);
    const FlashBytes first0 = recorder_->flashPage(FlashMapBlocks::kFlashCode, 0);
    const FlashBytes first31 = recorder_->flashPage(FlashMapBlocks::kFlashCode, 31);
    EXPECT_EQ(GetLe32(first0, kPagePrevLink), 0xFFFFFFFFu);
    EXPECT_EQ(GetLe32(first31, kPageNextLink), FlashPageAddress(FlashMapBlocks::kFlashCodeNext, 0));
    EXPECT_EQ(first0[kPageRecordType], kRecordFlashCode);
    if (c.continuation) {
      const Bytes more = flashCodeRecord(FlashMapBlocks::kFlashCodeNext);
      stored.insert(stored.end(), more.begin(), more.end());
      const FlashBytes next0 = recorder_->flashPage(FlashMapBlocks::kFlashCodeNext, 0);
      EXPECT_EQ(GetLe32(next0, kPagePrevLink), FlashPageAddress(FlashMapBlocks::kFlashCode, 31));
      EXPECT_EQ(GetLe32(recorder_->flashPage(FlashMapBlocks::kFlashCodeNext, 31), kPageNextLink), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(recorder_->flashPage(FlashMapBlocks::kFlashCodeNext, 31), page31Before);
    }
    ASSERT_GE(stored.size(), record.size());
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + record.size()), record) << c.codeBytes;
    EXPECT_EQ(Bytes(stored.begin() + record.size(), stored.end()), Bytes(stored.size() - record.size(), 0));
  }
  // A code the two blocks cannot hold is refused before anything is written.
  build(FlashLayout{});
  const Bytes bootBefore = recorder_->bootMemory(0, kBootCodeBytes);
  const FlashBytes codeBefore = recorder_->flashPage(FlashMapBlocks::kFlashCode, 0);
  for (size_t n : {kFlashCodeMaxBytes + 1, size_t{40000}}) {
    FirmwareFile f = goodFile(n);
    forget();
    const Update u = update(write(f.bytes()), f);
    EXPECT_EQ(u.code, kFirmwareInstallFailed) << n;
    EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), bootBefore);
    EXPECT_EQ(recorder_->flashPage(FlashMapBlocks::kFlashCode, 0), codeBefore);
    EXPECT_EQ(countCommands(kResetHold), 0);
    EXPECT_TRUE(tempFilesGone());
  }
}

TEST_F(Firmware, CommandSequenceAroundTheBootWrites) {
  FirmwareFile f = goodFile(20000);
  ASSERT_EQ(update(write(f.bytes()), f).result, -1);
  // Collapse the trace to the steps that matter.
  std::vector<std::string> steps;
  for (int c : commandCodes()) {
    std::string step = c == kResetHold ? "hold" : c == kResetRelease ? "release" : c == 0x0105 ? "f5"
                       : c == 0x0511 ? "boot write" : c == 0x0500 ? "boot read" : c == 0x0744 ? "flash copy" : "";
    if (step.empty()) continue;
    if (!steps.empty() && steps.back().rfind(step, 0) == 0) {
      const size_t space = steps.back().find(" x");
      const int n = space == std::string::npos ? 1 : std::stoi(steps.back().substr(space + 2));
      steps.back() = step + " x" + std::to_string(n + 1);
    } else {
      steps.push_back(step);
    }
  }
  const std::vector<std::string> expected = {"hold", "boot write x256", "release", "f5 x15", "flash copy x2",
                                             "hold", "boot read", "boot write", "release", "f5 x25"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(recorder_->bootMemory(280, 4), Bytes(4, 0));
}

TEST_F(Firmware, TemporaryFilesGoAfterAFailedInstallation) {
  FirmwareFile f = goodFile(100);
  f.sections[4] = Pattern(100, 1);  // a boot image too short to install
  forget();
  const Update u = update(write(f.bytes()), f);
  EXPECT_EQ(u.result, 0);
  EXPECT_EQ(u.code, kFirmwareInstallFailed);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), "InstallNewFirmware Error - error returned by the InstallNewFirmware function.");
  EXPECT_TRUE(tempFilesGone());
  EXPECT_FALSE(recorder_->heldInReset());
}

TEST_F(Firmware, ForcedDeviceCodeMatchesAndInstalls) {
  FirmwareFile f = goodFile(100);
  f.sections[2] = References({0x79});
  EXPECT_EQ(update(write(f.bytes()), f).code, kFirmwareNoDeviceMatch);
  const Update u = update(write(f.bytes()), f, 0x79);
  ASSERT_EQ(u.result, -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(recorder_->bootMemory(260, 1), Bytes{0x79});
}

TEST_F(Firmware, ABadFlashCodeChainStopsBeforeAnyWrite) {
  // The flash-code block and its continuation come from the pointer table
  // and the block's last page; when either names no block of the flash, or
  // the page cannot be read back, neither boot memory nor flash is touched.
  struct Case {
    const char* what;
    std::function<void(FlashLayout&)> layout;
    std::function<void(RecorderCommandSet&)> damage;
  };
  const auto none = [](FlashLayout&) {};
  const auto intact = [](RecorderCommandSet&) {};
  const Case cases[] = {
      {"P1 past the flash", [](FlashLayout& l) { l.pointers[1] = 0x80000000; }, intact},
      {"page 31 uncorrectable", none,
       [](RecorderCommandSet& r) { FlashBuilder::Spoil(r, FlashMapBlocks::kFlashCode, 31); }},
      {"page 31 names no next block", none,
       [](RecorderCommandSet& r) { FlashBuilder::SetNextLink(r, FlashMapBlocks::kFlashCode, 31, kFlashNoLink, true); }},
      {"page 31 names a block past the flash", none,
       [](RecorderCommandSet& r) { FlashBuilder::SetNextLink(r, FlashMapBlocks::kFlashCode, 31, 0x80000000, true); }},
  };
  const std::string boot = write(Pattern(kBootCodeBytes, 2), "boot.hex");
  const std::string flash = write(Pattern(20000, 4), "flash.hex");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashLayout l;
    c.layout(l);
    build(l);
    c.damage(*recorder_);
    const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
    const Bytes bootBefore = recorder_->bootMemory(0, kBootCodeBytes);
    EXPECT_EQ(test_._InstallFirmware(const_cast<char*>(boot.c_str()), const_cast<char*>(flash.c_str()), 0, nullptr,
                                     0, nullptr, 0, 0, 0),
              0);
    EXPECT_EQ(ChangedBlocks(before, TakeFlashSnapshot(*recorder_)), std::vector<uint32_t>{});
    EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), bootBefore);
    EXPECT_EQ(countCommands(kResetHold), 0);
    EXPECT_EQ(messages().size(), 1u) << ::testing::PrintToString(messages());
  }
}

TEST_F(Firmware, IdentityUnitGetsTheIdentityRecordOnly) {
  for (const uint16_t unitType : {8, 9}) {
    SCOPED_TRACE(unitType);
    FlashLayout l;
    l.unitType = unitType;
    build(l);
    const std::string flash = write(Pattern(300, 3), "flash.hex");
    const Bytes bootBefore = recorder_->bootMemory(0, kBootCodeBytes);
    char serial[] = "ID-77";
    ASSERT_EQ(test_._InstallFirmware(const_cast<char*>("no-such-boot.hex"), const_cast<char*>(flash.c_str()), 1, serial,
                                     0, nullptr, 0, 0, 0),
              -1)
        << ::testing::PrintToString(messages());
    EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), bootBefore);
    Bytes record(248, 0);
    const FlashBytes identity = BuildIdentityRecord(l);
    std::copy_n(identity.begin() + 2, 28, record.begin() + 220);
    std::fill(record.begin() + 220, record.begin() + 236, 0);
    std::memcpy(record.data() + 220, serial, 5);
    const Bytes stored = flashCodeRecord(FlashMapBlocks::kFlashCode);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 248), record);
    std::vector<int> steps;
    for (int c : commandCodes())
      if (c == kResetHold || c == kResetRelease || c == 0x0105 || c == 0x0511) steps.push_back(c);
    std::vector<int> expected = {kResetHold, 0x0105, 0x0105, 0x0105, 0x0105, 0x0105,
                                 kResetRelease, 0x0105, 0x0105, 0x0105, 0x0105, 0x0105};
    EXPECT_EQ(steps, expected);
  }
}

TEST_F(Firmware, InstallByPathsWithSerialModelAndClock) {
  const std::string boot = write(Pattern(kBootCodeBytes, 2), "boot.hex");
  const std::string flash = write(Pattern(500, 4), "flash.hex");
  // Exactly as long as they need: the sanitizers see any read past the end.
  std::unique_ptr<char[]> serial(new char[6]{'S', 'N', '-', '4', '2', '\0'});
  std::unique_ptr<char[]> model(new char[3]{'M', '7', '\0'});
  recorder_->setClockBcd({0, 0, 0, 1, 1, 1, 0});
  ASSERT_EQ(test_._InstallFirmware(const_cast<char*>(boot.c_str()), const_cast<char*>(flash.c_str()), 1, serial.get(),
                                   1, model.get(), 1, 0x73, 1),
            -1)
      << ::testing::PrintToString(messages());
  Bytes block(28, 0);
  std::memcpy(block.data(), "SN-42", 5);
  std::memcpy(block.data() + 16, "M7", 2);
  EXPECT_EQ(recorder_->bootMemory(208, 28), block);
  EXPECT_EQ(recorder_->bootMemory(260, 1), Bytes{0x73});
  EXPECT_NE(recorder_->clockBcd()[6], 0);  // the year of now, not the primed 2000

  // A set flag with no text answers 0 before any command.
  forget();
  EXPECT_EQ(test_._InstallFirmware(const_cast<char*>(boot.c_str()), const_cast<char*>(flash.c_str()), 1, nullptr, 0,
                                   nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(test_._InstallFirmware(const_cast<char*>(boot.c_str()), const_cast<char*>(flash.c_str()), 0, nullptr, 1,
                                   nullptr, 0, 0, 0),
            0);
  EXPECT_TRUE(commandCodes().empty());
  // A flash-code file that cannot be opened fails before the boot code is
  // touched.
  forget();
  const Bytes bootBefore = recorder_->bootMemory(0, kBootCodeBytes);
  EXPECT_EQ(test_._InstallFirmware(const_cast<char*>(boot.c_str()), const_cast<char*>("missing.hex"), 0, nullptr, 0,
                                   nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), bootBefore);
  EXPECT_EQ(countCommands(kResetHold), 0);
  // So does one that opens but cannot be read (a folder, where the system
  // lets a folder be opened): its code is not taken as empty.
  const FlashSnapshot flashBefore = TakeFlashSnapshot(*recorder_);
  EXPECT_EQ(test_._InstallFirmware(const_cast<char*>(boot.c_str()), const_cast<char*>(folder_.path().c_str()), 0,
                                   nullptr, 0, nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(ChangedBlocks(flashBefore, TakeFlashSnapshot(*recorder_)), std::vector<uint32_t>{});
  EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), bootBefore);
  EXPECT_EQ(countCommands(kResetHold), 0);
}

}  // namespace
