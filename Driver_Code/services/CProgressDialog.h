// The modeless progress-and-cancel window of the long operations: a caption
// naming the work, a status line, a progress bar with its percentage, and a
// Cancel button that the operation polls. The work runs on the thread that
// owns the window, so every change of the bar first handles the thread's
// waiting messages: the window stays painted and Cancel can be pressed.
#pragma once

#include "Driver_Code/services/ZarvoResource.h"

#include <afxwin.h>

class CProgressDialog : public CDialog {
 public:
  // The caption is the string `captionId` (0 keeps IDS_PROGRESS_WORKING).
  explicit CProgressDialog(UINT captionId = IDS_PROGRESS_WORKING);
  ~CProgressDialog() override;

  // Shows the dialog; disables its owner while it is up (when the owner was
  // enabled).
  BOOL Create(CWnd* pParent = nullptr);
  // Enables the owner again, then destroys the window.
  BOOL DestroyWindow() override;

  void SetStatusText(const char* text);
  // The bar's range; the percentage counts from nLower to nUpper. An empty
  // range (nUpper not above nLower) shows 0%.
  void SetRange(short nLower, short nUpper);
  // Each answers the previous value, and shows the new position's percentage.
  int SetPos(int nPos);
  int OffsetPos(int nPos);
  int SetStep(int nStep);
  int StepIt();

  // Non-zero when Cancel was pressed since the last call.
  int CheckCancel();
  // Handles the messages waiting for this thread.
  void PumpMessages();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  // The Cancel button and the Escape key: the dialog stays open, the
  // operation decides.
  void OnCancel() override;

 private:
  void ReEnableOwner();
  void ShowPercent(int nPos);

  CProgressCtrl m_Progress;
  UINT m_nCaptionId;
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nStep = 1;
  int m_nCancel = 0;
  BOOL m_bDisabledOwner = FALSE;
  HWND m_hOwner = nullptr;  // the owner this dialog disabled
};

// Shows `nPosition` on the dialog and, when Cancel was pressed since the last
// question, asks whether to stop the download. False when the user chose to
// stop; true to go on, at once when there is no dialog.
bool ConfirmCancelDownload(CProgressDialog* pDialog, int nPosition);
