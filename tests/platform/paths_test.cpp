// Names cut at their last slash, and the names of files beside them.
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace chronofix::platform {
namespace {

TEST(Paths, ANameSplitsIntoItsDirectoryAndItsOwnName) {
    struct Case {
        const char* name;
        const char* directory;
        const char* base;
    };
    const Case cases[] = {
        {"", "", ""},      {"a", "", "a"},      {"/a", "/", "a"},
        {"d/a", "d", "a"}, {"/d/a", "/d", "a"}, {"d/e/a", "d/e", "a"},
        {"d/", "d", ""},   {"/", "/", ""},      {"d//a", "d/", "a"},
        {"//a", "/", "a"}, {"./a", ".", "a"},   {"../VNT01.DAT", "..", "VNT01.DAT"},
    };
    for (const Case& c : cases) {
        PathParts parts = splitPath(c.name);
        EXPECT_EQ(parts.directory, c.directory) << '"' << c.name << '"';
        EXPECT_EQ(parts.base, c.base) << '"' << c.name << '"';
    }
}

// The directory is kept as the name spells it, so the new name is about the
// same directory however it was written.
TEST(Paths, AFileBesideKeepsTheDirectoryAsWritten) {
    struct Case {
        const char* name;
        const char* sibling;
    };
    const Case cases[] = {
        {"a", "b"},       {"/a", "/b"},   {"d/a", "d/b"}, {"/d/a", "/d/b"},
        {"d//a", "d//b"}, {"//a", "//b"}, {"d/", "d/b"},  {"", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(siblingName(c.name, "b"), c.sibling) << '"' << c.name << '"';
    }
}

}  // namespace
}  // namespace chronofix::platform
