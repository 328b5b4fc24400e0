// Helpers shared by the framework's tests.
#pragma once

#include "raster/framework/base/QXStatusStack.h"
#include "raster/framework/base/QXUtilException.h"

#include <cstdint>
#include <string>
#include <vector>

// The code of the QXUtilException the action throws, 0 when it throws none.
template <class Action>
int32_t codeOf(Action&& action) {
  try {
    action();
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}

// A status holder that logs each push as a line.
class RecordingHolder : public QXStatusHolder {
 public:
  void recordStatus(int32_t status) override { log.push_back("status " + std::to_string(status)); }
  void recordInt32(int32_t value) override { log.push_back("int " + std::to_string(value)); }
  void recordString(const char* text) override { log.push_back(std::string("text ") + text); }
  void publish() override { log.push_back("publish"); }
  std::vector<std::string> log;
};
