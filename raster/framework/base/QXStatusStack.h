// The diagnostic status stack: a process-wide holder of diagnostic records
// (a status code followed by integers and texts). While no holder is
// installed — and the library itself installs none — every push returns at
// once.
#pragma once

#include <cstdint>

class QXStatusHolder {
 public:
  virtual ~QXStatusHolder();
  virtual void recordStatus(int32_t status) = 0;
  virtual void recordInt32(int32_t value) = 0;
  virtual void recordString(const char* text) = 0;
  // The record pushed so far is complete.
  virtual void publish() = 0;
};

class QXStatusStack {
 public:
  // Installs a holder (not owned; null removes it) and answers the previous.
  static QXStatusHolder* install(QXStatusHolder* holder);
  static void pushStatus(int32_t status);
  static void pushInt32(int32_t value);
  static void pushString(const char* text);
  static void publish();
};
