#include "Driver_Code/services/CProgressDialog.h"

#include <cstdio>

CProgressDialog::CProgressDialog(UINT captionId) : m_nCaptionId(captionId ? captionId : IDS_PROGRESS_WORKING) {}

CProgressDialog::~CProgressDialog() {
  ReEnableOwner();
  if (m_hWnd && ::IsWindow(m_hWnd)) CDialog::DestroyWindow();
}

BOOL CProgressDialog::Create(CWnd* pParent) {
  HWND hOwner = CWnd::GetSafeOwner(pParent);
  if (hOwner && ::IsWindowEnabled(hOwner)) {
    ::EnableWindow(hOwner, FALSE);
    m_bDisabledOwner = TRUE;
    m_hOwner = hOwner;
  }
  if (!CDialog::Create(IDD_PROGRESS_DIALOG, pParent)) {
    ReEnableOwner();
    return FALSE;
  }
  return TRUE;
}

BOOL CProgressDialog::DestroyWindow() {
  ReEnableOwner();
  return CDialog::DestroyWindow();
}

void CProgressDialog::ReEnableOwner() {
  if (!m_bDisabledOwner) return;
  if (m_hOwner) ::EnableWindow(m_hOwner, TRUE);
  m_bDisabledOwner = FALSE;
  m_hOwner = nullptr;
}

BOOL CProgressDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_Progress.SetRange(static_cast<short>(m_nLower), static_cast<short>(m_nUpper));
  m_Progress.SetStep(m_nStep);
  m_Progress.SetPos(m_nLower);
  CString strCaption;
  strCaption.LoadString(m_nCaptionId);
  SetWindowText(strCaption);
  return TRUE;
}

void CProgressDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PROGRESS_BAR, m_Progress);
}

void CProgressDialog::OnCancel() { m_nCancel = 1; }

void CProgressDialog::SetStatusText(const char* text) { SetDlgItemText(IDC_PROGRESS_STATUS, text); }

void CProgressDialog::SetRange(short nLower, short nUpper) {
  m_nLower = nLower;
  m_nUpper = nUpper;
  m_Progress.SetRange(nLower, nUpper);
}

int CProgressDialog::SetPos(int nPos) {
  PumpMessages();
  int nPrevious = m_Progress.SetPos(nPos);
  ShowPercent(nPos);
  return nPrevious;
}

int CProgressDialog::OffsetPos(int nPos) {
  PumpMessages();
  int nPrevious = m_Progress.OffsetPos(nPos);
  ShowPercent(nPrevious + nPos);
  return nPrevious;
}

int CProgressDialog::SetStep(int nStep) {
  int nPrevious = m_nStep;
  m_nStep = nStep;
  m_Progress.SetStep(nStep);
  return nPrevious;
}

int CProgressDialog::StepIt() {
  PumpMessages();
  int nPrevious = m_Progress.StepIt();
  ShowPercent(nPrevious + m_nStep);
  m_Progress.Invalidate(TRUE);
  m_Progress.UpdateWindow();
  return nPrevious;
}

// The percentage of the range that `nPos` has reached; a value other than
// 100 is taken modulo 100, and an empty range shows 0%. Written only when it
// differs from the text there, so the control does not flicker.
void CProgressDialog::ShowPercent(int nPos) {
  int nPercent = 0;
  if (m_nUpper > m_nLower) {
    nPercent = static_cast<int>(static_cast<long long>(nPos - m_nLower) * 100 / (m_nUpper - m_nLower));
    if (nPercent != 100) nPercent %= 100;
  }
  char szText[16];
  std::snprintf(szText, sizeof szText, "%d%c", nPercent, '%');
  CString strCurrent;
  GetDlgItemText(IDC_PROGRESS_PERCENT, strCurrent);
  if (strCurrent != szText) SetDlgItemText(IDC_PROGRESS_PERCENT, szText);
}

int CProgressDialog::CheckCancel() {
  PumpMessages();
  int nCancel = m_nCancel;
  m_nCancel = 0;
  return nCancel;
}

// A quit request found here is put back for the host's own message loop.
void CProgressDialog::PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (!m_hWnd || !::IsDialogMessageA(m_hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}

bool ConfirmCancelDownload(CProgressDialog* pDialog, int nPosition) {
  if (!pDialog) return true;
  pDialog->SetPos(nPosition);
  if (!pDialog->CheckCancel()) return true;
  const int nAnswer = ::MessageBoxA(nullptr, "Click 'Yes' to cancel the download, or 'No' to continue.",
                                    "Cancel Data Download?", MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
  return nAnswer != IDYES;
}
