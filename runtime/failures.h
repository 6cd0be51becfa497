// What each failure number means, in the words a sysop reads in a report.
#pragma once

#include <string_view>

namespace chronofix {

// "" for a number that is no failure of the run.
std::string_view failureMeaning(int number);

}  // namespace chronofix
