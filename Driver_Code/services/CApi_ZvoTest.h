// The test object of the instrument services.
#pragma once

class CApi_ZvoTest {
 public:
  CApi_ZvoTest() = default;
  virtual ~CApi_ZvoTest() = default;
};
