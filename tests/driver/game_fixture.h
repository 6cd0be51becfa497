// Game data files for the end-to-end tests, written in the canonical form the
// utility writes back: 127 lines ended by CR LF, daynums in the file form.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace chronofix::testing {

struct GameFixture {
    std::string header = "3";
    std::string gameDaynum = " 0.00000000000000E+0000";
    std::array<std::string, 6> names{"Alice", "Bob", "", "", "", ""};
    std::array<std::string, 6> playerDaynums{" 0.00000000000000E+0000", " 0.00000000000000E+0000",
                                             " 0.00000000000000E+0000", " 0.00000000000000E+0000",
                                             " 0.00000000000000E+0000", " 0.00000000000000E+0000"};
    std::string trailing = "1";

    // The lines of the file, each with its CR LF.
    std::string text() const {
        std::string out;
        auto line = [&out](const std::string& s) { out += s + "\r\n"; };
        line(header);
        line(gameDaynum);
        for (int p = 0; p < 6; ++p) {
            line(names[p]);
            line(p % 2 == 0 ? "T" : "F");
            line(playerDaynums[p]);
            for (int c = 1; c <= 3; ++c) line(std::to_string(p * 10 + c));
        }
        line("7");
        for (int t = 1; t <= 42; ++t) {
            line(std::to_string(t * 3 - 60));
            line(std::to_string(t % 2 + 1));
        }
        line("Alice");
        line("NONE");
        line("NONE");
        line(trailing);
        return out;
    }
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace chronofix::testing
