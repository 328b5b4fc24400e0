// The high-level object of the instrument services.
#pragma once

#include <windows.h>

class CApi_ZvoHighLevel {
 public:
  CApi_ZvoHighLevel() = default;
  virtual ~CApi_ZvoHighLevel() = default;

  // Lists the attached recorders (count and 16 unique ids) and, for an id
  // other than 0, selects that one. -1 on success, 0 otherwise.
  int _SelectInstrument(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR* plIds);
};
