/*
 * Reads and writes a file through a Win32 handle. initialize stores the name and mode, open turns
 * the mode into access rights and a creation disposition, and the other calls then work on the
 * handle. Seeking and telling share one 64-bit pointer move, which is also made between a read and
 * a write in either order. The end-of-file flag and the last transfer direction are the state that
 * ties the calls together.
 */
#include "raster/framework/io/QXFileStream.h"

#include "raster/framework/io/QXPath.h"

#include <cstring>

namespace {

// The platform value of the version query: 0 Win32s, 1 Windows 95, 2 Windows
// 98 or Me, 3 the NT platform.
int32_t platformValue() {
  OSVERSIONINFOA info{};
  // GetVersionExA fails unless the structure's size is filled in first.
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return 3;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: return 0;
    case VER_PLATFORM_WIN32_WINDOWS: return info.dwMinorVersion == 0 ? 1 : 2;
    default: return 3;
  }
}

}  // namespace

QXFileStream::~QXFileStream() { close(); }

int32_t QXFileStream::initialize(const char* name, const char* mode) {
  if (!name || !mode) return QXError::kStreamArgument;
  if (isOpen()) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  name_ = name;
  mode_ = mode;
  id_ = QXPath(name_).uri();
  eof_ = false;
  direction_ = kNone;
  return QXError::kOk;
}

int32_t QXFileStream::open() {
  if (isOpen()) return QXError::kStreamAlreadyOpen;
  eof_ = false;
  direction_ = kNone;
  const bool plus = mode_.find('+') != std::string::npos;
  DWORD access = 0;
  DWORD disposition = 0;
  // 'r' is looked for before 'w', so a mode holding both letters opens an existing file and does
  // not truncate it. Other letters, such as 'b', are ignored.
  if (mode_.find('r') != std::string::npos) {
    access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
    disposition = OPEN_EXISTING;
  } else if (mode_.find('w') != std::string::npos) {
    access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
    disposition = CREATE_ALWAYS;
  } else {
    return QXError::kStreamFailure;
  }
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (platformValue() != 2) share |= FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(name_.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return QXError::kStreamFailure;
  handle_ = h;
  return QXError::kOk;
}

int32_t QXFileStream::close() {
  if (!isOpen()) return QXError::kOk;
  // When CloseHandle fails, the handle is kept and isOpen still answers true.
  if (!CloseHandle(handle_)) return QXError::kStreamFailure;
  handle_ = INVALID_HANDLE_VALUE;
  direction_ = kNone;
  return QXError::kOk;
}

bool QXFileStream::moveFilePointer(int64_t distance, DWORD method, int64_t* position) {
  // The distance travels as two 32-bit halves: 0x180000000 gives high 1 and low 0x80000000, and -1
  // gives all ones in both, so the sign survives. The call writes the upper half of the new
  // position back into high.
  LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
  // INVALID_SET_FILE_POINTER is also a valid low half of a large position:
  // only the last error set by this very call tells the two apart, so it is
  // cleared first.
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(handle_, static_cast<LONG>(static_cast<uint32_t>(distance)), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
  if (position)
    *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}

void QXFileStream::turnTo(Direction direction) {
  // After open or seek direction_ is kNone, so the first transfer makes no extra move.
  if (direction_ != kNone && direction_ != direction) moveFilePointer(0, FILE_CURRENT, nullptr);
  direction_ = direction;
}

uint32_t QXFileStream::read(void* buffer, uint32_t count) {
  if (!isOpen() || !buffer) return 0;
  turnTo(kRead);
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) return 0;
  // Only a short read sets the flag: reading exactly the last 10 bytes leaves it false, and the
  // next read gets 0 and sets it. A failed ReadFile returns earlier and leaves the flag as it was.
  eof_ = done < count;
  return done;
}

uint32_t QXFileStream::write(const void* buffer, uint32_t count) {
  if (!isOpen() || !buffer) return 0;
  turnTo(kWrite);
  eof_ = false;
  DWORD done = 0;
  if (!WriteFile(handle_, buffer, count, &done, nullptr)) return 0;
  return done;
}

int32_t QXFileStream::seek(int64_t offset, int32_t origin) {
  DWORD method;
  switch (origin) {
    case kFromStart: method = FILE_BEGIN; break;
    case kFromCurrent: method = FILE_CURRENT; break;
    case kFromEnd: method = FILE_END; break;
    default: return QXError::kStreamFailure;
  }
  direction_ = kNone;
  eof_ = false;
  if (!isOpen()) return QXError::kStreamFailure;
  return moveFilePointer(offset, method, nullptr) ? QXError::kOk : QXError::kStreamFailure;
}

int64_t QXFileStream::tell() {
  int64_t position = -1;
  if (!isOpen() || !moveFilePointer(0, FILE_CURRENT, &position)) return -1;
  return position;
}

QXStream* QXFileStream::duplicate() {
  // The copy gets the name and mode but no handle; the caller must open it, and its position is
  // independent of this stream's.
  auto* copy = new QXFileStream;
  if (copy->initialize(name_.c_str(), mode_.c_str()) != QXError::kOk) {
    delete copy;
    return nullptr;
  }
  return copy;
}
