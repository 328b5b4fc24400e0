// The spectrum and driver-information exports of the built library, loaded
// by path and called by their plain names as a host calls them.
#include "Driver_Code/services/ZarvoResource.h"
#include "hosts/zarvohost/SpectrumDigest.h"
#include "tests/support/recorder/LoadedLibrary.h"
#include "tests/support/recorder/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using StartFn = int (*)(char*);
using StopFn = int (*)();
using FourierFn = int (*)(int32_t, int32_t, int, float*, float*);
using DriverInfoFn = int (*)(char**, double*);

class HighLevelExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library_ = std::make_unique<zvotest::LoadedLibrary>(ZARVO_LIBRARY); }
  static void TearDownTestSuite() { library_.reset(); }
  template <class Fn>
  static Fn entry(const char* name) {
    return library_->entry<Fn>(name);
  }

  void SetUp() override {
    ASSERT_TRUE(library_->loaded()) << library_->error();
    start_ = entry<StartFn>("_StartZarvoDLL");
    stop_ = entry<StopFn>("_StopZarvoDLL");
    fourier_ = entry<FourierFn>("_FourierTransform");
    driverInfo_ = entry<DriverInfoFn>("_DriverInfo");
    ASSERT_TRUE(start_ && stop_ && fourier_ && driverInfo_);
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(stop_(), -1);
    }
  }
  void start() {
    std::string path = folder_.path();
    ASSERT_EQ(start_(path.data()), -1);
    started_ = true;
  }

  static inline std::unique_ptr<zvotest::LoadedLibrary> library_;
  zvotest::TempFolder folder_;
  StartFn start_ = nullptr;
  StopFn stop_ = nullptr;
  FourierFn fourier_ = nullptr;
  DriverInfoFn driverInfo_ = nullptr;
  bool started_ = false;
};

TEST_F(HighLevelExports, AnswerZeroAndTouchNothingWhileNotStarted) {
  std::vector<float> data(8, 1.0f);
  EXPECT_EQ(fourier_(0, 8, 0, data.data(), nullptr), 0);
  EXPECT_EQ(data, std::vector<float>(8, 1.0f));
  char buffer[12] = "untouched!";
  char* version = buffer;
  double date = -1;
  EXPECT_EQ(driverInfo_(&version, &date), 0);
  EXPECT_STREQ(buffer, "untouched!");
  EXPECT_EQ(date, -1);
}

TEST_F(HighLevelExports, FourierTransformAnswersMinusOneOrZero) {
  start();
  std::vector<float> data(8, 1.0f);
  EXPECT_EQ(fourier_(0, 8, 0, data.data(), nullptr), -1);
  EXPECT_EQ(data[0], 1.0f);
  EXPECT_NEAR(data[1], 0.0f, 1e-7f);
  std::vector<float> three(3, 2.0f);
  EXPECT_EQ(fourier_(0, 3, 0, three.data(), nullptr), 0);
  EXPECT_EQ(three, std::vector<float>(3, 2.0f));
  std::vector<float> re(16, 1.0f);
  EXPECT_EQ(fourier_(1, 16, 1, re.data(), nullptr), 0) << "complex bins need the imaginary buffer";
  EXPECT_EQ(re, std::vector<float>(16, 1.0f));
}

TEST_F(HighLevelExports, DriverInfoGivesTheBuildsVersionAndTheLibraryFilesTime) {
  start();
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  char* version = buffer;
  double date = 0;
  ASSERT_EQ(driverInfo_(&version, &date), -1);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%02u,%02u,%02u,%02u", ZVO_VERSION_1, ZVO_VERSION_2, ZVO_VERSION_3,
                ZVO_VERSION_4);
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(std::strlen(buffer), 11u);

  struct stat st;
  ASSERT_EQ(stat(ZARVO_LIBRARY, &st), 0);
  struct tm local {};
  localtime_r(&st.st_mtime, &local);
  // Local seconds since 1970, from 1899-12-30 (day 25569 before 1970).
  const double expectedDate =
      25569.0 + (static_cast<double>(st.st_mtime) + static_cast<double>(local.tm_gmtoff)) / 86400.0;
  EXPECT_NEAR(date, expectedDate, 1.5 / 86400.0);
}

// The date is local time: in a zone three hours east of UTC it is three hours
// past the file's UTC time.
TEST_F(HighLevelExports, DriverInfoGivesTheFilesTimeInTheLocalZone) {
  start();
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  setenv("TZ", "QXT-3", 1);
  tzset();
  char buffer[12];
  char* version = buffer;
  double date = 0;
  const int answer = driverInfo_(&version, &date);
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  ASSERT_EQ(answer, -1);
  struct stat st;
  ASSERT_EQ(stat(ZARVO_LIBRARY, &st), 0);
  const double expectedDate = 25569.0 + (static_cast<double>(st.st_mtime) + 3 * 3600.0) / 86400.0;
  EXPECT_NEAR(date, expectedDate, 1.5 / 86400.0);
}

TEST_F(HighLevelExports, DriverInfoWithANullOutputAnswersZero) {
  start();
  char buffer[12] = "untouched!";
  char* version = buffer;
  char* none = nullptr;
  double date = -1;
  EXPECT_EQ(driverInfo_(nullptr, &date), 0);
  EXPECT_EQ(driverInfo_(&none, &date), 0);
  EXPECT_EQ(driverInfo_(&version, nullptr), 0);
  EXPECT_STREQ(buffer, "untouched!");
  EXPECT_EQ(date, -1);
}

// The Windows build under Wine prints the same digest (zarvohost
// spectrum-digest): both builds give the same floats.
TEST_F(HighLevelExports, FixedSpectraGiveThePinnedDigest) {
  start();
  uint64_t digest = 0;
  ASSERT_TRUE(spectrumdigest::digestOf(fourier_, &digest));
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
  EXPECT_EQ(std::string(text), QX_SPECTRUM_DIGEST);
}

}  // namespace
