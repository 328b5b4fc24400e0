// The raw command object: direct access to the recorder's commands.
#pragma once

class CApi_ZvoRoot {
 public:
  CApi_ZvoRoot() = default;
  virtual ~CApi_ZvoRoot() = default;
};
