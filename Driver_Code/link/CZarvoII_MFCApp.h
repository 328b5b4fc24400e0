// The instrument library's application object and its lifetime: the start
// and stop exports, the process-wide objects every other export reaches
// through globals, and the transport's arrival and removal callbacks.
#pragma once

#include <afxwin.h>

class CZarvoII_MFCApp : public CWinApp {
 public:
  CZarvoII_MFCApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Exported, and under the plain names _StartZarvoDLL and _StopZarvoDLL at
  // the same entries: neither touches the object. -1 on success, 0 otherwise,
  // also when something inside throws (a start that threw is undone).
  int _StartDLL(char* appPath);
  int _StopDLL();

 private:
  static int m_Start(char* appPath);
  static bool m_CreateDebugLogObject(const CString& strAppPath);
  static void m_DestroyDebugLogObject();
  static bool m_CreateObjects(const CString& strAppPath);
  static void m_DestroyObjects();
  static bool StartUsbTransport();
  static void m_StopUsbTransport();

  DECLARE_MESSAGE_MAP()
};

extern CZarvoII_MFCApp theApp;
