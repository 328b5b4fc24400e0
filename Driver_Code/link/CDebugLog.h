// The debug log: one text file of lines "class,function,message".
#pragma once

#include <afxwin.h>

#include <mutex>

class CDebugLog {
 public:
  CDebugLog();
  virtual ~CDebugLog();

  // Stores the file path; answers true.
  bool SetFileName(const CString& path);
  // Writes one line. Mode 1 empties the file first; any other mode appends.
  // Lines from several threads never interleave. False when nothing could be
  // written.
  bool Log(const CString& className, const CString& function, const CString& message, int mode);

 private:
  bool m_WriteLine();

  std::mutex m_lock;
  int m_nMode = 0;
  CString m_strMessage;
  CString m_strFunction;
  CString m_strClass;
  CString m_strFilePath;
};
