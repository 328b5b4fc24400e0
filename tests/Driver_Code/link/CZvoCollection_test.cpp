#include "Driver_Code/link/CZvoCollection.h"

#include "Driver_Code/link/ZarvoGlobals.h"
#include "tests/support/recorder/ScopedTimeouts.h"

#include <gtest/gtest.h>
#include <winman_standin.h>

#include <thread>
#include <vector>

namespace {

HANDLE Fake(uintptr_t n) { return reinterpret_cast<HANDLE>(0x1000 + 16 * n); }

class CZvoCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(collection_.m_CreateMembers()); }

  std::vector<LONG_PTR> list() {
    LONG_PTR count = -1;
    LONG_PTR ids[kZvoCollectionSlots];
    EXPECT_TRUE(collection_.SelectZvo(0, &count, ids));
    return std::vector<LONG_PTR>(ids, ids + count);
  }

  CZvoCollection collection_;
};

TEST_F(CZvoCollectionTest, AnEmptyCollectionListsNothing) {
  LONG_PTR count = 5;
  LONG_PTR ids[kZvoCollectionSlots];
  for (LONG_PTR& id : ids) id = 7;
  EXPECT_TRUE(collection_.SelectZvo(0, &count, ids));
  EXPECT_EQ(count, 0);
  for (LONG_PTR id : ids) EXPECT_EQ(id, 0);
  EXPECT_EQ(collection_.GetSelectedDeviceHandle(), nullptr);
  EXPECT_EQ(g_dwSelectedUniqueId, -1);
}

TEST_F(CZvoCollectionTest, SixteenRecordersFitAndASeventeenthIsRefused) {
  for (uintptr_t i = 0; i < 16; ++i) EXPECT_TRUE(collection_.AddZvo(Fake(i), 2, 1)) << i;
  EXPECT_FALSE(collection_.AddZvo(Fake(16), 2, 1));
  std::vector<LONG_PTR> ids = list();
  ASSERT_EQ(ids.size(), 16u);
  // The unique id is the device handle.
  for (uintptr_t i = 0; i < 16; ++i) EXPECT_EQ(ids[i], reinterpret_cast<LONG_PTR>(Fake(i)));
}

TEST_F(CZvoCollectionTest, TheListKeepsSlotOrderAndAFreedSlotIsReused) {
  for (uintptr_t i = 0; i < 3; ++i) collection_.AddZvo(Fake(i), 2, 1);
  EXPECT_TRUE(collection_.RemoveZvo(Fake(0)));
  EXPECT_TRUE(collection_.RemoveZvo(Fake(9)));  // not listed: still true
  collection_.AddZvo(Fake(5), 3, 1);
  EXPECT_EQ(list(), (std::vector<LONG_PTR>{reinterpret_cast<LONG_PTR>(Fake(5)), reinterpret_cast<LONG_PTR>(Fake(1)),
                                           reinterpret_cast<LONG_PTR>(Fake(2))}));
}

TEST_F(CZvoCollectionTest, SelectionSetsTheEndpointsByProductId) {
  struct Case {
    DWORD product;
    bool selected;
    DWORD reply;
    DWORD data;
  };
  const Case cases[] = {{2, true, 0x82, 0x84}, {3, true, 0x83, 0x81}, {7, false, 0, 0}};
  uintptr_t n = 0;
  for (const Case& c : cases) {
    HANDLE h = Fake(n++);
    ASSERT_TRUE(collection_.AddZvo(h, c.product, 1));
    g_byOptionalHardware = 0x5A;
    LONG_PTR count = 0;
    LONG_PTR ids[kZvoCollectionSlots];
    EXPECT_EQ(collection_.SelectZvo(reinterpret_cast<LONG_PTR>(h), &count, ids), c.selected) << c.product;
    EXPECT_EQ(g_dwReplyEndpoint, c.reply);
    EXPECT_EQ(g_dwDataEndpoint, c.data);
    EXPECT_EQ(g_byOptionalHardware, c.selected ? 0u : 0x5Au);
    // The selection stays on the member even when its product is unknown.
    EXPECT_EQ(collection_.GetSelectedDeviceHandle(), h);
    EXPECT_EQ(collection_.GetSelectedProductId(), c.product);
  }
}

TEST_F(CZvoCollectionTest, AnUnlistedIdIsNotSelectedAndARemovedSelectionAnswersNothing) {
  collection_.AddZvo(Fake(1), 2, 1);
  LONG_PTR count = 0;
  LONG_PTR ids[kZvoCollectionSlots];
  ASSERT_TRUE(collection_.SelectZvo(reinterpret_cast<LONG_PTR>(Fake(1)), &count, ids));
  EXPECT_FALSE(collection_.SelectZvo(reinterpret_cast<LONG_PTR>(Fake(4)), &count, ids));
  EXPECT_EQ(collection_.GetSelectedDeviceHandle(), Fake(1));

  collection_.RemoveZvo(Fake(1));
  EXPECT_EQ(collection_.GetSelectedDeviceHandle(), nullptr);
  EXPECT_EQ(collection_.GetSelectedProductId(), 0u);
  EXPECT_EQ(collection_.GetSelectedDeviceId(), 0u);
  // The same handle coming back is the selected recorder again.
  collection_.AddZvo(Fake(1), 2, 1);
  EXPECT_EQ(collection_.GetSelectedDeviceHandle(), Fake(1));
}

TEST_F(CZvoCollectionTest, ALockHeldElsewhereMakesTheCallsFail) {
  std::thread holder;
  HANDLE held = nullptr;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  holder = std::thread([&] {
    held = CreateMutexA(nullptr, FALSE, "ZvoCollectionMutex");
    WaitForSingleObject(held, INFINITE);
    SetEvent(ready);
    WaitForSingleObject(done, INFINITE);
    ReleaseMutex(held);
    CloseHandle(held);
  });
  WaitForSingleObject(ready, INFINITE);
  {
    zvotest::ScopedTimeouts noWait(zvotest::With(&ZvoTimeouts::collectionLockMs, 0));
    EXPECT_FALSE(collection_.AddZvo(Fake(1), 2, 1));
  }
  SetEvent(done);
  holder.join();
  CloseHandle(ready);
  CloseHandle(done);
  EXPECT_TRUE(collection_.AddZvo(Fake(1), 2, 1));
}

// A thread that ended holding the lock leaves it abandoned: the next caller
// takes it over.
TEST_F(CZvoCollectionTest, ALockLeftByAThreadThatEndedIsTakenOver) {
  HANDLE held = nullptr;
  std::thread([&] {
    held = CreateMutexA(nullptr, FALSE, "ZvoCollectionMutex");
    WaitForSingleObject(held, INFINITE);
  }).join();
  {
    zvotest::ScopedTimeouts noWait(zvotest::With(&ZvoTimeouts::collectionLockMs, 0));
    EXPECT_TRUE(collection_.AddZvo(Fake(1), 2, 1));
  }
  CloseHandle(held);
}

TEST_F(CZvoCollectionTest, DisplayShowsEverySlot) {
  collection_.AddZvo(Fake(3), 2, 1);
  standin::winman::clearMessageBoxes();
  collection_._DisplayCollectionMembers();
  auto boxes = standin::winman::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ZvoCollection Device Members");
  EXPECT_EQ(boxes[0].type, MB_OK);
  const std::string& text = boxes[0].text;
  EXPECT_EQ(text.rfind("Devices in collection:\n\nDevice 0 (Device Handle = 0x1030; Device UniqueId = 0x1030)", 0), 0u)
      << text;
  EXPECT_NE(text.find("\nDevice 15 (Device Handle = 0x0; Device UniqueId = 0x"), std::string::npos);
}

}  // namespace
