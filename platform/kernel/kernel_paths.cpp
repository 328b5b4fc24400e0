/*
 * Turns backslashes into forward slashes; drive letters and case stay as given.
 */
#include "kernel_paths.h"

namespace standin::kernel {

std::string nativePath(const std::string& windowsPath) {
  std::string path = windowsPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace standin::kernel
