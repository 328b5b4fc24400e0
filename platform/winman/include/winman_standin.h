// Test hooks of the native window-manager stand-in, and the resources a
// module hands it when it loads.
#pragma once

#include <windows.h>

#include <functional>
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
// A handler that stands for the user of each following box: it is called on
// the thread that shows the box, after the box is recorded and outside the
// stand-in's lock, and its answer is the box's. It may take its time and act
// meanwhile (post to a window, unplug a device). An empty handler restores the
// fixed answer.
using MessageBoxHandler = std::function<int(const MessageBoxCall& box)>;
void setMessageBoxHandler(MessageBoxHandler handler);

// A dialog resource as the stand-in keeps it: the dialog's style and title,
// and its controls with their ids, window classes, styles and initial texts.
struct DialogItemResource {
  int id;
  std::string className;
  DWORD style;
  std::string text;
};
struct DialogResource {
  DWORD style;
  std::string caption;
  std::vector<DialogItemResource> items;
};
// A module's resources: what CreateDialogParamA and LoadStringA find for it.
void registerDialogResource(HINSTANCE module, int id, DialogResource dialog);
void registerStringResource(HINSTANCE module, UINT id, std::string text);

// How often a window's text was changed (WM_SETTEXT), and how often it was
// invalidated or updated.
int windowTextWrites(HWND window);
int windowRedraws(HWND window);
// The position, range and step of a progress control.
struct ProgressState {
  int lower;
  int upper;
  int position;
  int step;
};
ProgressState progressState(HWND control);

}  // namespace standin::winman
