// Windows, modeless dialogs and the progress control of the framework
// stand-in, over the window manager's own calls: the system's on Windows, the
// native stand-in's on Linux.
#include <afxwin.h>

#include <commctrl.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// The dialog objects by their windows, so that the dialog procedure finds
// the object a message is for.
std::mutex g_dialogsMutex;
std::map<HWND, CDialog*> g_dialogs;

CDialog* dialogOf(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_dialogsMutex);
  auto it = g_dialogs.find(hWnd);
  return it == g_dialogs.end() ? nullptr : it->second;
}

void forgetDialog(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_dialogsMutex);
  g_dialogs.erase(hWnd);
}

CString windowText(HWND hWnd) {
  int length = hWnd ? GetWindowTextLengthA(hWnd) : 0;
  if (length <= 0) return CString();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  int got = GetWindowTextA(hWnd, buffer.data(), length + 1);
  return CString(buffer.data(), got < 0 ? 0 : got);
}

}  // namespace

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

BOOL CString::LoadString(UINT id) {
  char buffer[1024];
  int n = ::LoadStringA(AfxGetResourceHandle(), id, buffer, static_cast<int>(sizeof buffer));
  s_.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return n > 0 ? TRUE : FALSE;
}

// ---- CWnd -------------------------------------------------------------------

HWND CWnd::GetSafeOwner(CWnd* pParent) {
  HWND hWnd = pParent ? pParent->m_hWnd : nullptr;
  while (hWnd && (static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE)) & WS_CHILD)) hWnd = GetParent(hWnd);
  return hWnd;
}

BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }
void CWnd::GetWindowText(CString& text) const { text = windowText(m_hWnd); }
void CWnd::SetDlgItemText(int id, const char* text) { ::SetDlgItemTextA(m_hWnd, id, text); }

int CWnd::GetDlgItemText(int id, CString& text) const {
  text = windowText(::GetDlgItem(m_hWnd, id));
  return text.GetLength();
}

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  BOOL destroyed = ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  return destroyed;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  if (!pDX || !pDX->m_pDlgWnd || control.m_hWnd) return;
  control.m_hWnd = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id);
}

// ---- CDialog ----------------------------------------------------------------

CDialog::~CDialog() {
  if (m_hWnd) {
    forgetDialog(m_hWnd);
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
}

BOOL CDialog::Create(UINT templateId, CWnd* pParent) {
  static const BOOL controlsReady = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&controls);
  }();
  (void)controlsReady;
  HWND hWnd = CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId),
                                 pParent ? pParent->m_hWnd : nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
  if (!hWnd) {
    if (m_hWnd) forgetDialog(m_hWnd);
    m_hWnd = nullptr;
    return FALSE;
  }
  m_hWnd = hWnd;
  return TRUE;
}

BOOL CDialog::DestroyWindow() {
  if (m_hWnd) forgetDialog(m_hWnd);
  return CWnd::DestroyWindow();
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::OnOK() { ::EndDialog(m_hWnd, IDOK); }
void CDialog::OnCancel() { ::EndDialog(m_hWnd, IDCANCEL); }

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* pDialog = reinterpret_cast<CDialog*>(lParam);
    if (!pDialog) return FALSE;
    {
      std::lock_guard<std::mutex> lock(g_dialogsMutex);
      g_dialogs[hWnd] = pDialog;
    }
    pDialog->m_hWnd = hWnd;
    return pDialog->OnInitDialog();
  }
  CDialog* pDialog = dialogOf(hWnd);
  if (!pDialog) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        pDialog->OnCancel();
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        pDialog->OnOK();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: forgetDialog(hWnd); return FALSE;
    default: return FALSE;
  }
}

// ---- CProgressCtrl ----------------------------------------------------------

void CProgressCtrl::SetRange(short nLower, short nUpper) {
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
}
int CProgressCtrl::SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
int CProgressCtrl::OffsetPos(int nPos) {
  return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos)));
}
int CProgressCtrl::SetStep(int nStep) {
  return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep)));
}
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
int CProgressCtrl::GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS)); }
