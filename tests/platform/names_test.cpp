#include "platform/names.h"

#include <gtest/gtest.h>

#include <string>

namespace chronofix::platform {
namespace {

struct Shown {
    std::string name;
    std::string expected;
};

TEST(QuotedName, EscapesEveryByteATerminalCouldActOn) {
    const Shown cases[] = {
        {"VNT01.DAT", "'VNT01.DAT'"},
        {"", "''"},
        {".vnt04.dat.chronofix-0123456789ab", "'.vnt04.dat.chronofix-0123456789ab'"},
        // An OSC title, a clear screen and a line end: nothing reaches the
        // terminal as a control.
        {"x\x1b]0;owned\x07\x1b[2J\r\n", "'x\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0a'"},
        {std::string("a\0b", 3), "'a\\x00b'"},
        // DEL, a C1 control as UTF-8 (CSI) and a lone 8-bit CSI.
        {"\x7f\xc2\x9b\x9b", "'\\x7f\\xc2\\x9b\\x9b'"},
        // The quoting itself cannot be closed early or doubled into an escape.
        {"it's\\x41", "'it\\'s\\\\x41'"},
    };
    for (const Shown& c : cases) EXPECT_EQ(quotedName(c.name), c.expected) << c.expected;
}

}  // namespace
}  // namespace chronofix::platform
