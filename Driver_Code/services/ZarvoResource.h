// The instrument library's resources: ids of the progress dialog and its
// controls, the caption strings and the version numbers. The resource script
// (ZarvoII.rc) and the native build's resource table both read them from
// here, so only plain definitions belong in this file.
#ifndef ZARVO_RESOURCE_H
#define ZARVO_RESOURCE_H

#define IDD_PROGRESS_DIALOG 3001
#define IDC_PROGRESS_BAR 1003
#define IDC_PROGRESS_PERCENT 1004
#define IDC_PROGRESS_STATUS 1005
/* The Cancel button is the cancel command, IDCANCEL (2). */

#define ZVO_TEXT_PROGRESS_PERCENT " 0 %"
#define ZVO_TEXT_PROGRESS_BAR "Progress1"
#define ZVO_TEXT_PROGRESS_CANCEL "Cancel"

#define IDS_PROGRESS_WORKING 3005
#define IDS_PROGRESS_MEMORY_IMAGE 3006
#define IDS_PROGRESS_EVENT_DATA 3007
#define IDS_PROGRESS_TIMER_EVENTS 3008
#define IDS_PROGRESS_SIGNAL_EVENTS 3009
#define IDS_PROGRESS_SORT_TIMER 3010
#define IDS_PROGRESS_SORT_SIGNAL 3011
#define IDS_PROGRESS_SCAN_IMAGE 3012

#define ZVO_TEXT_PROGRESS_WORKING "Working..."
#define ZVO_TEXT_PROGRESS_MEMORY_IMAGE "Downloading Memory Image ..."
#define ZVO_TEXT_PROGRESS_EVENT_DATA "Downloading Event Data ..."
#define ZVO_TEXT_PROGRESS_TIMER_EVENTS "Retrieving Timer Triggered Events"
#define ZVO_TEXT_PROGRESS_SIGNAL_EVENTS "Retrieving Signal Triggered Events"
#define ZVO_TEXT_PROGRESS_SORT_TIMER "Sorting Timer Events By Date/Time"
#define ZVO_TEXT_PROGRESS_SORT_SIGNAL "Sorting Signal Events By Date/Time"
#define ZVO_TEXT_PROGRESS_SCAN_IMAGE "Scanning Image File"

/* The library's version, four parts of at most two digits each. */
#define ZVO_VERSION_1 2
#define ZVO_VERSION_2 1
#define ZVO_VERSION_3 0
#define ZVO_VERSION_4 7
#define ZVO_VERSION_TEXT "2.1.0.7"

#endif
