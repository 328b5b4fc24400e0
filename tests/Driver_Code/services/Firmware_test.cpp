// The firmware file's sections, the bounded texts and identity block, and
// the boot code's installation against a builder-made recorder.
#include "Driver_Code/services/ZvoFirmware.h"
#include "tests/Driver_Code/services/ServicesFixture.h"

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace zvotest;
using Services = ServicesTest;

using Bytes = std::vector<uint8_t>;

void AppendSection(Bytes& file, const Bytes& section, uint32_t length) {
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(length >> (8 * i)));
  file.insert(file.end(), section.begin(), section.end());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(FirmwareSections, LengthsAreCheckedAgainstWhatIsLeft) {
  // Each case: the six sections' bytes and the lengths their words claim.
  struct Case {
    const char* what;
    std::array<uint32_t, 6> claimed;  // 0xFFFFFFFF: the section's true length
    int truncate;                     // bytes cut from the end of the file
    LONG code;
  };
  const uint32_t kTrue = 0xFFFFFFFF;
  const Case cases[] = {
      {"a whole file", {kTrue, kTrue, kTrue, kTrue, kTrue, kTrue}, 0, kFirmwareOk},
      {"header runs past the end", {1u << 20, kTrue, kTrue, kTrue, kTrue, kTrue}, 0, kFirmwareHeaderTooLong},
      {"revision", {kTrue, 1000, kTrue, kTrue, kTrue, kTrue}, 0, kFirmwareRevisionTooLong},
      {"references", {kTrue, kTrue, 0xFFFFFFF0, kTrue, kTrue, kTrue}, 0, kFirmwareReferenceTooLong},
      {"reserved", {kTrue, kTrue, kTrue, 0x80000000, kTrue, kTrue}, 0, kFirmwareReservedTooLong},
      {"boot code", {kTrue, kTrue, kTrue, kTrue, 9000, kTrue}, 0, kFirmwareBootCodeTooLong},
      {"flash code one byte short", {kTrue, kTrue, kTrue, kTrue, kTrue, kTrue}, 1, kFirmwareFlashCodeTooLong},
      {"flash code's length word cut", {kTrue, kTrue, kTrue, kTrue, kTrue, kTrue}, 3 + 2, kFirmwareFlashCodeTooLong},
  };
  const std::array<Bytes, 6> sections = {Text(kFirmwareIdText), Text("1.5"), Bytes(13, 0x27), Text("res"),
                                         Bytes(64, 0xB0), Bytes(3, 0xF1)};
  for (const Case& c : cases) {
    Bytes file;
    for (int i = 0; i < 6; ++i)
      AppendSection(file, sections[i],
                    c.claimed[i] == kTrue ? static_cast<uint32_t>(sections[i].size()) : c.claimed[i]);
    file.resize(file.size() - c.truncate);
    FirmwareSections s;
    EXPECT_EQ(ParseFirmwareSections(file.data(), file.size(), &s), c.code) << c.what;
    if (c.code == kFirmwareOk) {
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(s.length[i], sections[i].size());
        EXPECT_EQ(0, std::memcmp(s.data[i], sections[i].data(), sections[i].size()));
      }
    }
  }
  Bytes zeros(24, 0), short23(23, 0);
  FirmwareSections s;
  EXPECT_EQ(ParseFirmwareSections(zeros.data(), zeros.size(), &s), kFirmwareOk);
  EXPECT_EQ(ParseFirmwareSections(short23.data(), short23.size(), &s), kFirmwareTooShort);
}

TEST(FirmwareSections, EveryCodeHasItsOwnText) {
  std::set<std::string> texts;
  for (LONG code = 1; code <= kFirmwareFlashTempWrite; ++code) {
    ASSERT_NE(FirmwareErrorText(code), nullptr) << code;
    texts.insert(FirmwareErrorText(code));
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(kFirmwareFlashTempWrite));
  EXPECT_EQ(FirmwareErrorText(0), nullptr);
  EXPECT_STREQ(FirmwareErrorText(kFirmwareTooShort), "InvalidFileFormat Error - The firmware file is too short.");
}

TEST(FirmwareTexts, BoundedByTheSectionLength) {
  struct Case {
    Bytes section;
    const char* expected;  // null: untouched
  };
  const Case cases[] = {
      {{'2', '.', '1', '5'}, "2.1"},               // no zero in the section: cut for the terminator
      {{'2', '.', '1', 0, 'x', 'y', 'z'}, "2.1"},  // up to the first zero
      {{}, nullptr},                               // length 0: untouched
      {{'A'}, ""},                                 // one byte: room for the terminator only
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Bytes& section = cases[i].section;
    const char* expected = cases[i].expected;
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    CopySectionText(section.data(), section.size(), buffer);
    if (!expected) {
      EXPECT_EQ(buffer[0], '#') << i;
      continue;
    }
    EXPECT_STREQ(buffer, expected) << i;
    for (size_t k = section.size(); k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], '#') << "guard byte " << k;
  }
  const Bytes any = Text("abc");
  CopySectionText(any.data(), any.size(), nullptr);  // a null output is skipped
}

TEST(FirmwareTexts, IdentityBlockTakesSerialAndModelUpToTheirEnds) {
  uint8_t record[58];
  for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t block[28];
  BuildIdentityBlock(record, nullptr, nullptr, block);
  EXPECT_EQ(0, std::memcmp(block, record, 28));

  // Exactly as long as they need: the sanitizers see any read past the end.
  std::unique_ptr<char[]> serial(new char[4]{'S', 'N', '7', '\0'});
  std::unique_ptr<char[]> model(new char[13]);
  std::memcpy(model.get(), "MODEL-XYZ-12", 13);
  BuildIdentityBlock(record, serial.get(), model.get(), block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3), "SN7");
  for (int i = 3; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 16), 12), "MODEL-XYZ-12");

  const char longSerial[] = "0123456789ABCDEFGHIJ";
  BuildIdentityBlock(record, longSerial, nullptr, block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 16), "0123456789ABCDEF");
  EXPECT_EQ(0, std::memcmp(block + 16, record + 16, 12));
}

// ---- The boot code against the recorder ---------------------------------------

class BootCode : public Services {
 protected:
  std::string writeBootFile(size_t bytes) {
    Bytes image(bytes);
    for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string path = folder_.binFile("boot.hex");
    writeFile(path, std::string(image.begin(), image.end()));
    image_ = image;
    return path;
  }
  Bytes image_;
};

TEST_F(BootCode, FixedPlacesFilledAndIdentityFollowsTheImage) {
  const std::string path = writeBootFile(kBootCodeBytes + 100);  // only the first 8192 bytes count
  uint8_t pointers[24];
  for (int i = 0; i < 24; ++i) pointers[i] = static_cast<uint8_t>(0x40 + i);
  uint8_t identity[28];
  std::memcpy(identity, "SERIAL-0000042\0\0MODEL 77\0\0\0\0", 28);
  ASSERT_EQ(InstallBootCode(1, 0x73, pointers, path.c_str(), 1, identity), 0);

  Bytes expected(image_.begin(), image_.begin() + kBootCodeBytes);
  std::copy_n(identity, 28, expected.begin() + 208);
  expected[260] = 0x73;
  expected[280] = 1;
  std::copy_n(pointers, 24, expected.begin() + 288);
  EXPECT_EQ(recorder_->bootMemory(0, kBootCodeBytes), expected);
  EXPECT_FALSE(recorder_->heldInReset());
  const std::vector<int> codes = commandCodes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front(), kResetHold);
  EXPECT_EQ(codes.back(), kResetRelease);
  EXPECT_EQ(countCommands(0x0511), static_cast<int>(kBootCodeBytes / 32));

  // The recorder now answers the image's identity and pointers.
  BYTE record[64] = {};
  ASSERT_TRUE(CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(record));
  EXPECT_EQ(0, std::memcmp(record, identity, 28));
  EXPECT_EQ(record[55], 0x73);
  EXPECT_EQ(CApi_ZvoHighLevel::m_ExtractUnitType(record), builder_->layout().unitType);
  EXPECT_EQ(recorder_->flashBlocks(), 1024u);
  BYTE table[32] = {};
  ASSERT_TRUE(CApi_ZvoHighLevel::m_Flash_RetrievePointers(table));
  EXPECT_EQ(0, std::memcmp(table, pointers, 24));

  // Without an identity the image's own bytes stay; the flag may be 0.
  ASSERT_EQ(InstallBootCode(0, 0x27, pointers, path.c_str(), 0, identity), 0);
  EXPECT_EQ(recorder_->bootMemory(208, 28), Bytes(image_.begin() + 208, image_.begin() + 236));
  EXPECT_EQ(recorder_->bootMemory(280, 1), Bytes{0});
}

TEST_F(BootCode, FailureCodes) {
  uint8_t pointers[24] = {};
  const std::string shortFile = writeBootFile(kBootCodeBytes - 1);
  EXPECT_EQ(InstallBootCode(1, 0x27, pointers, folder_.binFile("none.hex").c_str(), 0, nullptr), 2);
  EXPECT_FALSE(recorder_->heldInReset());
  EXPECT_EQ(InstallBootCode(1, 0x27, pointers, nullptr, 0, nullptr), 2);
  EXPECT_EQ(InstallBootCode(1, 0x27, pointers, shortFile.c_str(), 0, nullptr), 3);
  EXPECT_FALSE(recorder_->heldInReset());
  EXPECT_EQ(countCommands(0x0511), 0);
  const std::string good = writeBootFile(kBootCodeBytes);
  sim_.unplug(device_);
  EXPECT_EQ(InstallBootCode(1, 0x27, pointers, good.c_str(), 0, nullptr), 1);
}

}  // namespace
