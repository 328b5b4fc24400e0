// Test hooks of the native window-manager stand-in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin::winman {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

// Every MessageBoxA call since the last clear, in order.
std::vector<MessageBoxCall> messageBoxes();
void clearMessageBoxes();
// What the following message boxes answer (IDOK unless a test says otherwise).
void setMessageBoxAnswer(int answer);

}  // namespace standin::winman
