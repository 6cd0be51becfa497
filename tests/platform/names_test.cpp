#include "platform/names.h"

#include <gtest/gtest.h>

#include <stdlib.h>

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
    for (const Shown& c : cases) EXPECT_EQ(quotedName(c.name, false), c.expected) << c.expected;
}

// In a UTF-8 locale a whole character is shown as itself; a control among
// them, a character that turns or hides the text around it, and every byte
// that is no UTF-8 are escaped as before.
TEST(QuotedName, AUtf8LocaleShowsCharactersButNoControls) {
    const Shown cases[] = {
        {"\xe2\x88\x92\xe2\x88\x92report", "'\xe2\x88\x92\xe2\x88\x92report'"},  // U+2212
        {"Spielst\xc3\xa4nde \xf0\x9f\x8e\xb2", "'Spielst\xc3\xa4nde \xf0\x9f\x8e\xb2'"},
        {"\x1b[2J\r", "'\\x1b[2J\\x0d'"},
        // CSI as UTF-8, right-to-left override, zero width space, BOM.
        {"a\xc2\x9b[2J", "'a\\xc2\\x9b[2J'"},
        {"x\xe2\x80\xaeTAD.10TNV", "'x\\xe2\\x80\\xaeTAD.10TNV'"},
        {"\xe2\x80\x8b\xef\xbb\xbf", "'\\xe2\\x80\\x8b\\xef\\xbb\\xbf'"},
        // A lone continuation byte, a cut character, an overlong '/', a
        // surrogate, a code point past U+10FFFF, Latin-1.
        {"\x80", "'\\x80'"},
        {"a\xe2\x88", "'a\\xe2\\x88'"},
        {"\xc0\xaf", "'\\xc0\\xaf'"},
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},
        {"caf\xe9", "'caf\\xe9'"},
        {"it's", "'it\\'s'"},
    };
    for (const Shown& c : cases) EXPECT_EQ(quotedName(c.name, true), c.expected) << c.expected;
}

// The locale is the first of LC_ALL, LC_CTYPE and LANG that is set.
TEST(QuotedName, TheLocaleDecides) {
    struct Setting {
        const char* all;
        const char* ctype;
        const char* lang;
        bool utf8;
    };
    const Setting settings[] = {
        {nullptr, nullptr, "de_DE.UTF-8", true}, {nullptr, "C", "de_DE.UTF-8", false},
        {"en_US.utf8", "C", nullptr, true},      {"", nullptr, "C.UTF-8", true},
        {nullptr, nullptr, nullptr, false},      {"POSIX", nullptr, "C.UTF-8", false},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    };
    for (const Setting& s : settings) {
        set("LC_ALL", s.all);
        set("LC_CTYPE", s.ctype);
        set("LANG", s.lang);
        EXPECT_EQ(localeIsUtf8(), s.utf8)
            << (s.all ? s.all : "-") << (s.ctype ? s.ctype : "-") << (s.lang ? s.lang : "-");
        EXPECT_EQ(quotedName("\xc3\xa4"), s.utf8 ? "'\xc3\xa4'" : "'\\xc3\\xa4'");
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) ::unsetenv(name);
}

}  // namespace
}  // namespace chronofix::platform
