// The calendar day count: a date text MM/DD/YYYY becomes the number of whole
// days since 1 January 1985. The date travels as text, read with the short
// text rules of runtime/shorttext.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace chronofix {

bool isLeapYear(std::int16_t year);
std::int16_t daysInMonth(std::int16_t month, std::int16_t year);
std::int16_t daysBeforeMonth(std::int16_t month, std::int16_t year);

// Whole days since 1 January 1985 of a date text MM/DD/YYYY, 0 for a year
// before 1985. The date is not validated. Counted in 32 bits, so the count
// stays right for every year the four characters can hold.
std::int32_t dayCountOfDate(std::string_view dateText);

}  // namespace chronofix
