// The native stand-ins behave as the code above them expects of Windows.
#include <windows.h>

#include "gdi_standin.h"
#include "kernel_standin.h"
#include "winman_standin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(KernelStandIn, MutexIsRecursiveForItsOwnerAndTimesOutForOthers) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // The second wait by the owner succeeds at once but adds a level, so two releases are needed
  // below and a third must fail.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  DWORD other = 0;
  BOOL otherRelease = TRUE;
  std::thread([&] {
    other = WaitForSingleObject(m, 20);
    otherRelease = ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  // The thread releases before it ends; otherwise the mutex would be left abandoned.
  std::thread([&] { other = WaitForSingleObject(m, 20); ReleaseMutex(m); }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(m));
}

TEST(KernelStandIn, AMutexWhoseOwnerEndedIsAbandonedToTheNextWaiter) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  // WAIT_ABANDONED also grants ownership, so together with the next wait two releases are due.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  // Taken over once, then owned as usual.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  // A waiter already waiting when the owner ends takes it over too.
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The first event proves that the owner holds the mutex before the waiter starts; the second
  // keeps the owner alive until then.
  HANDLE end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    WaitForSingleObject(m, 0);
    SetEvent(taken);
    WaitForSingleObject(end, INFINITE);
  });
  WaitForSingleObject(taken, INFINITE);
  DWORD waited = 0;
  std::thread waiter([&] {
    waited = WaitForSingleObject(m, INFINITE);
    ReleaseMutex(m);
  });
  // Whether the waiter is already blocked or arrives after the owner has ended, it must get
  // WAIT_ABANDONED, so the outcome does not depend on timing.
  SetEvent(end);
  owner.join();
  waiter.join();
  EXPECT_EQ(waited, WAIT_ABANDONED);
  CloseHandle(taken);
  CloseHandle(end);
  CloseHandle(m);
}

TEST(KernelStandIn, NamedMutexIsSharedWhileOpen) {
  HANDLE a = CreateMutexA(nullptr, FALSE, "standin-test-mutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateMutexA(nullptr, FALSE, "standin-test-mutex");
  // Opening an existing name still succeeds; only the last error tells the two cases apart.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(b, 10); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  ReleaseMutex(a);
  CloseHandle(a);
  CloseHandle(b);
  // With both handles closed the name is gone, so this creates a new mutex.
  HANDLE c = CreateMutexA(nullptr, FALSE, "standin-test-mutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(c);
}

TEST(KernelStandIn, ClosedAndBogusHandlesAreRefused) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  // Taken while the mutex is still open, so closing it must lower the count by exactly one.
  size_t live = standin::kernel::liveHandleCount();
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_EQ(standin::kernel::liveHandleCount(), live - 1);
  EXPECT_FALSE(CloseHandle(m));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(KernelStandIn, FilePointerCarriesSixtyFourBitsAndRefusesNegativePositions) {
  std::string path = ::testing::TempDir() + "standin_file_" + std::to_string(::getpid());
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The high half goes in and comes back through this variable: 1 and 8 make 2^32 + 8. Four bytes
  // written there give a size of 2^32 + 12, reported as 1 and 12.
  LONG high = 1;
  DWORD low = SetFilePointer(f, 8, &high, FILE_BEGIN);  // 2^32 + 8, sparse
  EXPECT_EQ(low, 8u);
  EXPECT_EQ(high, 1);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(f, "mark", 4, &done, nullptr));
  EXPECT_EQ(done, 4u);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeHigh, 1u);
  EXPECT_EQ(data.nFileSizeLow, 12u);
  // Both halves at -1 form the 64-bit position -1. INVALID_SET_FILE_POINTER can also be a valid
  // low half, so the last error, cleared first, decides.
  high = -1;
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(f, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(GdiStandIn, DibSectionRowsArePaddedToFourBytesAndBitmapsAreCounted) {
  int before = standin::gdi::liveBitmaps();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 5;
  // A negative height asks for rows stored top-down; the view reports 3 rows but its header keeps
  // the sign.
  info.bmiHeader.biHeight = -3;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bm, nullptr);
  ASSERT_NE(bits, nullptr);
  standin::gdi::BitmapView view;
  ASSERT_TRUE(standin::gdi::inspect(bm, &view));
  // Five pixels of three bytes take 15 bytes, padded to 16.
  EXPECT_EQ(view.stride, 16);
  EXPECT_EQ(view.height, 3);
  EXPECT_EQ(view.header.biHeight, -3);
  EXPECT_EQ(standin::gdi::liveBitmaps(), before + 1);
  DIBSECTION ds;
  ASSERT_EQ(GetObject(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_EQ(standin::gdi::liveBitmaps(), before);

  standin::gdi::failNextCreate();
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // The pointer still held the deleted section's address, so the failed call must have cleared it.
  EXPECT_EQ(bits, nullptr);
  // The forced failure applies to one call only.
  bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  EXPECT_NE(bm, nullptr);
  DeleteObject(bm);
}

TEST(WindowManagerStandIn, MessageBoxesAreRecordedAndAnsweredAsScripted) {
  standin::winman::clearMessageBoxes();
  standin::winman::setMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
  // The scripted answer outlives the test, so it is set back to IDOK.
  standin::winman::setMessageBoxAnswer(IDOK);
  auto calls = standin::winman::messageBoxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "text");
  EXPECT_EQ(calls[0].caption, "caption");
  EXPECT_EQ(calls[0].type, MB_OKCANCEL);
}

}  // namespace
