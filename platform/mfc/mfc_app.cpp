// Application object, module state and the regular library's start-up of the
// framework stand-in.
#include <afxwin.h>

namespace {
// Constant-initialised, so an application object constructed during static initialisation can
// already register here.
AFX_MODULE_STATE g_moduleState;
thread_local AFX_MODULE_STATE* t_currentState = nullptr;
bool g_initialised = false;
}  // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }
// A thread with no guard in scope falls back to the library's own state.
AFX_MODULE_STATE* AfxGetModuleState() { return t_currentState ? t_currentState : &g_moduleState; }

// Keeps the previous state, so guards nest if they end in reverse order.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state) : m_pPrevState(t_currentState) {
  t_currentState = state;
}
AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() { t_currentState = m_pPrevState; }

CWinApp::CWinApp() { g_moduleState.m_pCurrentWinApp = this; }
CWinApp::~CWinApp() {
  // An application object constructed later may have taken the slot; it stays registered.
  if (g_moduleState.m_pCurrentWinApp == this) g_moduleState.m_pCurrentWinApp = nullptr;
}
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_moduleState.m_pCurrentWinApp; }

BOOL AfxRegularLibraryAttach(HINSTANCE instance) {
  g_moduleState.m_hCurrentInstanceHandle = instance;
  CWinApp* app = AfxGetApp();
  // A repeated attach updates the instance handle but does not run InitInstance again until a
  // detach clears the flag.
  if (!app || g_initialised) return TRUE;
  g_initialised = true;
  return app->InitInstance();
}

void AfxRegularLibraryDetach() {
  CWinApp* app = AfxGetApp();
  if (app && g_initialised) app->ExitInstance();
  g_initialised = false;
}
