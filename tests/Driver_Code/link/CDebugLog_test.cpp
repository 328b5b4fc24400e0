#include "Driver_Code/link/CDebugLog.h"

#include "tests/support/recorder/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zvotest;

TEST(CDebugLog, ModeOneStartsTheFileAfreshAndLaterLinesAppend) {
  TempFolder folder;
  const std::string file = folder.binFile("zarvoii.csv");
  writeFile(file, "old line\r\nanother\r\n");
  CDebugLog log;
  ASSERT_TRUE(log.SetFileName(CString(folder.path().c_str()) + "\\bin\\zarvoii.csv"));
  EXPECT_TRUE(log.Log("A", "B", "C", 1));
  EXPECT_TRUE(log.Log("D", "E", "F", 0));
  EXPECT_EQ(readFile(file), "A,B,C\r\nD,E,F\r\n");
}

TEST(CDebugLog, TextsAreWrittenUnchangedAndEmptyTextsGiveTwoCommas) {
  TempFolder folder;
  CDebugLog log;
  log.SetFileName(folder.binFile("log.csv").c_str());
  log.Log("x", "y", "a,b", 1);
  log.Log("", "", "", 0);
  EXPECT_EQ(readFile(folder.binFile("log.csv")), "x,y,a,b\r\n,,\r\n");
}

TEST(CDebugLog, WithoutAFileNameNothingIsWritten) {
  TempFolder folder;
  CDebugLog log;
  EXPECT_FALSE(log.Log("A", "B", "C", 1));
  // A folder that does not exist cannot take the file either.
  log.SetFileName((folder.path() + "/missing/zarvoii.csv").c_str());
  EXPECT_FALSE(log.Log("A", "B", "C", 1));
  EXPECT_FALSE(fileExists(folder.path() + "/missing/zarvoii.csv"));
}

TEST(CDebugLog, LinesFromSeveralThreadsNeverInterleave) {
  TempFolder folder;
  CDebugLog log;
  log.SetFileName(folder.binFile("log.csv").c_str());
  log.Log("start", "", "", 1);
  constexpr int kThreads = 6, kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string n = std::to_string(t) + "-" + std::to_string(i);
        log.Log(("class" + n).c_str(), ("function" + n).c_str(), ("message" + n).c_str(), 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream lines(readFile(folder.binFile("log.csv")));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "start,,\r");
  std::set<std::string> seen;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    std::string n = line.substr(5, line.find(',') - 5);
    EXPECT_EQ(line, "class" + n + ",function" + n + ",message" + n);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}
