/*
 * Wraps a C stdio FILE as a stream and converts file names between UTF-8 and UTF-16. The init
 * methods store a name, a mode and the kind of name; open picks the fopen variant from that kind,
 * and the names outlive close, so a stream can be opened again. read and write go through turnTo,
 * which tracks the transfer direction, and seek resets it. Without an open file, read and write
 * transfer 0 bytes and tell answers -1.
 */
#include "raster/framework/io/QXStdioStream.h"

#include "raster/framework/io/QXPath.h"

#include <climits>

#ifdef _WIN32
#include <wchar.h>
#endif

std::u16string utf8ToUtf16(const std::string& text) {
  // Each entry is the sum of the marker bits that the shifting below leaves in value, so one
  // subtraction removes them. For C3 A9: (0xC3 << 6) + 0xA9 = 0x3169, less 0x3080 gives 0xE9.
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  std::u16string out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    const int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
    if (i + static_cast<size_t>(extra) >= n) break;  // cut short by the end of the text
    uint32_t value = 0;
    for (int k = 0; k <= extra; ++k) value = (value << 6) + static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
    value -= kOffsets[extra];
    i += static_cast<size_t>(extra) + 1;
    if (value <= 0xFFFFu) {
      out.push_back(static_cast<char16_t>(value));
    } else if (value <= 0x10FFFFu) {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
      // 0x200 give DE00.
      value -= 0x10000u;
      out.push_back(static_cast<char16_t>(0xD800u + (value >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00u + (value & 0x3FFu)));
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate is joined only with a low one directly after it; ++i then skips the low
    // half, which would otherwise be encoded a second time.
    if (c >= 0xD800u && c < 0xDC00u && i + 1 < text.size() && text[i + 1] >= 0xDC00u && text[i + 1] < 0xE000u) {
      c = 0x10000u + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    if (c < 0x80u) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800u) {
      out.push_back(static_cast<char>(0xC0u | (c >> 6)));
      out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    } else if (c < 0x10000u) {
      out.push_back(static_cast<char>(0xE0u | (c >> 12)));
      out.push_back(static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)));
      out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    } else {
      out.push_back(static_cast<char>(0xF0u | (c >> 18)));
      out.push_back(static_cast<char>(0x80u | ((c >> 12) & 0x3Fu)));
      out.push_back(static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)));
      out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    }
  }
  return out;
}

namespace {

FILE* openWide(const std::u16string& name, const std::u16string& mode) {
#ifdef _WIN32
  return _wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), reinterpret_cast<const wchar_t*>(mode.c_str()));
#else
  // Native file names are UTF-8.
  return std::fopen(utf16ToUtf8(name).c_str(), utf16ToUtf8(mode).c_str());
#endif
}

}  // namespace

// The status of fclose is lost here; a caller that must know whether buffered writes arrived has
// to call close first.
QXStdioStream::~QXStdioStream() { close(); }

void QXStdioStream::reset() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  direction_ = kNone;
  name_.clear();
  mode_.clear();
  wideName_.clear();
  wideMode_.clear();
  kind_ = kNoName;
  id_.clear();
}

int32_t QXStdioStream::initNarrow(const char* name, const char* mode) { return storeName(name, mode, kNarrowName); }

int32_t QXStdioStream::initUtf8(const char* name, const char* mode) { return storeName(name, mode, kUtf8Name); }

// The null test precedes reset, so a refused call leaves an open file and the old names untouched.
// reset clears the strings before they are filled, so name and mode must not point into this
// stream's own strings.
int32_t QXStdioStream::storeName(const char* name, const char* mode, NameKind kind) {
  if (!name || !mode) return QXError::kStreamArgument;
  reset();
  name_ = name;
  mode_ = mode;
  kind_ = kind;
  id_ = QXPath(name_).uri();
  return QXError::kOk;
}

int32_t QXStdioStream::initWide(const char16_t* name, const char16_t* mode) {
  if (!name || !mode) return QXError::kStreamArgument;
  reset();
  wideName_ = name;
  wideMode_ = mode;
  kind_ = kWideName;
  id_ = QXPath(utf16ToUtf8(wideName_)).uri();
  return QXError::kOk;
}

int32_t QXStdioStream::open() {
  if (file_) return QXError::kStreamAlreadyOpen;
  switch (kind_) {
    case kNarrowName: file_ = std::fopen(name_.c_str(), mode_.c_str()); break;
    case kWideName: file_ = openWide(wideName_, wideMode_); break;
    case kUtf8Name: file_ = openWide(utf8ToUtf16(name_), utf8ToUtf16(mode_)); break;
    // file_ stays null, so opening a stream without a name ends in kStdioOpenFailed.
    case kNoName: break;
  }
  direction_ = kNone;
  return file_ ? QXError::kOk : QXError::kStdioOpenFailed;
}

int32_t QXStdioStream::close() {
  if (!file_) return QXError::kOk;
  FILE* file = file_;
  // After fclose the FILE is gone even when it reports failure; keeping the
  // pointer would close it a second time later.
  file_ = nullptr;
  direction_ = kNone;
  return std::fclose(file) == 0 ? QXError::kOk : QXError::kStreamFailure;
}

// The indicator is set by a read that runs into the end, not by reaching it: after reading exactly
// 10 bytes of a 10-byte file this is still false.
bool QXStdioStream::isEOF() { return file_ && std::feof(file_) != 0; }

// C requires a positioning call between reading and writing on an update stream; seeking 0 from
// the current position meets that without moving. Callers check file_ first.
void QXStdioStream::turnTo(Direction direction) {
  if (direction_ != kNone && direction_ != direction) std::fseek(file_, 0, SEEK_CUR);
  direction_ = direction;
}

uint32_t QXStdioStream::read(void* buffer, uint32_t count) {
  if (!file_ || !buffer) return 0;
  turnTo(kRead);
  return static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
}

uint32_t QXStdioStream::write(const void* buffer, uint32_t count) {
  if (!file_ || !buffer) return 0;
  turnTo(kWrite);
  return static_cast<uint32_t>(std::fwrite(buffer, 1, count, file_));
}

int32_t QXStdioStream::seek(int64_t offset, int32_t origin) {
  // long has 32 bits on Windows, so the range is checked before the cast below could cut the
  // offset.
  if (offset < INT32_MIN || offset > INT32_MAX) return QXError::kStreamArgument;
  int whence;
  switch (origin) {
    case kFromStart: whence = SEEK_SET; break;
    case kFromCurrent: whence = SEEK_CUR; break;
    case kFromEnd: whence = SEEK_END; break;
    default: return QXError::kStreamFailure;
  }
  // The fseek below already counts as the positioning call, so turnTo need not add one.
  direction_ = kNone;
  if (!file_) return QXError::kStreamFailure;
  // fseek also clears the end-of-file indicator.
  return std::fseek(file_, static_cast<long>(offset), whence) == 0 ? QXError::kOk : QXError::kStreamFailure;
}

int64_t QXStdioStream::tell() {
  if (!file_) return -1;
  return static_cast<int64_t>(std::ftell(file_));
}

QXStream* QXStdioStream::duplicate() {
  auto* copy = new QXStdioStream;
  // Starts as an error so that a stream without a name ends in the delete below and answers null.
  int32_t status = QXError::kStreamArgument;
  switch (kind_) {
    case kNarrowName: status = copy->initNarrow(name_.c_str(), mode_.c_str()); break;
    case kUtf8Name: status = copy->initUtf8(name_.c_str(), mode_.c_str()); break;
    case kWideName: status = copy->initWide(wideName_.c_str(), wideMode_.c_str()); break;
    case kNoName: break;
  }
  if (status != QXError::kOk) {
    delete copy;
    return nullptr;
  }
  return copy;
}
