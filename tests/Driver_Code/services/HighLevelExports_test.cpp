// The exports of the built library that need no recorder, loaded by path and
// called by their plain names as a host calls them.
#include "tests/Driver_Code/services/RecorderFreeGTest.h"
#include "tests/support/recorder/LoadedLibrary.h"
#include "tests/support/recorder/SampleImage.h"
#include "tests/support/recorder/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using zvotest::GTestResults;
using StartFn = int (*)(char*);
using StopFn = int (*)();
using FourierFn = int (*)(int32_t, int32_t, int, float*, float*);
using DriverInfoFn = int (*)(char**, double*);

// One loaded library serves the whole suite, so its started state outlives a single test. Each
// test that starts it must therefore stop it again, or the test of the not-started answers would
// depend on the order of the tests.
class HighLevelExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library_ = std::make_unique<zvotest::LoadedLibrary>(ZARVO_LIBRARY); }
  static void TearDownTestSuite() { library_.reset(); }
  template <class Fn>
  static Fn entry(const char* name) {
    // The plain name carries no signature, so Fn has to match the export's real parameters; a
    // wrong type would still compile.
    return library_->entry<Fn>(name);
  }

  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs; started_ is then false,
    // so the null stop_ is not called.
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

  // The recorder-free exports by their plain names.
  static recorderfree::Exports exports() {
    recorderfree::Exports x;
    x.fourierTransform = entry<FourierFn>("_FourierTransform");
    x.estimateEventCounts =
        entry<int (*)(float, int32_t, float*, float*, float*, int32_t, int32_t)>("_EstimateEventCounts");
    x.allocationForUserUpdates = entry<int (*)(int, int32_t, int32_t*)>("_AllocationForUserUpdates");
    x.assignCellPhoneNumber = entry<int (*)(int, char*, char**)>("_AssignCellPhoneNumber");
    x.popupErrorControl = entry<int (*)(int32_t)>("_PopupErrorControl");
    x.driverInfo = entry<DriverInfoFn>("_DriverInfo");
    x.convertMemoryImage =
        entry<int (*)(char*, char*, int32_t*, int32_t*, double, double, int, int*)>("_ConvertMemoryImage");
    // The message boxes are collected on the test's side, not through an export of the library.
    x.takeBoxes = zvotest::TakeStandinBoxes;
    return x;
  }

  void start() {
    // The export takes a writable char*, so the path is held in a local string whose data() can be
    // passed.
    std::string path = folder_.path();
    // A failed assertion leaves this helper before started_ is set, and TearDown then does not
    // stop a library that did not start.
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
  // Input and outputs get known values beforehand, so that a refused call that still writes is
  // noticed.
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

// The answers the Windows build under Wine must give as well (zarvohost
// answers): the recorder-free exports with fixed inputs.
TEST_F(HighLevelExports, RecorderFreeExportsGiveThePinnedAnswers) {
  start();
  const struct {
    const char* name;
    void (*check)(const recorderfree::Exports&, recorderfree::Results&);
  } checks[] = {{"spectra", recorderfree::checkSpectra},
                {"estimates", recorderfree::checkEstimates},
                {"user-update allocation", recorderfree::checkUserUpdateAllocation},
                {"phone number", recorderfree::checkCellPhoneNumber},
                {"pop-up switch", recorderfree::checkPopups}};
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    // Each check gets its own Results, and the trace above puts the check's name into its
    // failures.
    recorderfree::Results r = GTestResults();
    c.check(exports(), r);
  }
}

TEST_F(HighLevelExports, DriverInfoGivesTheBuildsVersionAndTheLibraryFilesTime) {
  start();
  struct stat st;
  ASSERT_EQ(stat(ZARVO_LIBRARY, &st), 0);
  struct tm local {};
  // localtime_r is used for tm_gmtoff, the zone's seconds east of UTC at the file's own time,
  // daylight saving included.
  localtime_r(&st.st_mtime, &local);
  // Local seconds since 1970, from 1899-12-30 (day 25569 before 1970).
  const double libraryDate =
      25569.0 + (static_cast<double>(st.st_mtime) + static_cast<double>(local.tm_gmtoff)) / 86400.0;
  recorderfree::Results r = GTestResults();
  recorderfree::checkDriverInfo(exports(), r, libraryDate);
}

// The date is local time: in a zone three hours east of UTC it is three hours
// past the file's UTC time.
TEST_F(HighLevelExports, DriverInfoGivesTheFilesTimeInTheLocalZone) {
  start();
  const char* saved = std::getenv("TZ");
  // A copy is kept because setenv may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  // POSIX zone strings count westward, so -3 means three hours east of UTC.
  setenv("TZ", "QXT-3", 1);
  tzset();
  char buffer[12];
  char* version = buffer;
  double date = 0;
  // The answer is only stored here and asserted after the zone is restored; an assertion that
  // returned early would leave the changed TZ to the tests that follow.
  const int answer = driverInfo_(&version, &date);
  // An unset TZ is not the same as an empty one, so it is removed again rather than set to "".
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  ASSERT_EQ(answer, -1);
  struct stat st;
  ASSERT_EQ(stat(ZARVO_LIBRARY, &st), 0);
  const double expectedDate = 25569.0 + (static_cast<double>(st.st_mtime) + 3 * 3600.0) / 86400.0;
  // The tolerance is 1.5 seconds, expressed in days.
  EXPECT_NEAR(date, expectedDate, 1.5 / 86400.0);
}

TEST_F(HighLevelExports, SampleImageConvertsToThePinnedEventFile) {
  start();
  const std::vector<uint8_t> image = zvotest::SampleMemoryImage();
  zvotest::writeFile(folder_.path() + "/sample.bin", std::string(image.begin(), image.end()));
  recorderfree::Results r = GTestResults();
  // The export is given paths with a backslash before the file name, while the last argument names
  // the same events.dat with a forward slash for the host's file system.
  recorderfree::checkConversion(exports(), r, folder_.path() + "\\sample.bin", folder_.path() + "\\events.dat",
                                folder_.path() + "/events.dat");
}

}  // namespace
