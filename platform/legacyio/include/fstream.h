// Our own stand-in for the legacy iostream library's output file stream, on
// both builds. Text mode writes a line feed as carriage return and line feed
// on every build; natively Windows paths are translated.
#pragma once

#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <kernel_paths.h>
#endif

struct ios {
  enum open_mode { in = 0x01, out = 0x02, ate = 0x04, app = 0x08, trunc = 0x10, nocreate = 0x20, noreplace = 0x40,
                   binary = 0x80 };
};

struct filebuf {
  static constexpr int openprot = 0644;
  static constexpr int sh_compat = 0;
  static constexpr int sh_none = 04000;
  static constexpr int sh_read = 05000;
  static constexpr int sh_write = 06000;
};

class ofstream {
 public:
  struct endl_t {};

  ofstream() = default;
  ofstream(const char* name, int mode = ios::out, int prot = filebuf::openprot) { open(name, mode, prot); }

  // Sharing is not modelled: the file is opened whatever the protection.
  void open(const char* name, int mode = ios::out, int prot = filebuf::openprot) {
    (void)prot;
    if (!name) return;
#if defined(_WIN32)
    const std::string path = name;
#else
    const std::string path = standin::kernel::nativePath(name);
#endif
    std::ios::openmode m = std::ios::out | std::ios::binary;
    if (mode & ios::app) m |= std::ios::app;
    else if (mode & ios::trunc || !(mode & ios::ate)) m |= std::ios::trunc;
    text_ = (mode & ios::binary) == 0;
    stream_.open(path, m);
  }
  int is_open() const { return stream_.is_open() ? 1 : 0; }
  int fail() const { return stream_.fail() ? 1 : 0; }
  void close() { stream_.close(); }
  ofstream& flush() {
    stream_.flush();
    return *this;
  }

  ofstream& operator<<(const char* text) {
    if (text) {
      for (const char* p = text; *p; ++p) put(*p);
    }
    return *this;
  }
  ofstream& operator<<(char c) {
    put(c);
    return *this;
  }
  // The line end, then a flush.
  ofstream& operator<<(endl_t) {
    put('\n');
    return flush();
  }

 private:
  void put(char c) {
    if (text_ && c == '\n') stream_.put('\r');
    stream_.put(c);
  }

  std::ofstream stream_;
  bool text_ = true;
};

inline constexpr ofstream::endl_t endl{};
