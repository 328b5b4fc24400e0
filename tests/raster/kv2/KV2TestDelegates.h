// Client delegates for the decoder's tests.
#pragma once

#include "raster/framework/readers/QXInterruptDelegate.h"
#include "raster/framework/readers/QXProgressDelegate.h"

#include <cstdint>
#include <vector>

namespace kv2test {

// Lets the decode go on for the given number of questions, then stops it.
class StopAfter : public QXInterruptDelegate {
 public:
  explicit StopAfter(int32_t questions) : left_(questions) {}
  int32_t check() override { return left_-- <= 0 ? 1 : 0; }

 private:
  int32_t left_;
};

// Keeps every fraction it is told.
class ProgressRecorder : public QXProgressDelegate {
 public:
  int32_t progress(float fraction) override {
    seen.push_back(fraction);
    return 0;
  }
  std::vector<float> seen;
};

}  // namespace kv2test
