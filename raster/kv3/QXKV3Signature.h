// The eight bytes at the start of a KV3 file: the magic and four version
// bytes. Reading checks the magic and whether the version is one this
// decoder accepts; the first version byte is the format dispatch's concern.
#pragma once

#include <cstdint>

class QXStream;

class QXKV3Signature {
 public:
  // Holds the current version.
  QXKV3Signature() { setCurrent(); }

  void setCurrent();
  void assign(const uint8_t version[4]);
  const uint8_t* version() const { return version_; }

  // 0, or 2002 when fewer than eight bytes were written.
  int32_t write(QXStream& stream) const;
  // 0; 2001 when fewer than eight bytes were read; 2006 for another magic or
  // a version not accepted (the version is stored all the same).
  int32_t read(QXStream& stream);

  // Version byte 1 is 0, byte 2 is 26 and byte 3, taken as a signed byte,
  // at most 113.
  bool isAccepted() const;
  // Exactly the version a writer emits.
  bool isCurrent() const;

 private:
  uint8_t version_[4];
};
