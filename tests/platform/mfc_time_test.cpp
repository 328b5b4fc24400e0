// The date-and-time classes of the application-framework stand-in.
#include <afxwin.h>

#include <gtest/gtest.h>

namespace {

// Checks COleDateTime and CTime by converting in both directions: calendar fields to a day number,
// and the day number back to fields and a weekday. Invalid input must show in the status and in
// the sentinel values of the getters, not as an exception. The last test ties the two classes
// together through the current clock.
TEST(COleDateTime, DatesAsDaysFrom1899_12_30) {
  struct Case {
    int y, mo, d, h, mi, s;
    DATE date;
    int dayOfWeek;
  };
  // Weekdays run from 1 for Sunday to 7 for Saturday. In a negative date the whole part counts
  // days back but the fraction still counts forward from midnight: -1.25 is one day before the
  // base date, at 06:00.
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0, 7},
      {1900, 1, 1, 0, 0, 0, 2.0, 2},
      {2000, 1, 1, 0, 0, 0, 36526.0, 7},
      {2000, 1, 1, 12, 0, 0, 36526.5, 7},
      {2026, 7, 14, 10, 30, 15, 46217.0 + (10 * 3600 + 30 * 60 + 15) / 86400.0, 3},
      {2000, 2, 29, 0, 0, 0, 36585.0, 3},
      {2099, 12, 31, 23, 59, 59, 73050.0 + 86399 / 86400.0, 5},
      {1899, 12, 29, 6, 0, 0, -1.25, 6},
  };
  for (const Case& c : cases) {
    const COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    ASSERT_EQ(t.GetStatus(), COleDateTime::valid) << c.y << "-" << c.mo << "-" << c.d;
    // 1e-9 of a day is under 0.1 ms, far finer than one second.
    EXPECT_NEAR(static_cast<DATE>(t), c.date, 1e-9) << c.y << "-" << c.mo << "-" << c.d;
    const COleDateTime back(c.date);
    EXPECT_EQ(back.GetYear(), c.y);
    EXPECT_EQ(back.GetMonth(), c.mo);
    EXPECT_EQ(back.GetDay(), c.d);
    EXPECT_EQ(back.GetHour(), c.h);
    EXPECT_EQ(back.GetMinute(), c.mi);
    EXPECT_EQ(back.GetSecond(), c.s);
    EXPECT_EQ(back.GetDayOfWeek(), c.dayOfWeek) << c.y << "-" << c.mo << "-" << c.d;
  }
}

TEST(COleDateTime, FieldsThatNameNoDateAreInvalid) {
  // Each row breaks one field; 2026 is no leap year, and the last two rows lie just outside the
  // years 100 to 9999.
  const int bad[][6] = {{2026, 13, 1, 0, 0, 0}, {2026, 2, 29, 0, 0, 0}, {2026, 4, 31, 0, 0, 0}, {2026, 1, 0, 0, 0, 0},
                        {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0}, {2026, 1, 1, 0, 0, 60}, {99, 1, 1, 0, 0, 0},
                        {10000, 1, 1, 0, 0, 0}};
  for (const auto& f : bad) {
    const COleDateTime t(f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid) << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3];
    EXPECT_EQ(static_cast<DATE>(t), 0.0);
    EXPECT_EQ(t.GetYear(), -1);
    EXPECT_EQ(t.GetDayOfWeek(), -1);
  }
  // Three million days lead past the year 9999.
  EXPECT_EQ(COleDateTime(3e6).GetStatus(), COleDateTime::invalid);
}

TEST(DateTime, CurrentLocalTimeAgrees) {
  const CTime now = CTime::GetCurrentTime();
  const COleDateTime ole = COleDateTime::GetCurrentTime();
  EXPECT_EQ(ole.GetStatus(), COleDateTime::valid);
  EXPECT_GE(ole.GetYear(), 2020);
  // The clocks are read one after the other, so only the years are compared.
  EXPECT_EQ(ole.GetYear(), now.GetYear());
  const CTime fixed(2026, 7, 14, 10, 30, 15);
  EXPECT_EQ(fixed.GetYear(), 2026);
  EXPECT_EQ(fixed.GetMonth(), 7);
  EXPECT_EQ(fixed.GetDay(), 14);
  EXPECT_EQ(fixed.GetHour(), 10);
  EXPECT_EQ(fixed.GetMinute(), 30);
  EXPECT_EQ(fixed.GetSecond(), 15);
  EXPECT_EQ(fixed.GetDayOfWeek(), 3);  // a Tuesday
}

}  // namespace
