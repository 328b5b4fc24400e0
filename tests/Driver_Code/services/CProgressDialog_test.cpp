// The progress-and-cancel dialog and the download's cancel question against
// the native window manager: the library's dialog resource, its controls'
// texts, Cancel pressed from another thread, the owner's enabled state, and
// message boxes answered by the test.
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CProgressDialog.h"
#include "tests/support/recorder/ProgressCaptions.h"

#include <commctrl.h>
#include <winman_standin.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using standin::winman::MessageBoxCall;

std::string itemText(HWND dialog, int id) {
  char text[64];
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::string caption(HWND window) {
  char text[128];
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Posts to the dialog found by its caption, from another thread, as a user
// pressing keys or buttons of a window does.
void postFromAnotherThread(const char* dialogCaption, UINT message, WPARAM wParam, LPARAM lParam = 0) {
  std::thread([&] {
    HWND found = FindWindowA("#32770", dialogCaption);
    ASSERT_NE(found, nullptr) << dialogCaption;
    ASSERT_TRUE(PostMessageA(found, message, wParam, lParam));
  }).join();
}

class ProgressDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.m_hWnd = CreateWindowExA(0, "STATIC", "host window", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(owner_.m_hWnd, nullptr);
    standin::winman::clearMessageBoxes();
  }
  void TearDown() override {
    standin::winman::setMessageBoxHandler(nullptr);
    standin::winman::setMessageBoxAnswer(IDOK);
    owner_.DestroyWindow();
  }

  CWnd owner_;
};

TEST_F(ProgressDialog, ShowsDialogThreeThousandAndOneWithTheCaptionOfItsString) {
  std::vector<zvotest::ProgressCaption> cases(std::begin(zvotest::kProgressCaptions),
                                              std::end(zvotest::kProgressCaptions));
  cases.push_back({0, "Working..."});  // 0 keeps the default caption
  for (const auto& c : cases) {
    CProgressDialog dialog(c.id);
    ASSERT_TRUE(dialog.Create(&owner_)) << c.id;
    EXPECT_EQ(caption(dialog.m_hWnd), c.text);
    EXPECT_EQ(FindWindowA("#32770", c.text), dialog.m_hWnd);
    EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), " 0 %");
    EXPECT_EQ(itemText(dialog.m_hWnd, IDCANCEL), "Cancel");
    EXPECT_NE(GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR), nullptr);
    EXPECT_NE(GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_STATUS), nullptr);
  }
  EXPECT_EQ(FindWindowA("#32770", "Working..."), nullptr) << "the destructors destroyed the windows";
}

TEST_F(ProgressDialog, PercentageOfTheDefaultRangeIsWrittenOnlyWhenItChanges) {
  CProgressDialog dialog;
  ASSERT_TRUE(dialog.Create(&owner_));
  HWND percent = GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_PERCENT);
  HWND bar = GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR);
  const struct {
    int position;
    const char* text;
    int previous;
    bool written;
  } steps[] = {{0, "0%", 0, true},     {50, "50%", 0, true},  {50, "50%", 50, false},
               {100, "100%", 50, true}, {150, "50%", 100, true}, {50, "50%", 100, false}};
  for (const auto& s : steps) {
    const int writes = standin::winman::windowTextWrites(percent);
    EXPECT_EQ(dialog.SetPos(s.position), s.previous) << s.position;
    EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), s.text) << s.position;
    EXPECT_EQ(standin::winman::windowTextWrites(percent), writes + (s.written ? 1 : 0)) << s.position;
  }
  EXPECT_EQ(standin::winman::progressState(bar).position, 50);
  EXPECT_EQ(standin::winman::progressState(bar).upper, 100);
}

TEST_F(ProgressDialog, OffsetAndStepShowThePreviousPositionMovedOn) {
  CProgressDialog dialog;
  ASSERT_TRUE(dialog.Create(&owner_));
  HWND bar = GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR);
  dialog.SetRange(200, 400);
  EXPECT_EQ(standin::winman::progressState(bar).lower, 200);
  EXPECT_EQ(dialog.SetPos(250), 200);
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "25%");
  EXPECT_EQ(dialog.OffsetPos(50), 250);
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "50%");
  EXPECT_EQ(dialog.SetStep(20), 1);
  EXPECT_EQ(standin::winman::progressState(bar).step, 20);
  const int redraws = standin::winman::windowRedraws(bar);
  EXPECT_EQ(dialog.StepIt(), 300);
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "60%");
  EXPECT_EQ(standin::winman::progressState(bar).position, 320);
  EXPECT_GT(standin::winman::windowRedraws(bar), redraws) << "a step redraws the bar at once";
  dialog.SetStatusText("Block 3 of 12");
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_STATUS), "Block 3 of 12");
}

TEST_F(ProgressDialog, AnEmptyOrInvertedRangeShowsZeroPercentAndSetsTheBarAsAsked) {
  for (short upper : {short{30}, short{10}}) {
    CProgressDialog dialog;
    ASSERT_TRUE(dialog.Create(&owner_));
    dialog.SetPos(70);
    dialog.SetRange(30, upper);
    dialog.SetPos(30);
    EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "0%") << upper;
    dialog.OffsetPos(5);
    EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "0%") << upper;
    EXPECT_EQ(standin::winman::progressState(GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR)).upper, upper);
  }
}

TEST_F(ProgressDialog, CancelFromAnotherThreadIsSeenOnceByTheNextCheck) {
  CProgressDialog dialog(IDS_PROGRESS_MEMORY_IMAGE);
  ASSERT_TRUE(dialog.Create(&owner_));
  EXPECT_EQ(dialog.CheckCancel(), 0);
  postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL);
  EXPECT_NE(dialog.CheckCancel(), 0);
  EXPECT_EQ(dialog.CheckCancel(), 0);
  EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "the dialog stays open on Cancel";
  EXPECT_TRUE(GetWindowLongA(dialog.m_hWnd, GWL_STYLE) & WS_VISIBLE) << "and shown";

  postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL);
  postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL);
  EXPECT_NE(dialog.CheckCancel(), 0) << "two presses";
  EXPECT_EQ(dialog.CheckCancel(), 0) << "give one answer";

  // The Escape key and a click on the button go through the dialog's own
  // message handling.
  postFromAnotherThread("Downloading Memory Image ...", WM_KEYDOWN, VK_ESCAPE);
  EXPECT_NE(dialog.CheckCancel(), 0);
  HWND button = GetDlgItem(dialog.m_hWnd, IDCANCEL);
  ASSERT_TRUE(PostMessageA(button, BM_CLICK, 0, 0));
  EXPECT_NE(dialog.CheckCancel(), 0);
  EXPECT_EQ(dialog.CheckCancel(), 0);
}

TEST_F(ProgressDialog, EveryMoveOfTheBarHandlesWaitingMessagesFirst) {
  const struct {
    const char* name;
    void (*move)(CProgressDialog&);
  } moves[] = {{"SetPos", [](CProgressDialog& d) { d.SetPos(10); }},
               {"OffsetPos", [](CProgressDialog& d) { d.OffsetPos(10); }},
               {"StepIt", [](CProgressDialog& d) { d.StepIt(); }}};
  for (const auto& m : moves) {
    CProgressDialog dialog(IDS_PROGRESS_EVENT_DATA);
    ASSERT_TRUE(dialog.Create(&owner_));
    postFromAnotherThread("Downloading Event Data ...", WM_COMMAND, IDCANCEL);
    m.move(dialog);
    // Nothing waits any more; the press was taken when the bar moved.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << m.name;
    EXPECT_NE(dialog.CheckCancel(), 0) << m.name;
  }
}

TEST_F(ProgressDialog, RangeAndStepSetBeforeCreateReachTheBar) {
  CProgressDialog dialog;
  dialog.SetRange(200, 400);
  EXPECT_EQ(dialog.SetStep(20), 1);
  ASSERT_TRUE(dialog.Create(&owner_));
  const standin::winman::ProgressState bar = standin::winman::progressState(GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR));
  EXPECT_EQ(bar.lower, 200);
  EXPECT_EQ(bar.upper, 400);
  EXPECT_EQ(bar.position, 200);
  EXPECT_EQ(bar.step, 20);
  EXPECT_EQ(dialog.StepIt(), 200);
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "10%");
}

TEST_F(ProgressDialog, DisablesAnEnabledOwnerWhileItExists) {
  {
    CProgressDialog dialog;
    ASSERT_TRUE(dialog.Create(&owner_));
    EXPECT_FALSE(owner_.IsWindowEnabled());
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_TRUE(owner_.IsWindowEnabled());
    EXPECT_FALSE(dialog.DestroyWindow()) << "nothing left to destroy";
    EXPECT_TRUE(owner_.IsWindowEnabled());
  }
  {
    CProgressDialog dialog;
    ASSERT_TRUE(dialog.Create(&owner_));
    EXPECT_FALSE(owner_.IsWindowEnabled());
  }
  EXPECT_TRUE(owner_.IsWindowEnabled()) << "the destructor enables it again";
  owner_.EnableWindow(FALSE);
  {
    CProgressDialog dialog;
    ASSERT_TRUE(dialog.Create(&owner_));
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(owner_.IsWindowEnabled()) << "an owner that was disabled stays disabled";
  }
  EXPECT_FALSE(owner_.IsWindowEnabled());
}

TEST_F(ProgressDialog, AFailedCreateEnablesTheOwnerAgain) {
  // A module without the dialog resource.
  AFX_MODULE_STATE elsewhere;
  elsewhere.m_hCurrentInstanceHandle = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x7000));
  AFX_MAINTAIN_STATE state(&elsewhere);
  CProgressDialog dialog;
  EXPECT_FALSE(dialog.Create(&owner_));
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_TRUE(owner_.IsWindowEnabled());
}

TEST_F(ProgressDialog, TheOwnerIsTheTopLevelWindowAboveAChildParent) {
  CWnd child;
  child.m_hWnd = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, owner_.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(77)), nullptr, nullptr);
  ASSERT_NE(child.m_hWnd, nullptr);
  CProgressDialog dialog;
  ASSERT_TRUE(dialog.Create(&child));
  EXPECT_FALSE(owner_.IsWindowEnabled());
  EXPECT_TRUE(child.IsWindowEnabled());
  dialog.DestroyWindow();
  EXPECT_TRUE(owner_.IsWindowEnabled());
  CProgressDialog alone;
  EXPECT_TRUE(alone.Create(nullptr)) << "without a parent there is no owner to disable";
}

// ---- The cancel question of the downloads ------------------------------------

class CancelQuestion : public ProgressDialog {
 protected:
  void answerBoxes(int answer) {
    standin::winman::setMessageBoxHandler([answer](const MessageBoxCall&) { return answer; });
  }
  CApi_ZvoHighLevel api_;
};

TEST_F(CancelQuestion, AsksOnlyAfterCancelAndYesStops) {
  CProgressDialog dialog(IDS_PROGRESS_EVENT_DATA);
  ASSERT_TRUE(dialog.Create(&owner_));
  answerBoxes(IDYES);
  EXPECT_TRUE(api_.m_Progress_Update(&dialog, 40));
  EXPECT_TRUE(standin::winman::messageBoxes().empty()) << "no press, no question";
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "40%");

  postFromAnotherThread("Downloading Event Data ...", WM_COMMAND, IDCANCEL);
  EXPECT_FALSE(api_.m_Progress_Update(&dialog, 45));
  const std::vector<MessageBoxCall> boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Click 'Yes' to cancel the download, or 'No' to continue.");
  EXPECT_EQ(boxes[0].caption, "Cancel Data Download?");
  EXPECT_EQ(boxes[0].type, 0x2024u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(itemText(dialog.m_hWnd, IDC_PROGRESS_PERCENT), "45%");
}

TEST_F(CancelQuestion, NoGoesOnAndTheQuestionIsAskedAgainAfterAnotherPress) {
  CProgressDialog dialog(IDS_PROGRESS_MEMORY_IMAGE);
  ASSERT_TRUE(dialog.Create(&owner_));
  // While the box is up the user presses Cancel again, and answers No.
  HWND window = dialog.m_hWnd;
  standin::winman::setMessageBoxHandler([window](const MessageBoxCall&) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return IDNO;
  });
  postFromAnotherThread("Downloading Memory Image ...", WM_COMMAND, IDCANCEL);
  EXPECT_TRUE(ConfirmCancelDownload(&dialog, 10));
  EXPECT_EQ(standin::winman::messageBoxes().size(), 1u);
  answerBoxes(IDYES);
  EXPECT_FALSE(ConfirmCancelDownload(&dialog, 11)) << "the press made while the box was up is asked about";
  EXPECT_EQ(standin::winman::messageBoxes().size(), 2u);
  EXPECT_TRUE(ConfirmCancelDownload(&dialog, 12));
  EXPECT_EQ(standin::winman::messageBoxes().size(), 2u);
}

TEST_F(CancelQuestion, WithoutADialogThereIsNoQuestion) {
  answerBoxes(IDYES);
  EXPECT_TRUE(ConfirmCancelDownload(nullptr, 50));
  EXPECT_TRUE(api_.m_Progress_Update(nullptr, 50));
  EXPECT_TRUE(standin::winman::messageBoxes().empty());
}

}  // namespace
