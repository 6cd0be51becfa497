/*
 * Looks a failure number up in a constant table, row by row, and hands back its fixed wording
 * without allocating.
 */
#include "runtime/failures.h"

namespace chronofix {

namespace {

struct Meaning {
    int number;
    // Views a string literal, so a returned text stays valid for the whole run.
    std::string_view text;
};

// Rows may stand in any order, but the first match wins: a second row for 5 would never be
// reached.
constexpr Meaning meanings[] = {
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "access denied"},
    {6, "invalid file handle"},
    {101, "disk full: a block could not be written whole"},
    {102, "file not named"},
    {103, "file not open"},
    {104, "file not open for reading"},
    {105, "file not open for writing"},
    {106, "not a valid number"},
    {152, "drive not ready"},
    {160, "device write fault"},
    {161, "device read fault"},
    {162, "general failure"},
    {201, "a value out of the range of its field"},
    {205, "a daynum too large for the game's number form"},
    {207, "invalid floating-point operation"},
};

}  // namespace

std::string_view failureMeaning(int number) {
    for (const Meaning& m : meanings) {
        if (m.number == number) return m.text;
    }
    return "";
}

}  // namespace chronofix
