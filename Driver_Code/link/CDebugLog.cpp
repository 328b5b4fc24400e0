// The debug log: every line opens the file, writes and closes it again, so a
// line is on disk as soon as Log returns.
#include "Driver_Code/link/CDebugLog.h"

#include <fstream.h>

#include <new>

CDebugLog::CDebugLog() = default;
CDebugLog::~CDebugLog() = default;

bool CDebugLog::SetFileName(const CString& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_strFilePath = path;
  return true;
}

bool CDebugLog::Log(const CString& className, const CString& function, const CString& message, int mode) {
  // One writer at a time: the texts are stored in the object and written from
  // there, so concurrent callers would otherwise mix their lines.
  std::lock_guard<std::mutex> lock(m_lock);
  m_strClass = className;
  m_strFunction = function;
  m_strMessage = message;
  m_nMode = mode;
  return m_WriteLine();
}

bool CDebugLog::m_WriteLine() {
  if (m_strFilePath.IsEmpty()) return false;
  const int nOpenMode = m_nMode == 1 ? (ios::out | ios::trunc) : (ios::out | ios::app);
  ofstream* pStream = new (std::nothrow) ofstream(m_strFilePath, nOpenMode, filebuf::sh_none);
  if (!pStream) return false;
  if (!pStream->is_open()) {
    delete pStream;
    return false;
  }
  // Text mode: the line ends with carriage return and line feed.
  *pStream << m_strClass.GetString() << "," << m_strFunction.GetString() << "," << m_strMessage.GetString() << endl;
  pStream->close();
  delete pStream;
  return true;
}
