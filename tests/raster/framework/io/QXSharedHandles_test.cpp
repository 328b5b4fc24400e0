// Counted handles, the critical section and the kernel-object wrappers.
#include "raster/framework/base/QXCriticalSection.h"
#include "raster/framework/io/QXSharedBuffer.h"
#include "raster/framework/io/QXStreamHandle.h"
#include "raster/framework/base/QXSync.h"
#include "raster/framework/base/QXUtilException.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>
#include <kernel_standin.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// A stream that only counts its destructions.
class CountedStream final : public QXStream {
 public:
  // The counter is borrowed and must outlive the stream. It is atomic because the last handle may
  // be released on any thread.
  explicit CountedStream(std::atomic<int>* deaths) : deaths_(deaths) {}
  ~CountedStream() override { deaths_->fetch_add(1); }
  bool isEOF() override { return false; }
  bool isOpen() override { return false; }
  int32_t open() override { return 0; }
  int32_t close() override { return 0; }
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t write(const void*, uint32_t) override { return 0; }
  int32_t seek(int64_t, int32_t) override { return 0; }
  int64_t tell() override { return 0; }
  QXStream* duplicate() override { return nullptr; }
  int32_t lastError() override { return 1; }
  const char* id() override { return "counted:"; }

 private:
  std::atomic<int>* deaths_;
};

TEST(QXStreamHandle, EmptyHandleThrowsOnGetAndReleasesQuietly) {
  QXStreamHandle empty;
  EXPECT_TRUE(empty.isEmpty());
  // codeOf turns the thrown exception into its code, so the test checks which error was raised and
  // not merely that one was.
  EXPECT_EQ(codeOf([&] { empty.get(); }), QXError::kNullHandle);
  empty.release();
  QXStreamHandle fromNull(nullptr);
  EXPECT_TRUE(fromNull.isEmpty());
}

TEST(QXStreamHandle, LastOfTwoHandlesDeletesOnce) {
  std::atomic<int> deaths{0};
  QXStreamHandle first(new CountedStream(&deaths));
  QXStreamHandle second(first);
  EXPECT_EQ(first.get(), second.get());
  // Gives up one of two references: first becomes empty, while the stream lives on through second.
  first.release();
  EXPECT_TRUE(first.isEmpty());
  EXPECT_EQ(deaths, 0);
  second.release();
  EXPECT_EQ(deaths, 1);
  // The handle is empty after the release before, so a repeated release must not delete again.
  second.release();
  EXPECT_EQ(deaths, 1);
}

TEST(QXStreamHandle, SelfAndSameStreamAssignmentKeepTheCount) {
  std::atomic<int> deaths{0};
  {
    QXStreamHandle a(new CountedStream(&deaths));
    QXStreamHandle b(a);
    QXStreamHandle& alias = a;
    // Neither this self-assignment nor the assignment from b may change the count of two. A
    // reference lost would destroy the stream at b.release(); one too many would leave deaths at 0
    // after the block.
    a = alias;
    a = b;
    b.release();
    EXPECT_EQ(deaths, 0);  // a still holds its one reference
  }
  EXPECT_EQ(deaths, 1);
}

TEST(QXStreamHandle, AssignmentReleasesTheOldStream) {
  std::atomic<int> deaths{0};
  QXStreamHandle a(new CountedStream(&deaths));
  QXStreamHandle b(new CountedStream(&deaths));
  a = b;
  EXPECT_EQ(deaths, 1);
  // Assigning an empty handle drops a's reference, but b still holds the second stream until its
  // own release brings the deaths to 2.
  a = QXStreamHandle();
  b.release();
  EXPECT_EQ(deaths, 2);
}

TEST(QXStreamHandle, CopiesAcrossThreadsDestroyTheStreamExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> deaths{0};
    std::vector<std::thread> threads;
    {
      // origin leaves scope before the threads are joined, so the last reference may be dropped by
      // the main thread or by a worker.
      QXStreamHandle origin(new CountedStream(&deaths));
      for (int t = 0; t < 8; ++t) {
        // The capture copies the handle on the main thread, before the worker starts, so the
        // worker never touches origin itself. The lambda is mutable because it releases its copy.
        threads.emplace_back([copy = origin]() mutable {
          for (int i = 0; i < 200; ++i) {
            // One pass takes two extra references, inner and other, and gives both back, so the
            // count after the pass is what the thread found, apart from the work of the others.
            QXStreamHandle inner(copy);
            QXStreamHandle other;
            other = inner;
            inner.release();
          }
          copy.release();
        });
      }
    }
    // The count is final only once all workers have ended.
    for (auto& t : threads) t.join();
    ASSERT_EQ(deaths, 1) << "round " << round;
  }
}

TEST(QXSharedBuffer, SharesAndFreesTheBlockOnce) {
  void* block = std::malloc(16);
  QXSharedBuffer a(block);
  QXSharedBuffer b(a);
  // Taking the same pointer as a new block would give it two independent counts and free it twice.
  a = block;  // the block already held: nothing changes
  EXPECT_EQ(a.data(), block);
  a.release();
  EXPECT_EQ(b.data(), block);  // still alive: the sanitizer build would flag a free
  static_cast<char*>(b.data())[0] = 1;
  // b is the last holder here, so assigning null both empties the handle and frees the block.
  b = static_cast<void*>(nullptr);
  EXPECT_TRUE(b.isEmpty());
  QXSharedBuffer c(std::malloc(4));
  c = std::malloc(8);  // the old block is freed, the new one taken
  EXPECT_FALSE(c.isEmpty());
}

TEST(QXCriticalSection, RefusesUseBeforeInitAndSecondInit) {
  QXCriticalSection cs;
  EXPECT_EQ(cs.enter(), QXError::kCriticalSection);
  EXPECT_EQ(cs.leave(), QXError::kCriticalSection);
  EXPECT_EQ(cs.init(), 0);
  EXPECT_EQ(cs.init(), QXError::kCriticalSection);
  // The refused second init left the section usable.
  EXPECT_EQ(cs.enter(), 0);
  EXPECT_EQ(cs.leave(), 0);
}

// A kernel object whose waits answer as scripted.
class ScriptedWait final : public standin::kernel::KernelObject {
 public:
  explicit ScriptedWait(DWORD answer) : answer_(answer) {}
  // Ignores the time limit and answers at once, so WAIT_TIMEOUT can be tested without waiting.
  DWORD wait(DWORD) override { return answer_; }

 private:
  DWORD answer_;
};

TEST(QXSync, WaitCountsOnlyAFailedWaitAsFailure) {
  // A timeout and an abandoned object also answer 0, so a caller can't tell from this result that
  // it holds the object.
  for (DWORD answer : {WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT}) {
    HANDLE h = standin::kernel::makeHandle(new ScriptedWait(answer));
    EXPECT_EQ(waitForObject(h), 0) << answer;
    EXPECT_EQ(closeHandleChecked(h), 0);
  }
  HANDLE failing = standin::kernel::makeHandle(new ScriptedWait(WAIT_FAILED));
  EXPECT_EQ(waitForObject(failing), QXError::kWaitFailed);
  EXPECT_EQ(closeHandleChecked(failing), 0);
  EXPECT_EQ(closeHandleChecked(failing), QXError::kCloseHandleFailed);
}

TEST(QXSync, UnnamedMutexLocksAndRefusesAForeignRelease) {
  HANDLE m = createUnnamedMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(releaseMutexChecked(m), QXError::kReleaseMutexFailed);  // not owned
  EXPECT_EQ(waitForObject(m), 0);
  int32_t foreign = -1;
  // Joining at once makes the new thread finish before foreign is read. A mutex can be released
  // just by the thread that locked it, so the lock taken above stays with this thread.
  std::thread([&] { foreign = releaseMutexChecked(m); }).join();
  EXPECT_EQ(foreign, QXError::kReleaseMutexFailed);
  EXPECT_EQ(releaseMutexChecked(m), 0);
  EXPECT_EQ(closeHandleChecked(m), 0);

  LONG count = 5;
  // The helpers return a status, not the new value; the count itself goes 5, 6, 5, 4.
  EXPECT_EQ(atomicIncrement(&count), 0);
  EXPECT_EQ(atomicDecrement(&count), 0);
  EXPECT_EQ(atomicDecrement(&count), 0);
  EXPECT_EQ(count, 4);
}

}  // namespace
