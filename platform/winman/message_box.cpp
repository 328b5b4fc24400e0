// Message boxes of the native window-manager stand-in: recorded, never shown,
// answered by a test's handler or by a fixed answer.
#include "winman_standin.h"

#include <mutex>

namespace standin::winman {
namespace {
std::mutex& mutex() {
  static std::mutex m;
  return m;
}
std::vector<MessageBoxCall>& calls() {
  static std::vector<MessageBoxCall> c;
  return c;
}
MessageBoxHandler& handler() {
  static MessageBoxHandler h;
  return h;
}
int g_answer = IDOK;
}  // namespace

std::vector<MessageBoxCall> messageBoxes() {
  std::lock_guard<std::mutex> lock(mutex());
  return calls();
}
void clearMessageBoxes() {
  std::lock_guard<std::mutex> lock(mutex());
  calls().clear();
}
void setMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(mutex());
  g_answer = answer;
}
void setMessageBoxHandler(MessageBoxHandler h) {
  std::lock_guard<std::mutex> lock(mutex());
  handler() = std::move(h);
}

}  // namespace standin::winman

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace standin::winman;
  MessageBoxCall call{owner, text ? text : "", caption ? caption : "", type};
  MessageBoxHandler answerBox;
  int answer = IDOK;
  {
    std::lock_guard<std::mutex> lock(mutex());
    calls().push_back(call);
    answerBox = handler();
    answer = g_answer;
  }
  // Outside the lock: the handler may hold the box open, show another one or
  // look at the recorded list.
  return answerBox ? answerBox(call) : answer;
}
