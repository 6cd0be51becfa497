#include "clock/calendar.h"

#include "runtime/runstop.h"
#include "runtime/conversion.h"

namespace chronofix {

namespace {

// Two digits per month, January to December; February of a common year.
constexpr std::string_view monthLengths = "312831303130313130313031";

constexpr std::int16_t epochYear = 1985;

// Every reading that serves as a month, day, year or month length is narrowed
// to 16 bits under the range check.
std::int16_t narrowed(std::int32_t value, SourceLocation where = SourceLocation::current()) {
    rangeCheck(value, -32768, 32767, where);
    return static_cast<std::int16_t>(value);
}

}  // namespace

std::string subText(std::string_view text, std::int16_t position, std::int16_t count) {
    if (position < 1) position = 1;
    if (static_cast<std::size_t>(position) > text.size()) return {};
    if (count < 0) count = 0;
    return std::string(
        text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count)));
}

ParsedInteger parseInteger(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;  // blanks only, not tabs
    IntegerConversion conversion = convertInteger(text.substr(start));
    if (conversion.ok) return {conversion.value, 0};
    return {0, static_cast<std::int16_t>(start + conversion.stop + 1)};
}

std::int32_t leadingInteger(std::string_view text) {
    std::string read(text);
    ParsedInteger parsed = parseInteger(read);
    if (parsed.errorPosition != 0) {
        read = subText(read, 1, static_cast<std::int16_t>(parsed.errorPosition - 1));
        parsed = parseInteger(read);
    }
    return read.empty() ? 0 : parsed.value;
}

std::string twoDigits(std::string_view text) {
    if (text.size() > 2) return subText(text, static_cast<std::int16_t>(text.size() - 1), 2);
    // Appended rather than built as "0" + string: g++ 12 at -O3 warns of a
    // restrict overlap in the inlined insert that cannot happen.
    if (text.size() == 1) return std::string(1, '0').append(text);
    return std::string(text);
}

bool isLeapYear(std::int16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int16_t daysInMonth(std::int16_t month, std::int16_t year) {
    // The lookup position is formed in 16 bits, as the month is.
    auto position = static_cast<std::int16_t>(2 * month - 1);
    std::int16_t days = narrowed(leadingInteger(subText(monthLengths, position, 2)));
    if (month == 2 && isLeapYear(year)) ++days;
    return days;
}

std::int16_t daysBeforeMonth(std::int16_t month, std::int16_t year) {
    std::int16_t days = 0;
    for (std::int16_t m = 1; m <= month - 1; ++m) {
        days = static_cast<std::int16_t>(days + daysInMonth(m, year));
    }
    return days;
}

std::int32_t dayCountOfDate(std::string_view dateText) {
    std::int16_t month = narrowed(leadingInteger(subText(dateText, 1, 2)));
    std::int16_t day = narrowed(leadingInteger(subText(dateText, 4, 2)));
    std::int16_t year = narrowed(leadingInteger(subText(dateText, 7, 4)));
    if (year < epochYear) return 0;
    std::int32_t yearDays = 0;
    for (std::int16_t y = epochYear; y <= year - 1; ++y) yearDays += isLeapYear(y) ? 366 : 365;
    return daysBeforeMonth(month, year) + yearDays + (day - 1);
}

}  // namespace chronofix
