// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/property_conditions.h"

#include "core/base/text.h"
#include "core/columns/properties.h"
#include "core/search/conditions.h"

namespace tessary::search {
namespace {

// The last moment of the period a date text names: "2019" ends on
// 20191231235959, "2019-06" on the last second of June.
std::int64_t Period_End(std::string_view text, std::int64_t start) {
  // The length of the trimmed text tells how precise the date is: 4 characters are a year, 7 a
  // month, 10 a day, 13 an hour, 16 a minute; anything longer names one second and is its own end.
  const std::string_view t = Trim(text);
  // Cuts the fields out of yyyymmddhhmmss by division: 20190601143005 gives 2019, then 6, then 1.
  std::int64_t year = start / 10000000000, month = start / 100000000 % 100,
               day = start / 1000000 % 100;
  auto at = [&](std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi,
                std::int64_t s) { return ((((y * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + s; };
  if (t.size() <= 4) return at(year, 12, 31, 23, 59, 59);
  // Day 31 serves every month because the result is only compared, never shown: 20190631235959
  // lies above every moment of June and below 20190701000000.
  if (t.size() <= 7) return at(year, month, 31, 23, 59, 59);
  if (t.size() <= 10) return at(year, month, day, 23, 59, 59);
  // Adding works on the digits as long as the start has zero minutes and seconds: 20190601140000 +
  // 5959 is 20190601145959.
  if (t.size() <= 13) return start + 5959;
  if (t.size() <= 16) return start + 59;
  return start;
}

// A stored value counts as a date when it has the shape of one beyond a
// bare year ("2019-06-01", "2019:06:01 14:30:05").
bool Looks_Like_Date(std::string_view v) {
  v = Trim(v);
  // The size test comes first so that v[4] exists. A plain number such as 12345678 fails on its
  // fifth character and is left to the number comparison.
  return v.size() >= 7 && (v[4] == '-' || v[4] == ':') && columns::Property_Date(v).has_value();
}

// Leaves `c` untouched when the text is no date, so a caller may ignore the result and go on to
// read the value as a number.
bool Set_Date(Property_Condition& c, std::string_view value) {
  auto start = columns::Property_Date(value);
  if (!start) return false;
  c.date_low = *start;
  c.date_high = Period_End(value, *start);
  return true;
}

}  // namespace

std::optional<Property_Condition> Parse_Property_Condition(std::string_view key,
                                                           std::string_view op,
                                                           std::string_view value,
                                                           std::string& error) {
  Property_Condition c;
  c.key = std::string(Trim(key));
  if (c.key.empty()) {
    error = "a property condition needs a property name";
    return std::nullopt;
  }
  const std::string o = Lower_Case(std::string(Trim(op)));
  value = Trim(value);
  if (o == "contains" || o == "~") {
    c.op = Property_Condition::Op::Contains;
    c.text = Lower_Case(std::string(value));
    return c;
  }
  if (o == "range") {
    c.op = Property_Condition::Op::Range;
    // The first ".." splits the value: "10..20" gives "10" and "20".
    const std::size_t dots = value.find("..");
    if (dots == std::string_view::npos) {
      error = "a range is written LOW..HIGH";
      return std::nullopt;
    }
    const std::string_view low = value.substr(0, dots), high = value.substr(dots + 2);
    // Only a scratch target for the upper bound: its date_high, the last moment of the upper
    // period, closes the range, so "2018..2019" runs to 20191231235959.
    Property_Condition hi;
    if (Set_Date(c, low) && Set_Date(hi, high)) {
      c.date_high = hi.date_high;
      return c;
    }
    // The lower bound may have been a date while the upper was not. A date left behind here would
    // make Property_Conditions_Pass compare dates in a range of numbers.
    c.date_low.reset();
    c.date_high.reset();
    c.low = columns::Property_Number(low);
    c.high = columns::Property_Number(high);
    if (!c.low || !c.high) {
      error = "the range " + std::string(value) + " is neither of numbers nor of dates";
      return std::nullopt;
    }
    return c;
  }
  if (o == "=" || o == "==" || o == "<" || o == ">") {
    c.op = o == "<" ? Property_Condition::Op::Less
                    : o == ">" ? Property_Condition::Op::Greater : Property_Condition::Op::Equal;
    // Every reading of the value is kept, since the stored value decides which one is used: "2019"
    // is a year against "2019-06-01" and a number against "2019".
    Set_Date(c, value);
    c.low = c.high = columns::Property_Number(value);
    c.text = Lower_Case(std::string(value));
    // Text has no order here, so "<" and ">" need a number or a date; "=" can always fall back on
    // the text.
    if (c.op != Property_Condition::Op::Equal && !c.low && !c.date_low) {
      error = "\"" + o + "\" compares numbers or dates, not \"" + std::string(value) + "\"";
      return std::nullopt;
    }
    return c;
  }
  error = "unknown property operator \"" + std::string(op) + "\" (contains, =, <, >, range)";
  return std::nullopt;
}

bool Property_Conditions_Pass(const std::vector<Property_Condition>& conditions,
                              std::string_view properties) {
  for (const Property_Condition& c : conditions) {
    const std::string value = columns::Find_Property(properties, c.key);
    // An empty value counts as a missing property and fails the whole list.
    if (value.empty()) return false;
    using Op = Property_Condition::Op;
    if (c.op == Op::Contains) {
      if (Text_Contains(c.text, value) == 0) return false;
      continue;
    }
    if (c.date_low && Looks_Like_Date(value)) {
      const std::int64_t d = *columns::Property_Date(value);
      // Less means before the period and Greater after its end, so "> 2019" rejects
      // 20190601000000, which lies inside the year. Equal and Range both ask whether the moment
      // falls inside the period.
      const bool pass = c.op == Op::Less      ? d < *c.date_low
                        : c.op == Op::Greater ? d > *c.date_high
                                              : d >= *c.date_low && d <= *c.date_high;
      if (!pass) return false;
      continue;
    }
    const std::optional<double> n = columns::Property_Number(value);
    // For Equal the parser set low and high to the same number, so the inclusive test is plain
    // equality.
    if (c.low && n) {
      const bool pass = c.op == Op::Less      ? *n < *c.low
                        : c.op == Op::Greater ? *n > *c.low
                                              : *n >= *c.low && *n <= *c.high;
      if (!pass) return false;
      continue;
    }
    // Neither dates nor numbers fit both sides. Only Equal can still pass, by its lower-cased
    // text; an ordering or a range fails.
    if (c.op != Op::Equal || Lower_Case(value) != c.text) return false;
  }
  return true;
}

}  // namespace tessary::search
