/*
 * Checks the id that names a subblock and the slot that holds its bytes. The id tests cover the
 * none value, ordering and equality; the slot tests cover the flag bits and what clear() does with
 * the data. A slot's pointer alone does not tell whether the bytes are borrowed or its own: the
 * kOwnsData flag decides whether clear() frees them.
 */
#include "raster/kv3/QXKV3Subblock.h"

#include <gtest/gtest.h>

namespace {

QXKV3SubblockId id(uint32_t position, uint16_t band, uint8_t subband, uint8_t part) {
  QXKV3SubblockId out;
  out.position = position;
  out.band = band;
  out.subband = subband;
  out.part = part;
  return out;
}

TEST(QXKV3SubblockId, NoneHasEveryBitSetAndAnyNoneFieldEndsAWalk) {
  const QXKV3SubblockId none = QXKV3SubblockId::none();
  EXPECT_EQ(none.position, 0xFFFFFFFFu);
  EXPECT_EQ(none.band, 0xFFFFu);
  EXPECT_EQ(none.subband, 0xFFu);
  EXPECT_EQ(none.part, 0xFFu);
  EXPECT_TRUE(none.isNone());
  EXPECT_FALSE(id(0, 0, 0, 0).isNone());
  EXPECT_TRUE(id(0xFFFFFFFFu, 0, 0, 0).isNone());
  EXPECT_TRUE(id(0, 0xFFFF, 0, 0).isNone());
  EXPECT_TRUE(id(0, 0, 0xFF, 0).isNone());
  EXPECT_TRUE(id(0, 0, 0, 0xFF).isNone());
}

// All ids in the table share subband 3, so the order is checked on the other three fields.
// Equality does look at the subband, as the last line shows.
TEST(QXKV3SubblockId, OrderedByPositionThenBandThenPart) {
  // Each id is before the next one.
  const QXKV3SubblockId ordered[] = {id(0, 0, 3, 0), id(0, 0, 3, 1), id(0, 1, 3, 0), id(1, 0, 3, 0),
                                     id(1, 0, 3, 7), id(1, 2, 3, 0), id(70000, 0, 3, 0)};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
    EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
  }
  // The part decides only after the band, the band only after the position.
  EXPECT_TRUE(id(0, 1, 3, 0) < id(1, 0, 3, 0));
  EXPECT_TRUE(id(0, 0, 3, 9) < id(0, 1, 3, 0));
  EXPECT_FALSE(id(2, 0, 3, 0) < id(2, 0, 3, 0));
  EXPECT_EQ(id(2, 1, 3, 4), id(2, 1, 3, 4));
  EXPECT_NE(id(2, 1, 3, 4), id(2, 1, 4, 4));
}

TEST(QXKV3SubblockSlot, ClearFreesOwnedDataAndLeavesBorrowedData) {
  uint8_t borrowed[3] = {1, 2, 3};
  QXKV3SubblockSlot slot;
  slot.data = borrowed;
  slot.length = 3;
  slot.flags = QXKV3SubblockSlot::kLoaded;
  slot.clear();  // must not free the caller's bytes
  EXPECT_EQ(slot.data, nullptr);
  EXPECT_EQ(slot.flags, 0);
  EXPECT_EQ(borrowed[2], 3);

  // Handed over through kOwnsData: from here on clear() has to free the array, and the test must
  // not.
  slot.data = new uint8_t[5];
  slot.length = 5;
  slot.value16 = 9;
  slot.extra = 4;
  slot.flags = QXKV3SubblockSlot::kLoaded | QXKV3SubblockSlot::kOwnsData | QXKV3SubblockSlot::kHasValue16;
  EXPECT_TRUE(slot.loaded() && slot.ownsData() && slot.hasValue16() && !slot.raw());
  slot.clear();  // the sanitizer build reports a leak when this does not free
  EXPECT_EQ(slot.length, 0u);
  EXPECT_EQ(slot.value16, 0);
  EXPECT_EQ(slot.extra, 0u);
  EXPECT_FALSE(slot.loaded());
}

TEST(QXKV3SubblockSlot, EachFlagHasItsOwnBit) {
  const uint8_t bits[] = {QXKV3SubblockSlot::kRaw, QXKV3SubblockSlot::kOwnsData, QXKV3SubblockSlot::kLoaded,
                          QXKV3SubblockSlot::kHasValue16};
  uint8_t seen = 0;
  for (uint8_t bit : bits) {
    // Removing the lowest set bit leaves zero for a power of two: 4 & 3 is 0, while 6 & 5 is 4.
    EXPECT_EQ(bit & (bit - 1), 0) << int(bit);
    EXPECT_EQ(seen & bit, 0) << int(bit);
    seen |= bit;
  }
}

}  // namespace
