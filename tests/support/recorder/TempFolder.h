// A fresh application folder with its bin folder, removed again at the end.
#pragma once

#include <string>

namespace zvotest {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder as a native path, without a trailing separator.
  const std::string& path() const { return path_; }
  // A file in the bin folder.
  std::string binFile(const std::string& name) const { return path_ + "/bin/" + name; }

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace zvotest
