// Message boxes of the native window-manager stand-in: recorded, never shown.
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

}  // namespace standin::winman

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace standin::winman;
  std::lock_guard<std::mutex> lock(mutex());
  calls().push_back({owner, text ? text : "", caption ? caption : "", type});
  return g_answer;
}
