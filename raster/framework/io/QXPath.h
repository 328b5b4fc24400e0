// A file path as the streams and readers carry it: the native name, and the
// parts the identity text (a file URI) is built from. Both '\' and '/' count
// as folder separators.
#pragma once

#include <string>

class QXPath {
 public:
  QXPath() = default;
  explicit QXPath(std::string nativeName) : native_(std::move(nativeName)) {}

  const std::string& nativeName() const { return native_; }
  // Rooted at a separator or at a drive letter ("C:").
  bool isAbsolute() const;
  // Everything before the last separator ("." when there is none).
  std::string parentFolder() const;
  // Everything after the last separator.
  std::string lastComponent() const;
  // The path with everything after the last '.' replaced by `extension`
  // (appended after a '.' when the path has none).
  QXPath replaceExtension(const std::string& extension) const;
  // "file:///C:/dir/img" for C:\dir\img, "file:///tmp/img" for /tmp/img,
  // "./img" for the relative img; backslashes become slashes.
  std::string uri() const;

 private:
  std::string native_;
};
