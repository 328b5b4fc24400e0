/*
 * Splits a native path at its last separator and joins the parts again as a file URI. It works on
 * the text alone and does not touch the file system.
 */
#include "raster/framework/io/QXPath.h"

#include <algorithm>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

size_t lastSeparator(const std::string& s) {
  // i is one past the tested index, since an unsigned counter could not drop below 0 to end the
  // loop.
  for (size_t i = s.size(); i > 0; --i)
    if (isSeparator(s[i - 1])) return i - 1;
  return std::string::npos;
}

}  // namespace

bool QXPath::isAbsolute() const {
  if (native_.empty()) return false;
  if (isSeparator(native_[0])) return true;
  return native_.size() >= 2 && native_[1] == ':' &&
         ((native_[0] >= 'A' && native_[0] <= 'Z') || (native_[0] >= 'a' && native_[0] <= 'z'));
}

std::string QXPath::parentFolder() const {
  size_t cut = lastSeparator(native_);
  if (cut == std::string::npos) return ".";
  return native_.substr(0, cut);
}

std::string QXPath::lastComponent() const {
  size_t cut = lastSeparator(native_);
  return cut == std::string::npos ? native_ : native_.substr(cut + 1);
}

QXPath QXPath::replaceExtension(const std::string& extension) const {
  size_t dot = native_.rfind('.');
  if (dot == std::string::npos) return QXPath(native_ + "." + extension);
  // The dot is kept, so extension comes without one: "a.b.c" with "tif" gives "a.b.tif".
  return QXPath(native_.substr(0, dot + 1) + extension);
}

std::string QXPath::uri() const {
  std::string folder = parentFolder();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::string out;
  if (isAbsolute()) {
    out = "file://";
    // "C:/dir" needs this third slash, while "/tmp" already brings its own.
    if (folder.empty() || folder[0] != '/') out += '/';
  }
  out += folder;
  // A file directly under the root: "/img" has the empty folder.
  if (!(isAbsolute() && folder.empty())) out += '/';
  out += lastComponent();
  return out;
}
