// CFile and CStdioFile of the framework stand-in, over C streams opened in
// binary mode; text mode translates line ends itself so that both builds read
// and write the same bytes.
#include <afxwin.h>

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#if !defined(_WIN32)
#include <kernel_paths.h>
#endif

namespace {

// A path as the file system spells it (natively, backslashes as slashes).
std::string fileSystemPath(const char* fileName) {
#if defined(_WIN32)
  return fileName;
#else
  return standin::kernel::nativePath(fileName);
#endif
}

[[noreturn]] void throwFileError(int error) {
  const int cause = error == ENOSPC ? CFileException::diskFull
                    : error == EACCES ? CFileException::accessDenied
                    : error == ENOENT ? CFileException::fileNotFound
                                      : CFileException::genericException;
  throw new CFileException(cause, error);
}

// 64-bit positions on both builds.
int seek64(FILE* stream, long long offset, int whence) {
#if defined(_WIN32)
  return _fseeki64(stream, offset, whence);
#else
  return fseeko(stream, static_cast<off_t>(offset), whence);
#endif
}

long long tell64(FILE* stream) {
#if defined(_WIN32)
  return _ftelli64(stream);
#else
  return static_cast<long long>(ftello(stream));
#endif
}

}  // namespace

CFile::~CFile() { Close(); }

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
  Close();
  if (!fileName || !*fileName) {
    if (error) error->m_cause = 1;
    return FALSE;
  }
  const UINT access = openFlags & 0x3u;
  const bool create = (openFlags & modeCreate) != 0;
  const bool keep = (openFlags & modeNoTruncate) != 0;
  const std::string nativeName = fileSystemPath(fileName);
  const char* path = nativeName.c_str();
  FILE* stream = nullptr;
  if (access == modeRead) {
    stream = std::fopen(path, "rb");
  } else if (create && !keep) {
    stream = std::fopen(path, access == modeWrite ? "wb" : "w+b");
  } else {
    stream = std::fopen(path, "r+b");
    if (!stream && create) stream = std::fopen(path, "w+b");
  }
  if (!stream) {
    if (error) {
      error->m_cause = 1;
      error->m_lOsError = errno;
    }
    return FALSE;
  }
  m_pStream = stream;
  m_bText = (openFlags & typeText) != 0;
  return TRUE;
}

void CFile::Close() {
  if (m_pStream) std::fclose(m_pStream);
  m_pStream = nullptr;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (!m_pStream || !buffer) return 0;
  return static_cast<UINT>(std::fread(buffer, 1, count, m_pStream));
}


void CFile::Write(const void* buffer, UINT count) {
  if (!m_pStream || !buffer || count == 0) return;
  errno = 0;
  if (std::fwrite(buffer, 1, count, m_pStream) != count) throwFileError(errno);
}

void CFile::Flush() {
  if (!m_pStream) return;
  errno = 0;
  if (std::fflush(m_pStream) != 0) throwFileError(errno);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (!m_pStream) return 0;
  int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
  seek64(m_pStream, offset, whence);
  long long at = tell64(m_pStream);
  return at < 0 ? 0 : static_cast<ULONGLONG>(at);
}

ULONGLONG CFile::SeekToEnd() { return Seek(0, end); }

ULONGLONG CFile::GetLength() const {
  if (!m_pStream) return 0;
  long long here = tell64(m_pStream);
  seek64(m_pStream, 0, SEEK_END);
  long long size = tell64(m_pStream);
  seek64(m_pStream, here, SEEK_SET);
  return size < 0 ? 0 : static_cast<ULONGLONG>(size);
}

void CFile::SetLength(ULONGLONG length) {
  if (!m_pStream) return;
  Flush();
  errno = 0;
#if defined(_WIN32)
  const bool ok = _chsize_s(_fileno(m_pStream), static_cast<long long>(length)) == 0;
#else
  const bool ok = ftruncate(fileno(m_pStream), static_cast<off_t>(length)) == 0;
#endif
  if (!ok) throwFileError(errno);
}

void CFile::Remove(const char* fileName) {
  if (!fileName || !*fileName) throw new CFileException(CFileException::fileNotFound, ENOENT);
  const std::string nativeName = fileSystemPath(fileName);
  const char* path = nativeName.c_str();
  errno = 0;
  if (std::remove(path) != 0) throwFileError(errno);
}

BOOL CStdioFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
  return CFile::Open(fileName, openFlags, error);
}

char* CStdioFile::ReadString(char* buffer, UINT maxCount) {
  if (!m_pStream || !buffer || maxCount == 0) return nullptr;
  UINT n = 0;
  while (n + 1 < maxCount) {
    int ch = std::fgetc(m_pStream);
    if (ch == EOF) break;
    if (m_bText && ch == '\r') {
      int next = std::fgetc(m_pStream);
      if (next == '\n') {
        ch = '\n';
      } else if (next != EOF) {
        std::ungetc(next, m_pStream);
      }
    }
    buffer[n++] = static_cast<char>(ch);
    if (ch == '\n') break;
  }
  buffer[n] = '\0';
  return n == 0 ? nullptr : buffer;
}

BOOL CStdioFile::ReadString(CString& line) {
  line.Empty();
  char chunk[256];
  bool any = false;
  while (char* got = ReadString(chunk, sizeof chunk)) {
    any = true;
    CString part(got);
    int length = part.GetLength();
    if (length > 0 && got[length - 1] == '\n') {
      line += part.Left(length - 1);
      return TRUE;
    }
    line += part;
  }
  return any ? TRUE : FALSE;
}

void CStdioFile::WriteString(const char* text) {
  if (!m_pStream || !text) return;
  for (const char* p = text; *p; ++p) {
    if (m_bText && *p == '\n') std::fputc('\r', m_pStream);
    std::fputc(*p, m_pStream);
  }
}
