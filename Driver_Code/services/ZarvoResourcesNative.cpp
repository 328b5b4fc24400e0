// The native build's resource table: the dialog and the strings of
// ZarvoII.rc, from the same definitions, handed to the window-manager
// stand-in when the library (or a program holding it) loads. The Windows
// build compiles ZarvoII.rc instead.
#include "Driver_Code/services/ZarvoResource.h"

#include <afxwin.h>
#include <commctrl.h>
#include <winman_standin.h>


namespace {

// The version text of the version record names the same four numbers.
constexpr bool VersionTextMatches() {
  char text[16] = {};
  const int parts[4] = {ZVO_VERSION_1, ZVO_VERSION_2, ZVO_VERSION_3, ZVO_VERSION_4};
  int at = 0;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] >= 10) text[at++] = static_cast<char>('0' + parts[i] / 10);
    text[at++] = static_cast<char>('0' + parts[i] % 10);
    if (i < 3) text[at++] = '.';
  }
  const char* expected = ZVO_VERSION_TEXT;
  for (int i = 0; i <= at; ++i) {
    if (text[i] != expected[i]) return false;
  }
  return true;
}
static_assert(VersionTextMatches(), "ZVO_VERSION_TEXT must spell the four version numbers");

struct NativeResources {
  NativeResources() {
    using namespace standin::winman;
    HINSTANCE module = AfxGetResourceHandle();
    registerDialogResource(
        module, IDD_PROGRESS_DIALOG,
        DialogResource{static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT),
                       "",
                       {{IDC_PROGRESS_STATUS, "STATIC", static_cast<DWORD>(SS_LEFT | WS_VISIBLE | WS_GROUP), ""},
                        {IDC_PROGRESS_PERCENT, "STATIC", static_cast<DWORD>(SS_LEFT | WS_VISIBLE | WS_GROUP),
                         ZVO_TEXT_PROGRESS_PERCENT},
                        {IDC_PROGRESS_BAR, PROGRESS_CLASSA, static_cast<DWORD>(WS_BORDER | PBS_SMOOTH | WS_VISIBLE),
                         ZVO_TEXT_PROGRESS_BAR},
                        {IDCANCEL, "BUTTON", static_cast<DWORD>(BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP),
                         ZVO_TEXT_PROGRESS_CANCEL}}});
    const struct {
      UINT id;
      const char* text;
    } strings[] = {
        {IDS_PROGRESS_WORKING, ZVO_TEXT_PROGRESS_WORKING},
        {IDS_PROGRESS_MEMORY_IMAGE, ZVO_TEXT_PROGRESS_MEMORY_IMAGE},
        {IDS_PROGRESS_EVENT_DATA, ZVO_TEXT_PROGRESS_EVENT_DATA},
        {IDS_PROGRESS_TIMER_EVENTS, ZVO_TEXT_PROGRESS_TIMER_EVENTS},
        {IDS_PROGRESS_SIGNAL_EVENTS, ZVO_TEXT_PROGRESS_SIGNAL_EVENTS},
        {IDS_PROGRESS_SORT_TIMER, ZVO_TEXT_PROGRESS_SORT_TIMER},
        {IDS_PROGRESS_SORT_SIGNAL, ZVO_TEXT_PROGRESS_SORT_SIGNAL},
        {IDS_PROGRESS_SCAN_IMAGE, ZVO_TEXT_PROGRESS_SCAN_IMAGE},
    };
    for (const auto& s : strings) registerStringResource(module, s.id, s.text);
  }
};

const NativeResources g_resources;

}  // namespace
