// The framework stand-in's files: appending at the end, cutting, removing,
// and failed writes and flushes thrown as CFileException*.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MfcFileTest : public ::testing::Test {
 protected:
  std::string path_ = "/tmp/mfc_file_test_" + std::to_string(getpid()) + ".bin";
  // Runs after a failed assertion too; the result is ignored because a test may have removed the
  // file already.
  void TearDown() override { std::remove(path_.c_str()); }
};

TEST_F(MfcFileTest, AppendsAtTheEndCutsAndRemoves) {
  {
    CFile f;
    ASSERT_TRUE(f.Open(path_.c_str(), CFile::modeCreate | CFile::modeWrite));
    f.Write("abc", 3);
    f.Flush();
  }
  {
    CFile f;
    // Opened without modeCreate, so the three bytes of the first session stay and the append
    // starts at 3.
    ASSERT_TRUE(f.Open(path_.c_str(), CFile::modeWrite | CFile::modeNoTruncate));
    EXPECT_EQ(f.SeekToEnd(), 3u);
    f.Write("defg", 4);
    f.Flush();
    EXPECT_EQ(f.GetLength(), 7u);
    // Cuts "abcdefg" back to "abcde".
    f.SetLength(5);
    EXPECT_EQ(f.GetLength(), 5u);
  }
  EXPECT_EQ(contentOf(path_), "abcde");
  CFile::Remove(path_.c_str());
  CFile f;
  EXPECT_FALSE(f.Open(path_.c_str(), CFile::modeRead));
  int cause = -1;
  try {
    CFile::Remove(path_.c_str());
  } catch (CFileException* e) {
    cause = e->m_cause;
    // The exception is thrown by pointer, so the catcher has to release it.
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::fileNotFound);
}

TEST_F(MfcFileTest, AFailedWriteOrFlushThrows) {
  CFile f;
  ASSERT_TRUE(f.Open("/dev/full", CFile::modeCreate | CFile::modeWrite));
  // A small write stays in the buffer until the flush.
  f.Write("x", 1);
  int cause = -1;
  try {
    f.Flush();
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::diskFull);
  // 64 KiB is expected to fail in Write itself, with no flush after it.
  const std::string big(1 << 16, 'y');
  cause = -1;
  try {
    f.Write(big.data(), static_cast<UINT>(big.size()));
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::diskFull);
}

}  // namespace
