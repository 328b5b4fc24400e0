// Files of the native kernel stand-in over POSIX descriptors, with 64-bit
// positions. Device paths go to the installed device opener.
#include "kernel_standin.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace standin::kernel {
namespace {

DWORD errnoToError(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

class DiskFile final : public KernelObject {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override { ::close(fd_); }

  BOOL read(void* buffer, DWORD count, DWORD* done, OVERLAPPED*) override {
    if (done) *done = 0;
    size_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < count) {
      ssize_t n = ::read(fd_, out + total, count - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastError(errnoToError(errno));
        return FALSE;
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    if (done) *done = static_cast<DWORD>(total);
    return TRUE;
  }

  BOOL write(const void* buffer, DWORD count, DWORD* done, OVERLAPPED*) override {
    if (done) *done = 0;
    size_t total = 0;
    auto* in = static_cast<const char*>(buffer);
    while (total < count) {
      ssize_t n = ::write(fd_, in + total, count - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastError(errnoToError(errno));
        return FALSE;
      }
      total += static_cast<size_t>(n);
    }
    if (done) *done = static_cast<DWORD>(total);
    return TRUE;
  }

  bool seek(int64_t distance, DWORD method, int64_t* position) {
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    off_t base = 0;
    if (whence != SEEK_SET) {
      base = ::lseek(fd_, 0, whence);
      if (base < 0) {
        SetLastError(errnoToError(errno));
        return false;
      }
    }
    if ((distance < 0 && base + distance < 0)) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return false;
    }
    off_t result = ::lseek(fd_, static_cast<off_t>(base + distance), SEEK_SET);
    if (result < 0) {
      SetLastError(errnoToError(errno));
      return false;
    }
    if (position) *position = result;
    return true;
  }

  bool size(int64_t* out) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      SetLastError(errnoToError(errno));
      return false;
    }
    *out = st.st_size;
    return true;
  }

  bool flush() { return ::fsync(fd_) == 0 || errno == EINVAL; }
  bool truncateHere() {
    off_t here = ::lseek(fd_, 0, SEEK_CUR);
    return here >= 0 && ::ftruncate(fd_, here) == 0;
  }

 private:
  int fd_;
};

std::mutex& openerMutex() {
  static std::mutex m;
  return m;
}
DeviceOpener& opener() {
  static DeviceOpener o;
  return o;
}

bool isDevicePath(const char* name) {
  return name[0] == '\\' && name[1] == '\\' && (name[2] == '.' || name[2] == '?') && name[3] == '\\';
}

}  // namespace

void setDeviceOpener(DeviceOpener o) {
  std::lock_guard<std::mutex> lock(openerMutex());
  opener() = std::move(o);
}

}  // namespace standin::kernel

using namespace standin::kernel;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (isDevicePath(name)) {
    DeviceOpener o;
    {
      std::lock_guard<std::mutex> lock(openerMutex());
      o = opener();
    }
    if (!o) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    KernelObject* device = o(name, access, flags);
    if (!device) return INVALID_HANDLE_VALUE;
    return makeHandle(device);
  }
  int oflags = O_CLOEXEC;
  bool r = (access & GENERIC_READ) != 0, w = (access & GENERIC_WRITE) != 0;
  oflags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  int fd = ::open(name, oflags, 0644);
  if (fd < 0) {
    SetLastError(errnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return makeHandle(new DiskFile(fd));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  HandleRef ref(file);
  if (!ref.get()) return FALSE;
  return ref.get()->read(buffer, count, done, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  HandleRef ref(file);
  if (!ref.get()) return FALSE;
  return ref.get()->write(buffer, count, done, overlapped);
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method) {
  HandleRef ref(file);
  auto* disk = ref.asOrInvalid<DiskFile>();
  if (!disk) return INVALID_SET_FILE_POINTER;
  int64_t distance = distanceHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                static_cast<uint32_t>(distanceLow))
                         : static_cast<int64_t>(distanceLow);
  int64_t position = 0;
  if (!disk->seek(distance, method, &position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  else if (position > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  HandleRef ref(file);
  auto* disk = ref.asOrInvalid<DiskFile>();
  if (!disk) return FALSE;
  int64_t position = 0;
  if (!disk->seek(distance.QuadPart, method, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  HandleRef ref(file);
  auto* disk = ref.as<DiskFile>();
  int64_t s = 0;
  if (!disk || !size) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!disk->size(&s)) return FALSE;
  size->QuadPart = s;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(file, &s)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(s.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(s.QuadPart & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE file) {
  HandleRef ref(file);
  auto* disk = ref.asOrInvalid<DiskFile>();
  if (!disk) return FALSE;
  return disk->flush() ? TRUE : FALSE;
}

BOOL SetEndOfFile(HANDLE file) {
  HandleRef ref(file);
  auto* disk = ref.asOrInvalid<DiskFile>();
  if (!disk) return FALSE;
  if (!disk->truncateHere()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

namespace {

// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;  // file times count 100 ns

FILETIME fileTimeFromTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

int64_t ticksOf(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME fileTimeOf(const struct timespec& t) {
  return fileTimeFromTicks((static_cast<int64_t>(t.tv_sec) + kFileTimeEpochSeconds) * kTicksPerSecond +
                           t.tv_nsec / 100);
}

}  // namespace

// The local zone's offset at that moment, as the C library knows it.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = ticksOf(*fileTime);
  const time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kFileTimeEpochSeconds);
  struct tm local {};
  if (!::localtime_r(&seconds, &local)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *localFileTime = fileTimeFromTicks(ticks + static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = ticksOf(*fileTime);
  const time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kFileTimeEpochSeconds);
  struct tm utc {};
  if (!::gmtime_r(&seconds, &utc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  systemTime->wYear = static_cast<WORD>(utc.tm_year + 1900);
  systemTime->wMonth = static_cast<WORD>(utc.tm_mon + 1);
  systemTime->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  systemTime->wDay = static_cast<WORD>(utc.tm_mday);
  systemTime->wHour = static_cast<WORD>(utc.tm_hour);
  systemTime->wMinute = static_cast<WORD>(utc.tm_min);
  systemTime->wSecond = static_cast<WORD>(utc.tm_sec);
  systemTime->wMilliseconds = static_cast<WORD>((ticks % kTicksPerSecond) / 10000);
  return TRUE;
}

BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (!name || !info || level != GetFileExInfoStandard) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (::stat(name, &st) != 0) {
    SetLastError(errnoToError(errno));
    return FALSE;
  }
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  *data = WIN32_FILE_ATTRIBUTE_DATA{};
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = fileTimeOf(st.st_ctim);
  data->ftLastAccessTime = fileTimeOf(st.st_atim);
  data->ftLastWriteTime = fileTimeOf(st.st_mtim);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  if (!name || ::unlink(name) != 0) {
    SetLastError(name ? errnoToError(errno) : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
