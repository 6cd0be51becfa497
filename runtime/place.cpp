// The place of a check: the segment is a CRC-16 of the source file's path
// relative to the top of the tree ("store/writegame.cpp"), the offset is the
// line of the check's call. tools/where.sh turns a place back into file:line.
#include "runtime/runstop.h"

namespace chronofix {

namespace {

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection.
std::uint16_t crc16(std::string_view text) {
    std::uint16_t crc = 0xFFFF;
    for (char c : text) {
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            bool top = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    }
    return crc;
}

// The top of the tree, as the compiler names this very file.
std::string_view treeTop() {
    constexpr std::string_view self = "runtime/place.cpp";
    std::string_view here = SourceLocation::current().file_name();
    if (here.ends_with(self)) here.remove_suffix(self.size());
    return here;
}

// A path as named from the top of the tree. A relative path is taken as it
// is; an absolute one from elsewhere (a build made from another copy of the
// tree) keeps what follows the last folder of the tree that it passes
// through, with the "tests/" above a test's folder.
std::string_view relativePath(std::string_view path) {
    std::string_view top = treeTop();
    if (!top.empty() && path.starts_with(top)) return path.substr(top.size());
    if (!path.starts_with('/')) return path;
    std::size_t best = std::string_view::npos;
    for (std::string_view folder : {"/driver/", "/store/", "/clock/", "/runtime/", "/console/",
                                    "/platform/", "/tests/", "/bench/"}) {
        std::size_t at = path.rfind(folder);
        if (at != std::string_view::npos && (best == std::string_view::npos || at > best))
            best = at;
    }
    if (best == std::string_view::npos) return path;
    constexpr std::string_view tests = "/tests";
    if (best >= tests.size() && path.substr(best - tests.size(), tests.size()) == tests) {
        best -= tests.size();
    }
    return path.substr(best + 1);
}

}  // namespace

std::uint16_t segmentOf(std::string_view sourcePath) {
    return crc16(relativePath(sourcePath));
}

Place placeOf(const SourceLocation& where) {
    return Place{segmentOf(where.file_name()), static_cast<std::uint16_t>(where.line() & 0xFFFF)};
}

}  // namespace chronofix
