// A builder of game data files for the tests, the fault campaign and the
// benchmark: the 127 lines of the layout as texts, each set by the field it
// carries, so that a file can be written down value by value and still say
// exactly which bytes it holds. Daynums are written as counts of quarter days,
// whose file form is exact and can be worked out without the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chronofix::testing {

// The file form of a daynum of `quarters` quarter days: a sign or blank, one
// digit, the point, 14 digits, "E" and a signed four-digit power of ten.
std::string daynumText(std::int64_t quarters);

// Each line as text, ended by `end`.
std::string joined(const std::vector<std::string>& lines, std::string_view end = "\r\n");

class GameText {
  public:
    // Every integer 0, every daynum 0, names empty, flags "F", closing texts
    // "NONE" and a trailing value of 1.
    GameText();

    GameText& header(std::string text);
    GameText& gameDaynum(std::string text);
    GameText& playerName(int player, std::string text);
    GameText& playerFlag(int player, bool flag);
    GameText& playerDaynum(int player, std::string text);
    GameText& playerCounter(int player, int counter, std::int32_t value);
    GameText& gameByte(std::int32_t value);
    GameText& territory(int territory, std::int32_t value, std::int32_t owner);
    GameText& closingText(int i, std::string text);
    GameText& trailing(std::string text);
    // Any line by its number, counted from 1.
    GameText& line(int number, std::string text);

    const std::vector<std::string>& lines() const { return lines_; }
    std::string text(std::string_view end = "\r\n") const { return joined(lines_, end); }

  private:
    std::vector<std::string> lines_;
};

}  // namespace chronofix::testing
