// Native kernel stand-in: Windows paths (backslash separators) as the native
// file system spells them.
#pragma once

#include <string>

namespace standin::kernel {

std::string nativePath(const std::string& windowsPath);

}  // namespace standin::kernel
