// The native window manager's dialogs, controls, string resources and
// message-box handler, and the kernel's module and file-time calls, behave as
// the code above them expects of Windows.
#include <windows.h>

#include <commctrl.h>

#include "winman_standin.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using standin::winman::DialogResource;
using standin::winman::MessageBoxCall;

// Drives dialogs as a program would: a template registered under a module handle and an id is
// turned into a window, messages are posted and pumped, and a recording dialog procedure notes
// what reaches it. The Dialogs fixture builds a fresh dialog for each of its tests, while the
// registered templates and strings stay for the whole run. The remaining tests need no dialog and
// cover string resources, nested message boxes, module lookup by address and file times, checked
// against values computed here or asked of the system directly.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5150));
constexpr int kDialogId = 77;

// What recordingProc has seen; the fixture owns one for each test.
struct DialogLog {
  LPARAM initParam = 0;
  std::vector<WPARAM> commands;
};
// The dialog procedure has no argument for the test's object, so it finds the log here. Null means
// that no test is listening, and messages are then left unhandled.
thread_local DialogLog* t_log = nullptr;

// Returning FALSE leaves a message to the dialog's default handling, which is how WM_CLOSE can
// come back as an IDCANCEL command. WM_COMMAND is stored whole, with the control id in the low
// word and the notification in the high word.
INT_PTR CALLBACK recordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!t_log) return FALSE;
  if (message == WM_INITDIALOG) {
    t_log->initParam = lParam;
    return TRUE;
  }
  if (message == WM_COMMAND) {
    t_log->commands.push_back(wParam);
    return TRUE;
  }
  return FALSE;
}

// Text longer than 63 characters would be cut.
std::string textOf(HWND window) {
  char text[64];
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // CreateDialogParamA must name the same module and id to find this template. Button 30 carries
    // the default style, which decides what Enter presses.
    standin::winman::registerDialogResource(
        kModule, kDialogId,
        DialogResource{static_cast<DWORD>(WS_POPUP | WS_CAPTION), "A dialog",
                       {{10, "STATIC", 0, "status"},
                        {IDOK, "BUTTON", static_cast<DWORD>(BS_PUSHBUTTON), "OK"},
                        {30, "BUTTON", static_cast<DWORD>(BS_DEFPUSHBUTTON), "Go"},
                        {40, PROGRESS_CLASSA, 0, "bar"}}});
    standin::winman::registerStringResource(kModule, 9, "a string resource");
  }
  void SetUp() override {
    // Must come before the dialog is created, because WM_INITDIALOG arrives during that call and
    // would otherwise go unrecorded.
    t_log = &log_;
    dialog_ = CreateDialogParamA(kModule, MAKEINTRESOURCEA(kDialogId), nullptr, recordingProc, 1234);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    // A test may have destroyed the dialog itself. The log is detached only afterwards, so
    // messages sent during destruction still find it.
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    t_log = nullptr;
  }
  // Handles what waits for this thread as a dialog's message loop does.
  void pump() {
    MSG msg;
    // The null window takes messages for the dialog and its controls alike, and the loop ends when
    // the queue is empty instead of blocking.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // IsDialogMessageA handles what it accepts, so dispatching such a message again would
      // deliver it twice.
      if (!IsDialogMessageA(dialog_, &msg)) DispatchMessageA(&msg);
    }
  }

  DialogLog log_;
  HWND dialog_ = nullptr;
};

TEST_F(Dialogs, AreBuiltFromTheModulesResourceWithTheirControls) {
  EXPECT_EQ(log_.initParam, 1234);
  EXPECT_EQ(FindWindowA("#32770", "A dialog"), dialog_);
  EXPECT_EQ(FindWindowA("#32770", "status"), nullptr) << "controls are no top-level windows";
  char text[8];
  EXPECT_EQ(GetDlgItemTextA(dialog_, 10, text, sizeof text), 6u);
  EXPECT_STREQ(text, "status");
  // Four bytes hold three characters and the terminator; the count leaves the terminator out.
  EXPECT_EQ(GetDlgItemTextA(dialog_, 10, text, 4), 3u) << "cut to the buffer";
  EXPECT_STREQ(text, "sta");
  EXPECT_TRUE(SetDlgItemTextA(dialog_, 10, "changed"));
  EXPECT_EQ(textOf(GetDlgItem(dialog_, 10)), "changed");
  // The text given by the template does not count as a write, only the change above does.
  EXPECT_EQ(standin::winman::windowTextWrites(GetDlgItem(dialog_, 10)), 1);
  EXPECT_TRUE(IsChild(dialog_, GetDlgItem(dialog_, 40)));
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog_, 30), GWL_ID), 30);

  SetLastError(0);
  EXPECT_EQ(CreateDialogParamA(kModule, MAKEINTRESOURCEA(kDialogId + 1), nullptr, recordingProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kDialogId), nullptr, recordingProc, 0), nullptr)
      << "another module's resources";
}

TEST_F(Dialogs, KeysClicksAndCloseBecomeCommands) {
  // A window outside the dialog: even Escape must be turned down when it is addressed there.
  HWND other = CreateWindowExA(0, "STATIC", "elsewhere", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  MSG foreign{};
  foreign.hwnd = other;
  foreign.message = WM_KEYDOWN;
  foreign.wParam = VK_ESCAPE;
  EXPECT_FALSE(IsDialogMessageA(dialog_, &foreign)) << "not meant for the dialog";
  DestroyWindow(other);

  PostMessageA(dialog_, WM_KEYDOWN, VK_ESCAPE, 0);
  // The key goes to the static text, not to a button, yet it must press the dialog's default
  // button, 30.
  PostMessageA(GetDlgItem(dialog_, 10), WM_KEYDOWN, VK_RETURN, 0);
  PostMessageA(GetDlgItem(dialog_, IDOK), BM_CLICK, 0, 0);
  PostMessageA(dialog_, WM_CLOSE, 0, 0);
  pump();
  ASSERT_EQ(log_.commands.size(), 4u);
  EXPECT_EQ(LOWORD(log_.commands[0]), IDCANCEL) << "Escape";
  EXPECT_EQ(LOWORD(log_.commands[1]), 30) << "Enter presses the default button";
  EXPECT_EQ(LOWORD(log_.commands[2]), IDOK);
  EXPECT_EQ(HIWORD(log_.commands[2]), BN_CLICKED);
  EXPECT_EQ(LOWORD(log_.commands[3]), IDCANCEL) << "closing presses Cancel";
  // The procedure only records IDCANCEL and never ends the dialog, so the window must survive.
  EXPECT_TRUE(IsWindow(dialog_));

  EnableWindow(GetDlgItem(dialog_, IDOK), FALSE);
  PostMessageA(GetDlgItem(dialog_, IDOK), BM_CLICK, 0, 0);
  pump();
  // Still the four commands from above.
  EXPECT_EQ(log_.commands.size(), 4u) << "a disabled button does not click";
}

TEST_F(Dialogs, EnableWindowAnswersWhetherTheWindowWasDisabled) {
  EXPECT_TRUE(IsWindowEnabled(dialog_));
  // The answer describes the state before the call: FALSE here because the window was enabled,
  // TRUE below when it was already disabled.
  EXPECT_FALSE(EnableWindow(dialog_, FALSE));
  EXPECT_FALSE(IsWindowEnabled(dialog_));
  EXPECT_TRUE(EnableWindow(dialog_, FALSE));
  EXPECT_TRUE(EnableWindow(dialog_, TRUE));
  EXPECT_TRUE(IsWindowEnabled(dialog_));
}

TEST_F(Dialogs, ProgressBarClampsItsPositionAndStepsRoundItsRange) {
  HWND bar = GetDlgItem(dialog_, 40);
  // Returns the previous range, 0 to 100 by default, packed as two words. The position 0 lies
  // below the new range and moves up to 10.
  EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(10, 60)), MAKELONG(0, 100));
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 10) << "moved into the new range";
  // The setters answer with the old value, so each result is checked against the state before the
  // call.
  EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, 70, 0), 10);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 60);
  // 60 - 100 = -40 is clamped to the lower limit 10; unlike a step, a delta does not wrap.
  EXPECT_EQ(SendMessageA(bar, PBM_DELTAPOS, static_cast<WPARAM>(-100), 0), 60);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 10);
  EXPECT_EQ(SendMessageA(bar, PBM_SETSTEP, 30, 0), 10);
  EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 10);
  // 40 + 30 = 70 is 10 past the upper limit, so the bar continues at 10 + 10 = 20.
  EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 40);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 20) << "70 is past 60: round again from 10";
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 10);
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 60);
}

TEST_F(Dialogs, DestroyingAWindowDestroysItsControlsAndTheWindowsItOwns) {
  // The template is a popup, so the dialog passed as parent becomes its owner; it must still be
  // destroyed with that owner.
  HWND owned = CreateDialogParamA(kModule, MAKEINTRESOURCEA(kDialogId), dialog_, recordingProc, 0);
  ASSERT_NE(owned, nullptr);
  // Fetched beforehand, since a destroyed dialog can no longer be asked for its controls.
  HWND control = GetDlgItem(dialog_, 10);
  EXPECT_TRUE(DestroyWindow(dialog_));
  EXPECT_FALSE(IsWindow(control));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(DestroyWindow(dialog_));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(StringResources, LoadIntoTheBufferAndAreCutToIt) {
  standin::winman::registerStringResource(kModule, 11, "eleven");
  char text[32];
  EXPECT_EQ(LoadStringA(kModule, 11, text, sizeof text), 6);
  EXPECT_STREQ(text, "eleven");
  EXPECT_EQ(LoadStringA(kModule, 11, text, 4), 3);
  EXPECT_STREQ(text, "ele");
  // An unknown id gives length 0 and also empties the buffer, which still held "ele".
  EXPECT_EQ(LoadStringA(kModule, 12, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

TEST(MessageBoxHandler, AnswersEachBoxOutsideTheLockAndKeepsTheList) {
  standin::winman::clearMessageBoxes();
  std::vector<size_t> seen;
  standin::winman::setMessageBoxHandler([&](const MessageBoxCall& box) {
    // Inside the stand-in's lock this would never return.
    seen.push_back(standin::winman::messageBoxes().size());
    // The nested call enters this handler again and gets IDCANCEL, which makes the outer answer
    // IDNO.
    if (box.caption == "outer") return MessageBoxA(nullptr, "inner text", "inner", MB_OK) == IDCANCEL ? IDNO : IDOK;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "outer text", "outer", MB_YESNO), IDNO);
  // The handler refers to a local of this test, so it must be removed before the test returns.
  // After that the scripted answer applies again.
  standin::winman::setMessageBoxHandler(nullptr);
  standin::winman::setMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "third", "plain", MB_YESNO), IDYES);
  standin::winman::setMessageBoxAnswer(IDOK);
  EXPECT_EQ(seen, (std::vector<size_t>{1, 2}));
  const auto boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "outer");
  EXPECT_EQ(boxes[1].text, "inner text");
  EXPECT_EQ(boxes[2].caption, "plain");
}

// Only its address matters: it lies in the test program and not in a library.
void aFunctionOfThisProgram() {}

TEST(KernelModules, AnAddressNamesTheModuleThatHoldsIt) {
  HMODULE library = nullptr;
  // With the refcount left unchanged, the lookup takes no reference that would have to be given
  // back.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&MessageBoxA), &library));
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(library, path, sizeof path), 0u);
  EXPECT_NE(std::string(path).find("libqxwin32"), std::string::npos) << path;

  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCSTR>(&aFunctionOfThisProgram), &program));
  EXPECT_EQ(program, GetModuleHandleA(nullptr));
  char self[4096];
  // readlink writes no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  ASSERT_GT(GetModuleFileNameA(program, path, sizeof path), 0u);
  EXPECT_STREQ(path, self);
}

TEST(KernelFileTimes, ModificationTimeInFileTimeSystemTimeAndLocalTime) {
  char name[] = "/tmp/standin-filetime-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // 2023-11-14 22:13:20.5 UTC.
  const struct timeval times[2] = {{1700000000, 500000}, {1700000000, 500000}};
  ASSERT_EQ(utimes(name, times), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(name, GetFileExInfoStandard, &data));
  unlink(name);
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  // File times count 100 ns ticks from 1601, which is 11644473600 seconds before the Unix epoch;
  // the half second adds 5000000 ticks.
  EXPECT_EQ(ticks, (1700000000ull + 11644473600ull) * 10000000ull + 5000000ull);

  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &st));
  EXPECT_EQ(st.wYear, 2023);
  EXPECT_EQ(st.wMonth, 11);
  EXPECT_EQ(st.wDay, 14);
  // SYSTEMTIME counts weekdays from 0 for Sunday, so Tuesday is 2.
  EXPECT_EQ(st.wDayOfWeek, 2);
  EXPECT_EQ(st.wHour, 22);
  EXPECT_EQ(st.wMinute, 13);
  EXPECT_EQ(st.wSecond, 20);
  EXPECT_EQ(st.wMilliseconds, 500);

  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
  const time_t when = 1700000000;
  struct tm tmLocal {};
  localtime_r(&when, &tmLocal);
  const uint64_t localTicks = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  // Compared as signed numbers because zones west of UTC have a negative offset. One hour east
  // gives 36000000000 ticks.
  EXPECT_EQ(static_cast<int64_t>(localTicks - ticks), static_cast<int64_t>(tmLocal.tm_gmtoff) * 10000000);
}

}  // namespace
