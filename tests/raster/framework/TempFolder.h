// A fresh folder for a test's files, removed with everything in it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace testfiles {

class TempFolder {
 public:
  TempFolder() {
    static int serial = 0;
    std::error_code ignored;
    const auto base = std::filesystem::temp_directory_path(ignored);
    path_ = (base / ("qx-plugin-" + std::to_string(::getpid()) + "-" + std::to_string(++serial))).string();
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_, ignored);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes the bytes to the named file and answers its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }

 private:
  std::string path_;
};

// An image header of the older (version 0) or newer (version 3) generation,
// with a few bytes after it.
inline std::string header(unsigned char version) {
  return std::string("ombl") + static_cast<char>(version) + std::string(11, '\0');
}

}  // namespace testfiles
