// Byte streams: file, stdio, memory, sub-stream and the helpers.
#include "raster/framework/io/QXFileStream.h"
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/framework/io/QXPath.h"
#include "raster/framework/io/QXStdioStream.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/framework/base/QXUtilException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A temporary file removed at the end of the test.
class TempFile {
 public:
  // The process id keeps test runs in parallel apart, and the removal clears a file left over from
  // an earlier run, so a test starts without the file until it calls fill.
  explicit TempFile(const std::string& stem)
      : path_(fs::temp_directory_path() / (stem + "_" + std::to_string(::getpid()) + ".bin")) {
    fs::remove(path_);
  }
  ~TempFile() {
    // The overload with an error code doesn't throw; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    fs::remove(path_, ec);
  }
  std::string name() const { return path_.string(); }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a test opens it.
  void fill(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path path_;
};

// Writing moves the position to the end, so the stream is wound back to let the tests read from
// the first byte. The caller owns the result.
std::unique_ptr<QXMemoryStream> memoryWith(const std::string& bytes) {
  std::unique_ptr<QXMemoryStream> s(createMemoryStream());
  EXPECT_EQ(s->write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  EXPECT_EQ(s->seek(0, QXStream::kFromStart), 0);
  return s;
}

// Makes a single read call and cuts the string to what came, so a short read shows as a shorter
// text and an empty one means that nothing was read.
std::string readAll(QXStream& s, uint32_t count) {
  std::string out(count, '\0');
  out.resize(s.read(out.data(), count));
  return out;
}

// 2147483656, just beyond what a signed 32-bit offset can hold.
constexpr int64_t kPastTwoGiB = (int64_t{1} << 31) + 8;

TEST(QXFileStream, SeeksPastTwoGigabytesInASparseFileAndStdioRefuses) {
  TempFile file("qx_sparse");
  {
    QXFileStream out;
    ASSERT_EQ(out.initialize(file.name().c_str(), "w+b"), 0);
    ASSERT_EQ(out.open(), 0);
    // Seeking beyond the end of the empty file and writing there leaves a hole, so the file
    // reaches over 2 GiB in size while just eight bytes are written.
    ASSERT_EQ(out.seek(kPastTwoGiB, QXStream::kFromStart), 0);
    ASSERT_EQ(out.write("MARKER!!", 8), 8u);
    ASSERT_EQ(out.close(), 0);
  }
  EXPECT_EQ(fileSizeByPath(file.name().c_str()), kPastTwoGiB + 8);

  std::unique_ptr<QXFileStream> in(openFileStreamByPath(file.name().c_str()));
  ASSERT_TRUE(in);
  EXPECT_EQ(streamSize(*in), kPastTwoGiB + 8);
  ASSERT_EQ(in->seek(kPastTwoGiB, QXStream::kFromStart), 0);
  EXPECT_EQ(in->tell(), kPastTwoGiB);
  EXPECT_EQ(readAll(*in, 8), "MARKER!!");
  // Reading exactly up to the end doesn't raise the flag; the next read, which comes up short,
  // does.
  EXPECT_FALSE(in->isEOF());
  EXPECT_EQ(readAll(*in, 1), "");
  EXPECT_TRUE(in->isEOF());
  // Back from the end: the 64-bit distance is negative.
  ASSERT_EQ(in->seek(-8, QXStream::kFromEnd), 0);
  EXPECT_EQ(in->tell(), kPastTwoGiB);

  std::unique_ptr<QXStdioStream> stdio(openStdioStreamByPath(file.name().c_str()));
  ASSERT_TRUE(stdio);
  EXPECT_EQ(stdio->seek(kPastTwoGiB, QXStream::kFromStart), QXError::kStreamArgument);
  // 2^31 itself is already refused: a 32-bit signed offset ends at 2^31 - 1. The position stays at
  // 0, as the refusal comes before any move.
  EXPECT_EQ(stdio->seek(int64_t{1} << 31, QXStream::kFromStart), QXError::kStreamArgument);
  EXPECT_EQ(stdio->tell(), 0);
}

TEST(QXFileStream, SeekSuccessIsNotTakenFromAStaleLastError) {
  TempFile file("qx_stale");
  file.fill("abc");
  std::unique_ptr<QXFileStream> s(openFileStreamByPath(file.name().c_str()));
  ASSERT_TRUE(s);
  // 0xFFFFFFFF as the low half of the new position is also the failure
  // marker of the kernel call; a stale error must not turn it into failure.
  SetLastError(ERROR_ACCESS_DENIED);
  // 4294967295 lies far beyond the three bytes of the file, and that is allowed: a file stream may
  // stand past its end, unlike a memory stream.
  EXPECT_EQ(s->seek(0xFFFFFFFFll, QXStream::kFromStart), 0);
  EXPECT_EQ(s->tell(), 0xFFFFFFFFll);
  EXPECT_EQ(s->seek(-1, QXStream::kFromStart), QXError::kStreamFailure);
  // 4 is not one of the known origins.
  EXPECT_EQ(s->seek(0, 4), QXError::kStreamFailure);
}

TEST(QXFileStream, ModesOpenAsTheirLettersSay) {
  TempFile file("qx_modes");
  QXFileStream s;
  // The same object is set up again for each mode. initialize succeeds even for a missing file; it
  // is open that reports the failure.
  ASSERT_EQ(s.initialize(file.name().c_str(), "r"), 0);
  EXPECT_EQ(s.open(), QXError::kStreamFailure);  // no such file
  EXPECT_FALSE(s.isOpen());
  ASSERT_EQ(s.initialize(file.name().c_str(), "a"), 0);
  EXPECT_EQ(s.open(), QXError::kStreamFailure);
  // Neither "r" nor "a" may create the missing file.
  EXPECT_FALSE(fs::exists(file.name()));

  file.fill("old content");
  ASSERT_EQ(s.initialize(file.name().c_str(), "w"), 0);
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.open(), QXError::kStreamAlreadyOpen);
  EXPECT_EQ(s.write("new", 3), 3u);
  ASSERT_EQ(s.close(), 0);
  // "w" emptied the file first; otherwise the three bytes would have left the rest of the old
  // content behind them.
  EXPECT_EQ(file.contents(), "new");

  // "r+" reads and writes an existing file; turning from reading to writing
  // continues at the current position.
  ASSERT_EQ(s.initialize(file.name().c_str(), "r+"), 0);
  ASSERT_EQ(s.open(), 0);
  // The read leaves the position at 1, so the write replaces the "e" and the file becomes "nEw".
  EXPECT_EQ(readAll(s, 1), "n");
  EXPECT_EQ(s.write("E", 1), 1u);
  ASSERT_EQ(s.seek(0, QXStream::kFromStart), 0);
  EXPECT_EQ(readAll(s, 10), "nEw");
  EXPECT_TRUE(s.isEOF());
  EXPECT_EQ(s.close(), 0);
  // Closing a closed stream counts as success, so cleanup code may close without asking first.
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.initialize(nullptr, "r"), QXError::kStreamArgument);
  // The refused initialize shows in its return value; lastError answers 1, as a memory stream does
  // after a good read.
  EXPECT_EQ(s.lastError(), 1);
}

TEST(QXFileStream, DuplicateIsInitialisedButNotOpen) {
  TempFile file("qx_dup");
  file.fill("0123456789");
  std::unique_ptr<QXFileStream> s(openFileStreamByPath(file.name().c_str()));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->seek(4, QXStream::kFromStart), 0);
  // Unlike a plain duplicate, this one comes back open and stands where the source stands, at
  // offset 4, so it reads "456". The caller owns it.
  std::unique_ptr<QXStream> at(duplicateStreamAtPosition(*s));
  ASSERT_TRUE(at);
  EXPECT_EQ(readAll(*at, 3), "456");
  std::unique_ptr<QXStream> plain(s->duplicate());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->isOpen());
  EXPECT_STREQ(plain->id(), s->id());
}

TEST(QXStdioStream, OpensReadsWritesAndRefuses) {
  TempFile file("qx_stdio");
  QXStdioStream s;
  // Setting the name doesn't touch the disk, so this succeeds for a file that isn't there and the
  // failure comes from open.
  ASSERT_EQ(s.initNarrow(file.name().c_str(), "rb"), 0);
  EXPECT_EQ(s.open(), QXError::kStdioOpenFailed);
  ASSERT_EQ(s.initNarrow(file.name().c_str(), "w+b"), 0);
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.open(), QXError::kStreamAlreadyOpen);
  EXPECT_EQ(s.write("hello", 5), 5u);
  // Turning from writing to reading needs no seek by the caller.
  ASSERT_EQ(s.seek(1, QXStream::kFromStart), 0);
  EXPECT_EQ(readAll(s, 2), "el");
  // The read ended at offset 3, so "L" replaces the second "l" and the position becomes 4. C
  // streams need a repositioning between reading and writing; the caller doesn't have to supply it
  // here.
  EXPECT_EQ(s.write("L", 1), 1u);
  EXPECT_EQ(s.tell(), 4);
  // 0 is no valid origin for these streams, so the named constants are needed; a bare 0 in the
  // style of SEEK_SET is refused.
  EXPECT_EQ(s.seek(0, 0), QXError::kStreamFailure);
  EXPECT_EQ(s.seek(0, QXStream::kFromStart), 0);
  // Asking for nine bytes where five exist comes up short and so raises the end-of-file flag,
  // which the seek below clears.
  EXPECT_EQ(readAll(s, 9), "helLo");
  EXPECT_TRUE(s.isEOF());
  EXPECT_EQ(s.seek(0, QXStream::kFromStart), 0);
  EXPECT_FALSE(s.isEOF());
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.close(), 0);
  // A closed stdio stream has no position and answers -1; a closed memory stream answers
  // 4294967295 instead.
  EXPECT_EQ(s.tell(), -1);
  EXPECT_EQ(s.initNarrow("x", nullptr), QXError::kStreamArgument);
}

TEST(QXStdioStream, Utf8AndWideNamesOpenTheSameFile) {
  // The name mixes two-byte UTF-8 characters with a four-byte one, which needs two units in
  // UTF-16, so both conversions are exercised.
  TempFile file("qx_\xC3\xA9t\xC3\xA9_\xF0\x9F\x97\xBA");
  file.fill("utf");
  QXStdioStream utf8;
  ASSERT_EQ(utf8.initUtf8(file.name().c_str(), "rb"), 0);
  ASSERT_EQ(utf8.open(), 0);
  EXPECT_EQ(readAll(utf8, 3), "utf");
  QXStdioStream wide;
  const std::u16string wname = utf8ToUtf16(file.name());
  ASSERT_EQ(wide.initWide(wname.c_str(), u"rb"), 0);
  ASSERT_EQ(wide.open(), 0);
  // The identity doesn't depend on whether the name came in as UTF-8 or as UTF-16.
  EXPECT_STREQ(wide.id(), utf8.id());
  // A duplicate starts closed, but it keeps the name and the mode, so open is all it needs.
  std::unique_ptr<QXStream> copy(wide.duplicate());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->open(), 0);
  EXPECT_EQ(readAll(*copy, 3), "utf");
}

TEST(QXStdioStream, LenientUtf8Conversion) {
  struct Case {
    std::string in;
    // The expected zero character is built with an explicit count, because a string made from a
    // bare literal would end at the zero and be empty.
    std::u16string out;
    // False for input that isn't well-formed UTF-8. For example, F7 BF BF BF decodes to 0x1FFFFF,
    // which has no UTF-16 form, so there is no way back to those bytes.
    bool roundTrips;
  } cases[] = {
      {"abc", u"abc", true},
      {"\xC3\xA9", u"\u00E9", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xF0\x9F\x97\xBA", u"\U0001F5FA", true},        // a surrogate pair
      {"a\xE2\x82", u"a", false},                          // cut short: the conversion ends
      {"\xF7\xBF\xBF\xBFz", u"z", false},                  // above U+10FFFF: dropped
      {std::string("\xC0\x80", 2), std::u16string(1, u'\0'), false},  // no validation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in;
    if (c.roundTrips) {
      EXPECT_EQ(utf16ToUtf8(c.out), c.in);
    }
  }
}

TEST(QXPath, IdentityTextsAreFileUris) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"C:\\dir\\img", "file:///C:/dir/img"},
      {"/tmp/dir/img.kv2", "file:///tmp/dir/img.kv2"},
      {"/img", "file:///img"},
      {"img", "./img"},
      {"sub\\img", "sub/img"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QXPath(c.path).uri(), c.uri) << c.path;
    QXStdioStream s;
    ASSERT_EQ(s.initNarrow(c.path, "rb"), 0);
    // The id is ready after initNarrow, without opening, so the files named here need not exist.
    EXPECT_STREQ(s.id(), c.uri);
  }
  // The extension is replaced in the native path, not in the URI: "d/img.kv2" becomes "d/img.OBW"
  // without a prefix. A name without an extension gets one appended.
  EXPECT_EQ(QXPath("d/img.kv2").replaceExtension("OBW").nativeName(), "d/img.OBW");
  EXPECT_EQ(QXPath("img").replaceExtension("OBW").nativeName(), "img.OBW");
}

TEST(QXMemoryStream, EndOfFileAndReopen) {
  auto s = memoryWith("abcdef");
  EXPECT_STREQ(s->id(), "qx_dynamicmemstream:");
  EXPECT_EQ(readAll(*s, 6), "abcdef");
  // As with files, reading the last byte isn't yet the end; a read that finds nothing more is.
  EXPECT_FALSE(s->isEOF());
  EXPECT_EQ(readAll(*s, 1), "");
  EXPECT_TRUE(s->isEOF());
  EXPECT_EQ(s->close(), 0);
  // A closed stream answers 2^32 - 1, the unsigned 32-bit form of -1, so a test for a negative
  // position would miss it.
  EXPECT_EQ(s->tell(), 4294967295ll);
  EXPECT_EQ(readAll(*s, 1), "");
  // Closing keeps the content; opening again starts over at position 0.
  EXPECT_EQ(s->open(), 0);
  EXPECT_EQ(s->tell(), 0);
  EXPECT_EQ(readAll(*s, 3), "abc");
  EXPECT_EQ(s->open(), 0);  // already open: nothing changes
  EXPECT_EQ(s->tell(), 3);
}

TEST(QXMemoryStream, SeekTargetsMustLieInsideTheContent) {
  auto s = memoryWith("0123456789");
  // The cases run in order on one stream, so each starts where the one before left it: the second
  // moves from 4 to 6. A refused seek leaves the position alone. An offset outside the signed
  // 32-bit range is an argument error, while a target outside 0 to 10 is a stream failure.
  struct Case {
    int64_t offset;
    int32_t origin;
    int32_t status;
    int64_t position;  // after the seek
  } cases[] = {
      {4, QXStream::kFromStart, 0, 4},
      {2, QXStream::kFromCurrent, 0, 6},
      {-10, QXStream::kFromCurrent, QXError::kStreamFailure, 6},  // before the start
      {-1, QXStream::kFromStart, QXError::kStreamFailure, 6},
      {0, QXStream::kFromEnd, 0, 10},
      {1, QXStream::kFromEnd, QXError::kStreamFailure, 10},  // beyond the size
      {-11, QXStream::kFromEnd, QXError::kStreamFailure, 10},
      {int64_t{1} << 31, QXStream::kFromStart, QXError::kStreamArgument, 10},
      {-(int64_t{1} << 31) - 1, QXStream::kFromCurrent, QXError::kStreamArgument, 10},
      {0, 7, QXError::kStreamFailure, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s->seek(c.offset, c.origin), c.status) << c.offset << " from " << c.origin;
    EXPECT_EQ(s->tell(), c.position) << c.offset << " from " << c.origin;
  }
}

// An allocator that can be told to fail, counting its calls.
struct ScriptedAllocator {
  // The state is static because the stream is given plain function pointers, which carry no
  // object. It outlasts a test, so a test has to set both members before use.
  static inline int calls = 0;
  static inline bool fail = false;
  static void* alloc(size_t n) {
    // Refused requests are counted as well.
    ++calls;
    return fail ? nullptr : std::malloc(n);
  }
  static void release(void* p) { std::free(p); }
};

TEST(QXMemoryStream, FailedGrowthKeepsTheContent) {
  QXMemoryStream s;
  ScriptedAllocator::calls = 0;
  ScriptedAllocator::fail = false;
  ASSERT_EQ(s.create(4, ScriptedAllocator::alloc, ScriptedAllocator::release, nullptr), 0);
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.write("abcdef", 6), 6u);  // grows without realloc: allocate, copy, free
  // One call for the first 4 bytes and one for the larger block that holds 6.
  EXPECT_EQ(ScriptedAllocator::calls, 2);

  ScriptedAllocator::fail = true;
  std::string big(64, 'x');
  // A write that can't grow the block takes nothing at all, not the part that would still fit.
  EXPECT_EQ(s.write(big.data(), 64), 0u);
  EXPECT_EQ(s.lastError(), QXError::kStreamNoMemory);
  EXPECT_EQ(s.size(), 6);
  // With the allocator working again, the next refusal can come from the size check alone.
  ScriptedAllocator::fail = false;

  // Growth beyond 2^31 - 1 bytes is refused before any allocation or copy.
  const int callsBefore = ScriptedAllocator::calls;
  char one = 'z';
  // The pointer leads to a single byte while the count says 2^31, so any copying before the
  // refusal would run far beyond the variable.
  EXPECT_EQ(s.write(&one, 0x80000000u), 0u);
  EXPECT_EQ(ScriptedAllocator::calls, callsBefore);
  EXPECT_EQ(s.lastError(), QXError::kStreamNoMemory);

  ASSERT_EQ(s.seek(0, QXStream::kFromStart), 0);
  EXPECT_EQ(readAll(s, 10), "abcdef");
  EXPECT_EQ(s.lastError(), 1);  // the next read sets the status back
}

TEST(QXMemoryStream, DuplicateIsAnIndependentCopyAtZero) {
  auto s = memoryWith("content");
  ASSERT_EQ(s->seek(3, QXStream::kFromStart), 0);
  std::unique_ptr<QXStream> copy(s->duplicate());
  ASSERT_TRUE(copy);
  // Copying the content must not move the source, even though the copy itself starts at 0.
  EXPECT_EQ(s->tell(), 3);
  EXPECT_EQ(copy->tell(), 0);
  EXPECT_EQ(readAll(*copy, 20), "content");
  // The copy stands at its end, so this makes it one byte longer. The source doesn't see it and
  // still reads "tent" from position 3.
  EXPECT_EQ(copy->write("!", 1), 1u);
  EXPECT_EQ(readAll(*s, 20), "tent");
  EXPECT_EQ(s->close(), 0);
  EXPECT_EQ(s->duplicate(), nullptr);  // a closed stream has no position
}

// A memory stream that counts its destructions.
class CountedMemoryStream : public QXMemoryStream {
 public:
  // The counter is borrowed and has to outlive the stream.
  explicit CountedMemoryStream(int* deaths) : deaths_(deaths) {}
  ~CountedMemoryStream() override { ++*deaths_; }

 private:
  int* deaths_;
};

// Yields letters, not digits: A to Z over and over. A byte thus tells its offset, so offset 10 is
// K, 15 is P and 20 is U.
std::string digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

TEST(QXSubStream, WindowBoundsReadsAndSeeks) {
  auto source = memoryWith(digits(30));
  QXSubStream sub;
  // The window covers offsets 10 to 19, the letters K to T; the end 20 is not included. The source
  // stays with its unique_ptr.
  ASSERT_EQ(sub.initialize(source.get(), 10, 20, false), 0);
  EXPECT_STREQ(sub.id(), "qx_substream:");
  ASSERT_EQ(sub.open(), 0);
  EXPECT_EQ(source->tell(), 10);
  EXPECT_EQ(sub.tell(), 0);

  // Standing exactly on the window end is allowed; one byte further is not.
  EXPECT_EQ(sub.seek(0, QXStream::kFromEnd), 0);
  EXPECT_EQ(source->tell(), 20);
  EXPECT_EQ(sub.seek(1, QXStream::kFromEnd), QXError::kStreamArgument);
  EXPECT_EQ(sub.seek(-1, QXStream::kFromStart), QXError::kStreamArgument);
  // Adding this offset to the window end would overflow 64 bits, so it must be refused and not
  // wrap round to a position that looks valid.
  EXPECT_EQ(sub.seek(INT64_MAX, QXStream::kFromEnd), QXError::kStreamArgument);

  ASSERT_EQ(sub.seek(5, QXStream::kFromStart), 0);
  // Position 5 is offset 15 in the source, so five bytes are left and the request for 15 is cut to
  // "PQRST".
  EXPECT_EQ(readAll(sub, 15), "PQRST");
  EXPECT_TRUE(sub.isEOF());
  ASSERT_EQ(sub.seek(-10, QXStream::kFromCurrent), 0);
  EXPECT_FALSE(sub.isEOF());  // a seek clears the end-of-file flag
  EXPECT_EQ(readAll(sub, 3), "KLM");
  EXPECT_FALSE(sub.isEOF());

  // Another user moved the shared source past the window: nothing is left.
  ASSERT_EQ(source->seek(25, QXStream::kFromStart), 0);
  EXPECT_EQ(readAll(sub, 4), "");
  EXPECT_TRUE(sub.isEOF());
  // The sub-stream works at the source's current position, so with that outside the window a write
  // is refused too and the bytes at 25 stay untouched.
  EXPECT_EQ(sub.write("zz", 2), 0u);

  // Writes are cut at the window end.
  ASSERT_EQ(sub.seek(8, QXStream::kFromStart), 0);
  // Position 8 is offset 18, so just "12" fits before 20. It replaces S and T, while U and V
  // behind the window stay as they were.
  EXPECT_EQ(sub.write("1234", 4), 2u);
  ASSERT_EQ(source->seek(16, QXStream::kFromStart), 0);
  EXPECT_EQ(readAll(*source, 6), "QR12UV");

  std::unique_ptr<QXStream> dup(sub.duplicate());
  ASSERT_TRUE(dup);
  ASSERT_EQ(dup->seek(1, QXStream::kFromStart), 0);
  EXPECT_EQ(sub.tell(), 1);  // duplicates share the source's position
}

TEST(QXSubStream, RefusedInitialiseKeepsTheOldSourceAndOwnership) {
  int deaths = 0;
  auto* owned = new CountedMemoryStream(&deaths);
  ASSERT_EQ(owned->create(16), 0);
  auto other = memoryWith("other");
  {
    QXSubStream sub;
    // The last argument hands the stream over: from here the sub-stream deletes it, so the test
    // must not.
    ASSERT_EQ(sub.initialize(owned, 0, 4, true), 0);
    // The start 5 lies behind the end 4. Refusals must come before the old source is let go,
    // otherwise the sub-stream would be left without one.
    EXPECT_EQ(sub.initialize(other.get(), 5, 4, false), QXError::kStreamFailure);
    EXPECT_EQ(sub.initialize(nullptr, 0, 4, false), QXError::kStreamArgument);
    EXPECT_EQ(sub.source(), owned);
    EXPECT_EQ(sub.windowEnd(), 4);
    // Re-initialising over the same source never deletes it.
    ASSERT_EQ(sub.initialize(owned, 0, 2, true), 0);
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);  // still owned: deleted once with the sub-stream

  int replaced = 0;
  auto* first = new CountedMemoryStream(&replaced);
  QXSubStream sub;
  ASSERT_EQ(sub.initialize(first, 0, 1, true), 0);
  // A successful change to another source deletes the old owned one at once, without waiting for
  // the sub-stream to end.
  ASSERT_EQ(sub.initialize(other.get(), 0, 5, false), 0);
  EXPECT_EQ(replaced, 1);
}

TEST(QXStreamHelpers, CopyStreamBytesReportsShortCopies) {
  auto src = memoryWith(digits(100000));
  std::unique_ptr<QXMemoryStream> dst(createMemoryStream());
  EXPECT_EQ(copyStreamBytes(*dst, *src, 70000), 0);
  EXPECT_EQ(dst->size(), 70000);
  EXPECT_EQ(std::memcmp(dst->data(), digits(70000).data(), 70000), 0);
  // 30,000 bytes remain: asking for more is a failure, and what came is kept.
  EXPECT_NE(copyStreamBytes(*dst, *src, 30001), 0);
  EXPECT_EQ(dst->size(), 100000);
  // At the end already: a read of 0 bytes is a failure too.
  EXPECT_NE(copyStreamBytes(*dst, *src, 1), 0);
  // Asking for nothing succeeds even at the end of the source.
  EXPECT_EQ(copyStreamBytes(*dst, *src, 0), 0);

  // A destination that takes nothing answers its own last error.
  ASSERT_EQ(src->seek(0, QXStream::kFromStart), 0);
  dst->close();
  // The source was wound back first, so it has bytes to give and the failure can come from the
  // destination alone.
  EXPECT_EQ(copyStreamBytes(*dst, *src, 10), dst->lastError());

  ASSERT_EQ(src->seek(0, QXStream::kFromStart), 0);
  std::unique_ptr<QXMemoryStream> whole(createMemoryStream());
  EXPECT_EQ(copyStream(*whole, *src), 0);
  EXPECT_EQ(whole->size(), 100000);
  EXPECT_EQ(copyStream(*dst, *memoryWith("x")), 1);  // short write
}

TEST(QXStreamHelpers, SizesOpeningAndClosing) {
  auto s = memoryWith("12345");
  ASSERT_EQ(s->seek(2, QXStream::kFromStart), 0);
  EXPECT_EQ(streamSize(*s), 5);
  // Measuring the size must put the position back where it was.
  EXPECT_EQ(s->tell(), 2);
  EXPECT_TRUE(streamIsOpen(*s));

  // The unique_ptr has to let go, because the helper deletes the stream itself. It also sets the
  // caller's pointer to null, which makes the second call harmless.
  QXStream* raw = s.release();
  EXPECT_EQ(closeAndDeleteStream(&raw), 0);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(closeAndDeleteStream(&raw), 0);

  TempFile missing("qx_missing");
  // -1 tells a missing file from an empty one, whose size would be 0.
  EXPECT_EQ(fileSizeByPath(missing.name().c_str()), -1);
  EXPECT_EQ(openStdioStreamByPath(missing.name().c_str()), nullptr);
  EXPECT_EQ(openFileStreamByPath(missing.name().c_str()), nullptr);
  missing.fill("1234");
  EXPECT_EQ(fileSizeByPath(missing.name().c_str()), 4);
  std::unique_ptr<QXStdioStream> stdio(openStdioStreamByPath(missing.name().c_str()));
  ASSERT_TRUE(stdio);
  EXPECT_EQ(streamSize(*stdio), 4);
}

}  // namespace
