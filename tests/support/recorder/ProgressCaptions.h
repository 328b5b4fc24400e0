// The captions of the progress dialog by their string ids, as the dialog
// must show them: shared by the native dialog tests and the dialog checks
// under Wine.
#pragma once

#include "Driver_Code/services/ZarvoResource.h"

namespace zvotest {

struct ProgressCaption {
  unsigned id;
  const char* text;
};

inline constexpr ProgressCaption kProgressCaptions[] = {
    {IDS_PROGRESS_WORKING, "Working..."},
    {IDS_PROGRESS_MEMORY_IMAGE, "Downloading Memory Image ..."},
    {IDS_PROGRESS_EVENT_DATA, "Downloading Event Data ..."},
    {IDS_PROGRESS_TIMER_EVENTS, "Retrieving Timer Triggered Events"},
    {IDS_PROGRESS_SIGNAL_EVENTS, "Retrieving Signal Triggered Events"},
    {IDS_PROGRESS_SORT_TIMER, "Sorting Timer Events By Date/Time"},
    {IDS_PROGRESS_SORT_SIGNAL, "Sorting Signal Events By Date/Time"},
    {IDS_PROGRESS_SCAN_IMAGE, "Scanning Image File"},
};

}  // namespace zvotest
