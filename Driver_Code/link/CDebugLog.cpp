// The debug log: every line opens the file, writes and closes it again, so a
// line is on disk as soon as Log returns.
#include "Driver_Code/link/CDebugLog.h"

#include <fstream>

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
  // Binary, with the line end written out, so the file is the same on every
  // build: lines end with carriage return and line feed.
  std::ios::openmode openMode = std::ios::out | std::ios::binary | (m_nMode == 1 ? std::ios::trunc : std::ios::app);
  std::ofstream stream(m_strFilePath.GetString(), openMode);
  if (!stream.is_open()) return false;
  stream << m_strClass.GetString() << ',' << m_strFunction.GetString() << ',' << m_strMessage.GetString() << "\r\n";
  stream.flush();
  stream.close();
  return !stream.fail();
}
