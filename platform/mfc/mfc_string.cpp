// CString of the framework stand-in.
#include <afxwin.h>

#include <cctype>
#include <vector>

int CString::CompareNoCase(const char* text) const {
  const std::string other = text ? text : "";
  size_t n = s_.size() < other.size() ? s_.size() : other.size();
  for (size_t i = 0; i < n; ++i) {
    int a = std::tolower(static_cast<unsigned char>(s_[i]));
    int b = std::tolower(static_cast<unsigned char>(other[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return s_.size() == other.size() ? 0 : (s_.size() < other.size() ? -1 : 1);
}

CString CString::Left(int count) const {
  size_t n = count < 0 ? 0 : static_cast<size_t>(count);
  return CString(s_.substr(0, n).c_str());
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  size_t start = first < 0 ? 0 : static_cast<size_t>(first);
  if (start >= s_.size() || count <= 0) return CString();
  return CString(s_.substr(start, static_cast<size_t>(count)).c_str());
}

CString CString::Right(int count) const {
  size_t n = count < 0 ? 0 : static_cast<size_t>(count);
  if (n >= s_.size()) return *this;
  return CString(s_.substr(s_.size() - n).c_str());
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    s_.clear();
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  s_.assign(buffer.data(), static_cast<size_t>(needed));
}
