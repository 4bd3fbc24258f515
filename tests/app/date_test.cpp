// The subscription's new expiry date.
#include <gtest/gtest.h>

#include "app/ovend.h"

namespace ovend {
namespace {

struct DateCase {
  std::string_view start;  // the caller's current expiry date
  DateForm form;
  CivilDate today;
  double months;
  const char* expected;  // mm/dd/yy
};

constexpr CivilDate kJan1997{1997, 1, 10};
constexpr CivilDate kJuly4th{1997, 7, 4};

// The start of an extension from one date as the caller's record holds it,
// the way a grant finds it.
CivilDate StartDate(std::string_view text, DateForm form, const CivilDate& today) {
  return LatestStart({ParseDate(text, form)}, today).date;
}

TEST(ExpiryDateTest, NewDates) {
  const DateCase cases[] = {
      // The plain month arithmetic.
      {"03/15/97", DateForm::kMmDdYy, kJan1997, 3, "06/15/97"},
      {"03/15/97", DateForm::kMmDdYy, kJan1997, 11, "02/15/98"},
      {"11/20/99", DateForm::kMmDdYy, kJan1997, 3, "02/20/00"},
      {"05/10/97", DateForm::kMmDdYy, kJan1997, 18, "05/10/98"},  // at most 12 months
      {"05/10/97", DateForm::kMmDdYy, kJan1997, 0, "05/10/97"},
      // The day becomes the last of a shorter month.
      {"01/31/97", DateForm::kMmDdYy, kJan1997, 1, "02/28/97"},
      {"01/31/00", DateForm::kMmDdYy, kJan1997, 1, "02/29/00"},
      {"10/31/97", DateForm::kMmDdYy, kJan1997, 1, "11/30/97"},
      {"08/31/97", DateForm::kMmDdYy, kJan1997, 6, "02/28/98"},
      // No date, an invalid one or "never expires": from today.
      {"NONE", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"none", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"12/31/99", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"00/00/00", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"13/01/97", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"02/30/98", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {std::string_view("\0\0\0\0\0\0\0\0", 8), DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      // A date already past starts from today, too.
      {"03/15/97", DateForm::kMmDdYy, kJuly4th, 3, "10/04/97"},
      {"07/03/97", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      {"07/04/97", DateForm::kMmDdYy, kJuly4th, 1, "08/04/97"},
      // Two-digit years: 70..99 are 19xx, 00..69 20xx.
      {"01/01/70", DateForm::kMmDdYy, kJan1997, 1, "02/10/97"},  // 1970: past
      {"01/01/69", DateForm::kMmDdYy, kJan1997, 1, "02/01/69"},  // 2069: ahead
      // The PCBoard form yymmdd, and today in 2026.
      {"971115", DateForm::kYyMmDd, kJan1997, 3, "02/15/98"},
      {"991231", DateForm::kYyMmDd, kJan1997, 1, "02/10/97"},
      {"970132", DateForm::kYyMmDd, kJan1997, 1, "02/10/97"},
      {"03/15/97", DateForm::kMmDdYy, CivilDate{2026, 12, 22}, 3, "03/22/27"},
      {"01/15/27", DateForm::kMmDdYy, CivilDate{2026, 12, 22}, 1, "02/15/27"},
      // Other separators that BBSes write.
      {"03-15-97", DateForm::kMmDdYy, kJan1997, 3, "06/15/97"},
  };
  for (const auto& c : cases) {
    CivilDate d = AddMonths(StartDate(c.start, c.form, c.today), c.months);
    EXPECT_EQ(FormatDate(d, DateForm::kMmDdYy), c.expected)
        << c.start << " + " << c.months << " on " << c.today.month << "/" << c.today.day << "/"
        << c.today.year;
  }
}

TEST(ExpiryDateTest, FractionalAndNegativeMonths) {
  const CivilDate start{1997, 3, 15};
  EXPECT_EQ(FormatDate(AddMonths(start, 1.5), DateForm::kMmDdYy), "04/15/97");  // 4.5 -> 4
  EXPECT_EQ(FormatDate(AddMonths(start, 2.5), DateForm::kMmDdYy), "06/15/97");  // 5.5 -> 6
  EXPECT_EQ(FormatDate(AddMonths(start, -3), DateForm::kMmDdYy), "12/15/96");
  EXPECT_EQ(FormatDate(AddMonths(start, 1e9), DateForm::kMmDdYy), "03/15/98");
}

TEST(ExpiryDateTest, FormsOfTheDropFiles) {
  const CivilDate d{2001, 2, 3};
  EXPECT_EQ(FormatDate(d, DateForm::kMmDdYy), "02/03/01");
  EXPECT_EQ(FormatDate(d, DateForm::kYyMmDd), "010203");
  EXPECT_EQ(ParseDate(" 03/15/97 ", DateForm::kMmDdYy), (CivilDate{1997, 3, 15}));
  EXPECT_EQ(ParseDate("3/15/97", DateForm::kMmDdYy), std::nullopt);
}

}  // namespace
}  // namespace ovend
