/*
 * Turns a DateTime's fields into zero-padded clock and month-first date text, without checking
 * their ranges.
 */
#include <cstdio>

#include "platform/platform.h"

namespace lintel {

std::string HourMinuteText(const DateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

std::string TimeOfDayText(const DateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100,
                t.second % 100);
  return text;
}

std::string DateText(const DateTime& t) {
  char text[16];
  // The remainders cap each field's width: even -99--99--9999 takes 13 characters, so text never
  // truncates.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return text;
}

}  // namespace lintel
