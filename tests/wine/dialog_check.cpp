// The progress-and-cancel dialog and the download's cancel question against
// Wine's window manager, with the library's resource script compiled into
// this program: the dialog from its resource, the caption strings, Cancel
// pressed from another thread, the owner's enabled state, and every cancel
// question answered by a helper thread (an unanswered box would wait for
// ever).
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CProgressDialog.h"
#include "tests/support/recorder/ProgressCaptions.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Only the main thread calls expect(), so a plain int is enough.
int g_failures = 0;

// A failed check is counted and the run goes on. The flush gets each line out even if a later
// check hangs.
void expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

std::string itemText(HWND dialog, int id) {
  // Zero-filled, so a missing control reads as an empty string; text past 63 characters is cut
  // off.
  char text[64] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::string caption(HWND window) {
  char text[128] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Finds the top-level dialog of that caption, waiting for it to appear.
HWND findDialog(const char* dialogCaption) {
  // 2000 tries with 5 ms between them give up after about ten seconds, and the caller gets null.
  for (int i = 0; i < 2000; ++i) {
    if (HWND found = FindWindowA("#32770", dialogCaption)) return found;
    Sleep(5);
  }
  return nullptr;
}

// Posts to the dialog of that caption from another thread.
bool postFromAnotherThread(const char* dialogCaption, UINT message, WPARAM wParam) {
  bool posted = false;
  // The join makes the plain bool safe to read and guarantees that the message is queued before
  // the caller goes on. It has to be a post: the main thread is blocked in the join and could not
  // handle a sent message.
  std::thread([&] {
    HWND found = findDialog(dialogCaption);
    posted = found && PostMessageA(found, message, wParam, 0);
  }).join();
  return posted;
}

// Answers every cancel question that comes up, with the answer set last.
class QuestionAnswerer {
 public:
  QuestionAnswerer() : thread_([this] { run(); }) {}
  ~QuestionAnswerer() {
    // The loop tests the flag once per round, so the join waits for little more than one 5 ms
    // sleep.
    stop_ = true;
    thread_.join();
  }
  // Has to be set before the press that leads to the question, since run() reads it when it finds
  // the box.
  void answerWith(int answer) { answer_ = answer; }
  int asked() const { return asked_; }

 private:
  void run() {
    while (!stop_) {
      HWND box = FindWindowA("#32770", "Cancel Data Download?");
      // A box stays findable for a while after its answer is posted. Comparing handles counts it
      // once: the same box found in three rounds still adds one to asked_.
      if (box && box != answered_) {
        // Counted before the answer is posted, so asked() already includes this box when the main
        // thread returns from it.
        ++asked_;
        answered_ = box;
        PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(answer_.load()), 0);
      } else if (!box) {
        // Forgotten once no box is up, because Windows may give a later box the same handle.
        answered_ = nullptr;
      }
      Sleep(5);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> answer_{IDNO};
  std::atomic<int> asked_{0};
  // Used only by the helper thread once that runs, hence not atomic.
  HWND answered_ = nullptr;
  // Has to stay the last member: members are initialised in declaration order, and run() uses all
  // the others as soon as the thread starts.
  std::thread thread_;
};

// The window is created enabled and is never shown; checkDialog() relies on the enabled state.
// Null means that creation failed.
HWND makeOwner() {
  WNDCLASSA cls{};
  cls.lpfnWndProc = DefWindowProcA;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = "ZarvoDialogCheckOwner";
  RegisterClassA(&cls);
  return CreateWindowExA(0, cls.lpszClassName, "host window", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                         cls.hInstance, nullptr);
}

void checkStrings() {
  bool all = true;
  for (const auto& s : zvotest::kProgressCaptions) {
    CString text;
    // After the first mismatch the && skips the remaining captions, so one result line covers the
    // whole table.
    all = all && text.LoadString(s.id) && text == s.text;
  }
  expect(all, "strings 3005 to 3012 load from the resources");
}

void checkDialog(CWnd& owner) {
  {
    CProgressDialog dialog(IDS_PROGRESS_MEMORY_IMAGE);
    expect(dialog.Create(&owner) == TRUE, "dialog 3001 is created from the resource");
    expect(!owner.IsWindowEnabled(), "the enabled owner is disabled");
    expect(caption(dialog.m_hWnd) == "Downloading Memory Image ...", "the caption is string 3006");
    expect(FindWindowA("#32770", "Downloading Memory Image ...") == dialog.m_hWnd, "FindWindowA finds it by caption");
    expect(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT) == " 0 %", "control 1004 starts with its resource text");
    expect(GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR) != nullptr && GetDlgItem(dialog.m_hWnd, IDCANCEL) != nullptr,
           "the progress bar and Cancel are there");

    const struct {
      int position;
      const char* text;
    } positions[] = {{0, "0%"}, {50, "50%"}, {100, "100%"}, {150, "50%"}};
    bool shown = true;
    for (const auto& p : positions) {
      dialog.SetPos(p.position);
      shown = shown && itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT) == p.text;
    }
    expect(shown, "positions 0, 50, 100 and 150 show 0%, 50%, 100% and 50%");
    // Relies on the loop having ended with position 150: the bar holds at 100 while the percent
    // text reads 50%.
    expect(SendDlgItemMessageA(dialog.m_hWnd, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0) == 100,
           "the bar stops at its upper end");
    dialog.SetStatusText("Block 3 of 12");
    expect(itemText(dialog.m_hWnd, IDC_PROGRESS_STATUS) == "Block 3 of 12", "the status line");

    expect(dialog.CheckCancel() == 0, "no press, no cancel");
    // The && order is the test: post, then a first CheckCancel() that reports the press, then a
    // second that finds it used up. The posted message can only be handled on this thread, and
    // nothing but CheckCancel() runs in between to do so.
    expect(postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL) && dialog.CheckCancel() != 0 &&
               dialog.CheckCancel() == 0,
           "a Cancel posted from another thread is seen once");
    // Both presses are queued before the first CheckCancel(), which therefore has to take both;
    // one left behind would make the second call nonzero.
    bool twice = postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL) &&
                 postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL);
    expect(twice && dialog.CheckCancel() != 0 && dialog.CheckCancel() == 0, "two presses give one answer");
    HWND button = GetDlgItem(dialog.m_hWnd, IDCANCEL);
    // This check and the next go in as a button click and a key press instead of a ready-made
    // IDCANCEL command.
    expect(PostMessageA(button, BM_CLICK, 0, 0) && dialog.CheckCancel() != 0, "a click on Cancel");
    expect(PostMessageA(dialog.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0) && dialog.CheckCancel() != 0, "the Escape key");
    expect(IsWindow(dialog.m_hWnd) && IsWindowVisible(dialog.m_hWnd), "the dialog stays open and shown on Cancel");

    // With equal ends the range has zero width, which a percentage cannot be divided by. This
    // comes after the other position checks because it replaces the range they use.
    dialog.SetRange(20, 20);
    dialog.SetPos(20);
    expect(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT) == "0%", "an empty range shows 0%");

    expect(dialog.DestroyWindow() == TRUE && owner.IsWindowEnabled(), "destroying it enables the owner again");
  }
  {
    // Not destroyed by hand: the end of this block runs the destructor, whose effect on the owner
    // is checked right after it.
    CProgressDialog dialog(0);
    expect(dialog.Create(&owner) == TRUE && caption(dialog.m_hWnd) == "Working...", "caption 0 keeps 3005");
  }
  expect(owner.IsWindowEnabled(), "the destructor enables the owner again");
  // Disabled before Create(), so the dialog meets an owner that it did not disable itself and must
  // leave as it was.
  owner.EnableWindow(FALSE);
  {
    CProgressDialog dialog;
    dialog.Create(&owner);
    dialog.DestroyWindow();
  }
  expect(!owner.IsWindowEnabled(), "an owner that was disabled stays disabled");
  // Undoes the setting above, since the next group of checks uses the same owner.
  owner.EnableWindow(TRUE);
}

void checkCancelQuestion(CWnd& owner) {
  // Declared first, so it is destroyed last and keeps answering until the dialog and the api
  // object are gone.
  QuestionAnswerer answerer;
  CApi_ZvoHighLevel api;
  CProgressDialog dialog(IDS_PROGRESS_EVENT_DATA);
  dialog.Create(&owner);

  expect(api.m_Progress_Update(&dialog, 30) && itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT) == "30%",
         "without a press the download goes on");
  answerer.answerWith(IDNO);
  // The result needs no test here: without a press no question comes up, and the count below would
  // be 0 instead of 1.
  postFromAnotherThread("Downloading Event Data ...", WM_COMMAND, IDCANCEL);
  expect(api.m_Progress_Update(&dialog, 40), "after a press, No goes on");
  expect(answerer.asked() == 1, "the question was asked once");
  answerer.answerWith(IDYES);
  postFromAnotherThread("Downloading Event Data ...", WM_COMMAND, IDCANCEL);
  expect(!api.m_Progress_Update(&dialog, 50), "after a press, Yes stops");
  expect(answerer.asked() == 2, "the question was asked again");
  // The earlier presses have been used up by now, so the second call has a dialog but nothing
  // pending.
  expect(ConfirmCancelDownload(nullptr, 60) && api.m_Progress_Update(&dialog, 60), "no dialog or no press, no question");
  // Gives the helper thread several of its 5 ms rounds to notice a stray box before the count is
  // read again.
  Sleep(50);
  expect(answerer.asked() == 2, "no other question came up");
}

}  // namespace

int main() {
  // As the loader does for the library: the module whose resources the
  // framework uses.
  AfxRegularLibraryAttach(GetModuleHandleA(nullptr));
  HWND hOwner = makeOwner();
  expect(hOwner != nullptr, "an owner window (needs the null graphics driver without a display)");
  // The dialog checks all need an owner, so the run ends here.
  if (!hOwner) {
    std::printf("window creation failed with error %lu\n", GetLastError());
    return 1;
  }
  CWnd owner;
  owner.m_hWnd = hOwner;
  checkStrings();
  checkDialog(owner);
  checkCancelQuestion(owner);
  owner.DestroyWindow();
  std::printf("%s\n", g_failures ? "dialog_check: FAILED" : "dialog_check: all checks passed");
  return g_failures ? 1 : 0;
}
