// The recorder-free checks of hosts/zarvohost/RecorderFreeChecks.h run under
// GoogleTest on the native build: failed checks become test failures, and
// message boxes are taken from the window-manager stand-in.
#pragma once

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

}  // namespace zvotest
