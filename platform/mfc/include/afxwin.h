// Our own stand-in for the parts of the application framework the
// instrument driver uses: the application object and the regular library's
// start-up, the module-state guard, CString, CFile and CStdioFile, the two
// date-and-time classes, and windows, modeless dialogs and the progress
// control over the window manager's own calls. Built on both the native and
// the Windows build.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

// The system headers name a tick-count macro after the classes' member.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

#if defined(_WIN32)
#include <wtypes.h>  // DATE
#else
// Days since 1899-12-30 00:00, the fraction being the time of day.
typedef double DATE;
#endif

// ---- CString -------------------------------------------------------------

class CString {
 public:
  CString() = default;
  CString(const char* text) : s_(text ? text : "") {}  // NOLINT: implicit as in the framework
  CString(const char* text, int length) : s_(text ? std::string(text, static_cast<size_t>(length)) : std::string()) {}
  CString(char ch, int repeat = 1) : s_(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* text) {
    s_ = text ? text : "";
    return *this;
  }

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }  // NOLINT: implicit as in the framework
  char GetAt(int index) const { return s_.at(static_cast<size_t>(index)); }

  CString& operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
  }
  CString& operator+=(const char* text) {
    if (text) s_ += text;
    return *this;
  }
  CString& operator+=(char ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a) += b; }
  friend CString operator+(const CString& a, const char* b) { return CString(a) += b; }
  friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }
  friend CString operator+(const CString& a, char b) { return CString(a) += b; }

  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  int Compare(const char* text) const { return s_.compare(text ? text : ""); }
  // The string resource `id` of the library's module; false (and empty) when
  // there is none.
  BOOL LoadString(UINT id);
  int CompareNoCase(const char* text) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  void FormatV(const char* format, va_list args);

  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// ---- Dates and times -----------------------------------------------------

// A date and time as a DATE: whole days from 1899-12-30 (negative before
// it), the fraction's magnitude the time of day. Valid from 0100-01-01 to
// 9999-12-31; fields are accurate to the second.
//
// A value made from fields that name no date or time (month 13, February
// 30, hour 24, a year outside 100-9999) has the status `invalid` and the
// DATE 0.0; its field getters answer -1.
class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;
  COleDateTime(DATE date);  // NOLINT: implicit as in the framework
  COleDateTime(int year, int month, int day, int hour, int minute, int second);

  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
  COleDateTime& operator=(DATE date);

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }
  operator DATE() const { return m_dt; }  // NOLINT: implicit as in the framework

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 Sunday to 7 Saturday
  int GetDayOfYear() const;

  // The current local time.
  static COleDateTime GetCurrentTime();

  DATE m_dt = 0.0;
  DateTimeStatus m_status = valid;

 private:
  struct Fields {
    int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
  };
  bool fields(Fields& f) const;
};

// A local time to the second, over the C library's time_t.
class CTime {
 public:
  CTime() = default;
  CTime(time_t time) : m_time(time) {}  // NOLINT: implicit as in the framework
  // A local date and time; fields that name no time give the time 0.
  CTime(int year, int month, int day, int hour, int minute, int second);

  static CTime GetCurrentTime();
  time_t GetTime() const { return m_time; }

  int GetYear() const { return local().tm_year + 1900; }
  int GetMonth() const { return local().tm_mon + 1; }
  int GetDay() const { return local().tm_mday; }
  int GetHour() const { return local().tm_hour; }
  int GetMinute() const { return local().tm_min; }
  int GetSecond() const { return local().tm_sec; }
  int GetDayOfWeek() const { return local().tm_wday + 1; }  // 1 Sunday to 7 Saturday

 private:
  std::tm local() const;
  time_t m_time = 0;
};

// ---- Files ---------------------------------------------------------------

// What a failed file operation throws, as a pointer the catcher owns and
// gives back with Delete().
class CFileException {
 public:
  enum Cause { none = 0, genericException = 1, fileNotFound = 2, accessDenied = 5, diskFull = 14 };
  CFileException() = default;
  CFileException(int cause, LONG osError) : m_cause(cause), m_lOsError(osError) {}
  void Delete() { delete this; }

  int m_cause = 0;
  LONG m_lOsError = 0;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
  void Close();
  UINT Read(void* buffer, UINT count);
  // A write or flush that fails throws a CFileException*.
  void Write(const void* buffer, UINT count);
  void Flush();
  ULONGLONG Seek(LONGLONG offset, UINT from);
  ULONGLONG SeekToEnd();
  ULONGLONG GetLength() const;
  // Cuts or extends the file to `length` bytes (throws on failure).
  void SetLength(ULONGLONG length);
  // Deletes a file by name; a CFileException* when it cannot.
  static void Remove(const char* fileName);
  bool IsOpen() const { return m_pStream != nullptr; }

 protected:
  FILE* m_pStream = nullptr;
  bool m_bText = false;
};

// A file read and written as lines. In text mode a line ends with carriage
// return and line feed on disk and with a line feed in memory, on every build.
class CStdioFile : public CFile {
 public:
  CStdioFile() = default;
  BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr) override;
  // Reads at most maxCount - 1 characters, up to and including a line feed,
  // and terminates them. Null at the end of the file.
  char* ReadString(char* buffer, UINT maxCount);
  // Reads one line without its line end. False at the end of the file.
  BOOL ReadString(CString& line);
  void WriteString(const char* text);
};

// ---- Application object and module state --------------------------------

struct AFX_MODULE_STATE {
  class CWinApp* m_pCurrentWinApp = nullptr;
  HINSTANCE m_hCurrentInstanceHandle = nullptr;  // the library's module, for its resources
};

AFX_MODULE_STATE* AfxGetStaticModuleState();
AFX_MODULE_STATE* AfxGetModuleState();
// The module whose resources (dialogs, strings) the library uses: the one its
// entry point handed to the regular library's start-up.
HINSTANCE AfxGetResourceHandle();

// Switches the thread's current module state for a scope.
class AFX_MAINTAIN_STATE {
 public:
  explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE();
  AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
  AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

 private:
  AFX_MODULE_STATE* m_pPrevState;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE _ctlState(state)

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
};

CWinApp* AfxGetApp();

// The regular library's start-up and shut-down, run by the library's entry
// point: initialises the application object, and ends it.
BOOL AfxRegularLibraryAttach(HINSTANCE instance);
void AfxRegularLibraryDetach();

// ---- Windows and dialogs -------------------------------------------------

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The top-level window that owns what `pParent` opens (null when there is
  // none): the parent itself, or the first window above it that is no child.
  static HWND GetSafeOwner(CWnd* pParent);

  BOOL EnableWindow(BOOL bEnable = TRUE);  // TRUE when the window was disabled
  BOOL IsWindowEnabled() const;
  void SetWindowText(const char* text);
  void GetWindowText(CString& text) const;
  void SetDlgItemText(int id, const char* text);
  int GetDlgItemText(int id, CString& text) const;
  void Invalidate(BOOL bErase = TRUE);
  void UpdateWindow();
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual BOOL DestroyWindow();

  HWND m_hWnd = nullptr;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Binds `control` to the dialog's control of that id.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  CDialog() = default;
  // Destroys the window when it still exists.
  ~CDialog() override;

  // Creates the modeless dialog of the resource `templateId` with `pParent`.
  BOOL Create(UINT templateId, CWnd* pParent = nullptr);
  BOOL DestroyWindow() override;

  // The dialog's initialisation: exchanges its data (binding its controls).
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  // The OK and Cancel commands (the Enter and Escape keys); the defaults end
  // the dialog.
  virtual void OnOK();
  virtual void OnCancel();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(short nLower, short nUpper);
  // Each answers the previous value.
  int SetPos(int nPos);
  int OffsetPos(int nPos);
  int SetStep(int nStep);
  int StepIt();
  int GetPos();
};

#define DECLARE_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)
#define END_MESSAGE_MAP()
