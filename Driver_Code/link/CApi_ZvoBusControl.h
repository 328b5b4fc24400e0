// The bus-command object through which every command reaches the recorder.
#pragma once

class CApi_ZvoBusControl {
 public:
  CApi_ZvoBusControl() = default;
  virtual ~CApi_ZvoBusControl() = default;
};
