// The recorder-free checks of hosts/zarvohost/RecorderFreeChecks.h run under
// GoogleTest on the native build: failed checks become test failures, and
// message boxes are taken from the window-manager stand-in.
#pragma once

#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "hosts/zarvohost/RecorderFreeChecks.h"

#include <winman_standin.h>

#include <gtest/gtest.h>

#include <vector>

namespace zvotest {

inline recorderfree::Results GTestResults() {
  return recorderfree::Results([](bool ok, const std::string& what) {
    if (!ok) ADD_FAILURE() << what;
  });
}

inline std::vector<recorderfree::Box> TakeStandinBoxes() {
  std::vector<recorderfree::Box> boxes;
  for (const auto& box : standin::winman::messageBoxes()) boxes.push_back({box.caption, box.text});
  standin::winman::clearMessageBoxes();
  return boxes;
}

// The exports as members of a high-level object, for the checks inside the
// driver's own process.
inline recorderfree::Exports MemberExports(CApi_ZvoHighLevel& zvo) {
  recorderfree::Exports x;
  x.fourierTransform = [&zvo](int32_t window, int32_t count, int complexOut, float* data, float* imag) {
    return zvo._FourierTransform(window, count, complexOut, data, imag);
  };
  x.estimateEventCounts = [&zvo](float percent, int32_t userBytes, float* values, float* signal, float* timer,
                                 int32_t unitType, int32_t kilobytes) {
    return zvo._EstimateEventCounts(percent, userBytes, values, signal, timer, unitType, kilobytes);
  };
  x.allocationForUserUpdates = [&zvo](int set, int32_t bytes, int32_t* current) {
    return zvo._AllocationForUserUpdates(set, bytes, current);
  };
  x.assignCellPhoneNumber = [&zvo](int set, char* number, char** current) {
    return zvo._AssignCellPhoneNumber(set, number, current);
  };
  x.popupErrorControl = [&zvo](int32_t mode) { return zvo._PopupErrorControl(mode); };
  x.driverInfo = [&zvo](char** version, double* date) { return zvo._DriverInfo(version, date); };
  x.convertMemoryImage = [&zvo](char* image, char* events, int32_t* first, int32_t* second, double a, double b,
                                int flag, int* cancelled) {
    return zvo._ConvertMemoryImage(image, events, first, second, a, b, flag, cancelled);
  };
  x.takeBoxes = TakeStandinBoxes;
  return x;
}

}  // namespace zvotest
