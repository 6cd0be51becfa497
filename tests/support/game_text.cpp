/*
 * Holds a game file as one string per layout line and joins them into bytes on request. The
 * constructor gives each entry of gameLayout a default, and the setters replace lines through
 * line(), where a later call for the same line wins. Texts are not checked against the field's
 * kind, so malformed lines can be built too.
 */
#include "tests/support/game_text.h"

#include <cstdio>
#include <cstdlib>

#include "store/gamelayout.h"

namespace chronofix::testing {

std::string daynumText(std::int64_t quarters) {
    // The general path would take the single digit "0" for hundredths and give the exponent -2.
    if (quarters == 0) return " 0.00000000000000E+0000";
    std::string digits = std::to_string(std::llabs(quarters) * 25);  // the value times 100
    // The digits count hundredths, so three of them mean a power of zero: 5 quarters give "125"
    // and " 1.25000000000000E+0000", 1 quarter gives "25" and " 2.50000000000000E-0001".
    int exponent = static_cast<int>(digits.size()) - 3;
    std::string mantissa = digits.substr(1);
    // Pads with zeros but also cuts, so the form is sure to be exact only up to 15 digits in all.
    mantissa.resize(14, '0');
    char power[16];
    std::snprintf(power, sizeof power, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return std::string(quarters < 0 ? "-" : " ") + digits[0] + "." + mantissa + power;
}

std::string joined(const std::vector<std::string>& lines, std::string_view end) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += end;
    }
    return bytes;
}

namespace {

std::string emptyValue(const GameLine& line) {
    switch (line.kind) {
        case LineKind::integer:
            return line.field == GameField::trailingValue    ? "1"
                   : line.field == GameField::territoryOwner ? "1"
                                                             : "0";
        case LineKind::daynum:
            return daynumText(0);
        case LineKind::text:
            return line.field == GameField::closingText ? "NONE" : "";
        case LineKind::flag:
            return "F";
    }
    return "";
}

}  // namespace

GameText::GameText() {
    for (const GameLine& line : gameLayout) lines_.push_back(emptyValue(line));
}

GameText& GameText::line(int number, std::string text) {
    // Number 1 is index 0. Number 0 wraps to a huge index, so at() throws for it as it does past
    // the end.
    lines_.at(static_cast<std::size_t>(number - 1)) = std::move(text);
    return *this;
}

GameText& GameText::header(std::string text) {
    return line(headerLine, std::move(text));
}
GameText& GameText::gameDaynum(std::string text) {
    return line(gameDaynumLine, std::move(text));
}
GameText& GameText::playerName(int player, std::string text) {
    return line(playerNameLine(player), std::move(text));
}
GameText& GameText::playerFlag(int player, bool flag) {
    return line(playerFlagLine(player), flag ? "T" : "F");
}
GameText& GameText::playerDaynum(int player, std::string text) {
    return line(playerDaynumLine(player), std::move(text));
}
GameText& GameText::playerCounter(int player, int counter, std::int32_t value) {
    return line(playerCounterLine(player, counter), std::to_string(value));
}
GameText& GameText::gameByte(std::int32_t value) {
    return line(gameByteLine, std::to_string(value));
}
GameText& GameText::territory(int territory, std::int32_t value, std::int32_t owner) {
    line(territoryValueLine(territory), std::to_string(value));
    return line(territoryOwnerLine(territory), std::to_string(owner));
}
GameText& GameText::closingText(int i, std::string text) {
    return line(closingTextLine(i), std::move(text));
}
GameText& GameText::trailing(std::string text) {
    return line(trailingLine, std::move(text));
}

}  // namespace chronofix::testing
