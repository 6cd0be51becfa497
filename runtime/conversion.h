// The two conversions from a token to a number that the value readers and the
// calendar's integer reading share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/real6.h"

namespace chronofix {

// Integer conversion: optional sign, then "$" and hexadecimal digits or decimal
// digits. `ok` is true when the whole text converted; otherwise `value` is 0
// and `stop` is the 0-based index of the character at which the conversion
// failed or stopped (text.size() when the text ended too early).
struct IntegerConversion {
    bool ok = false;
    std::int32_t value = 0;
    std::size_t stop = 0;
};
IntegerConversion convertInteger(std::string_view text);

// Real conversion of a whole token, in WideReal under its own environment; an
// overflow or invalid operation inside it makes it fail (it never ends the run).
struct RealConversion {
    bool ok = false;
    WideReal value = 0.0L;
};
RealConversion convertReal(std::string_view text);

}  // namespace chronofix
