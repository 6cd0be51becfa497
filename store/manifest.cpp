/*
 * Turns a BackupManifest into text and back, and takes back only a text whose last line agrees
 * with the bytes before it. Writing builds a line for each kept file, then closes with the count
 * and checksum. Reading goes the other way: the last line is tested first, then each line is split
 * at its blanks and each number must fill its whole word. Names and targets pass through an escape
 * that leaves no blank or line end in them, which is what makes that splitting sound.
 */
#include "store/manifest.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace chronofix {
namespace {

// Written as the first line and demanded unchanged on reading: a text under another heading is
// refused even when its sum is right.
constexpr std::string_view heading = "chronofix backup 1";

// Every byte but the printable ones other than a blank and a backslash as
// \xHH: a word of the text is then one name, whatever bytes the name has.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            // A backslash, an x, two digits and the closing zero fill the five bytes. The byte
            // must be unsigned: a negative char would widen to a negative int and print more than
            // two digits.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out.empty() ? "\\x" : out;  // an empty word stands for the empty text
}

// The reverse of escaped, with none for a broken escape. Bytes outside an escape are taken as they
// stand.
std::optional<std::string> unescaped(std::string_view word) {
    if (word == "\\x") return std::string();
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            out += word[i];
            continue;
        }
        unsigned value = 0;
        // Three more bytes must follow the backslash, which also keeps the pointers below inside
        // the word: at i = 0 a word of four bytes passes, one of three does not.
        if (i + 3 >= word.size() || word[i + 1] != 'x') return std::nullopt;
        auto [end, error] = std::from_chars(word.data() + i + 2, word.data() + i + 4, value, 16);
        // The conversion stops quietly at a byte that is no digit: \x4g would read as 4 but for
        // the test of where it ended.
        if (error != std::errc() || end != word.data() + i + 4) return std::nullopt;
        out += static_cast<char>(value);
        // The loop's own step adds the fourth byte of the escape.
        i += 3;
    }
    return out;
}

std::string hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t sumOf(std::string_view text) {
    platform::Checksum sum;
    sum.add(text.data(), text.size());
    return sum.value();
}

// readFileLine finds the fields by position, so their order and number must change in both places:
// four words for a link, seventeen for a file. The mode is octal on both sides: 420 is written as
// 644.
std::string fileLine(const platform::KeptFile& f) {
    if (f.link) return "link " + escaped(f.name) + " target " + escaped(f.target) + "\n";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", f.mode);
    char modified[40];
    // The nanoseconds keep their leading zeros: 5 of them after second 12 give 12.000000005, and
    // readModified insists on that width.
    std::snprintf(modified, sizeof modified, "%lld.%09lld",
                  static_cast<long long>(f.modifiedSeconds),
                  static_cast<long long>(f.modifiedNanoseconds));
    return "file " + escaped(f.name) + " size " + std::to_string(f.size) + " sum " +
           hex64(f.checksum) + " owner " + std::to_string(f.owner) + " group " +
           std::to_string(f.group) + " mode " + mode + " modified " + modified + " attributes " +
           std::to_string(f.attributes) + " " + hex64(f.attributesSum) + "\n";
}

// True only when the whole word is the number: an empty word, a byte left over or a value too
// large for its type fails.
template <typename Number>
bool number(std::string_view word, Number& value, int base = 10) {
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// Each blank ends a word, so two in a row leave an empty word between them and the line then fails
// its count of words. The views point into `line` and live no longer than its text.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= line.size();) {
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool readModified(std::string_view word, platform::KeptFile& f) {
    const std::size_t dot = word.find('.');
    return dot != std::string_view::npos && number(word.substr(0, dot), f.modifiedSeconds) &&
           word.size() - dot == 10 && number(word.substr(dot + 1), f.modifiedNanoseconds);
}

std::optional<platform::KeptFile> readFileLine(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    platform::KeptFile f;
    std::optional<std::string> name = w.size() > 1 ? unescaped(w[1]) : std::nullopt;
    // A nameless entry is refused, while a link's empty target is let through.
    if (!name || name->empty()) return std::nullopt;
    f.name = *name;
    if (w.size() == 4 && w[0] == "link" && w[2] == "target") {
        std::optional<std::string> target = unescaped(w[3]);
        if (!target) return std::nullopt;
        f.link = true;
        f.target = *target;
        return f;
    }
    const bool shaped = w.size() == 17 && w[0] == "file" && w[2] == "size" && w[4] == "sum" &&
                        w[6] == "owner" && w[8] == "group" && w[10] == "mode" &&
                        w[12] == "modified" && w[14] == "attributes";
    if (!shaped || !number(w[3], f.size) || w[5].size() != 16 || !number(w[5], f.checksum, 16) ||
        !number(w[7], f.owner) || !number(w[9], f.group) || !number(w[11], f.mode, 8) ||
        !readModified(w[13], f) || !number(w[15], f.attributes) || w[16].size() != 16 ||
        !number(w[16], f.attributesSum, 16)) {
        return std::nullopt;
    }
    return f;
}

}  // namespace

std::string manifestText(const BackupManifest& manifest) {
    std::string text = std::string(heading) + "\nmade " + manifest.made + "\nfrom " +
                       escaped(manifest.from) + "\n";
    for (const platform::KeptFile& f : manifest.files) text += fileLine(f);
    // The sum covers `text` as it stands here, without the last line: the concatenation works on a
    // copy.
    return text + "whole " + std::to_string(manifest.files.size()) + " sum " + hex64(sumOf(text)) +
           "\n";
}

std::optional<BackupManifest> readManifestText(std::string_view text) {
    // The last line first: it vouches for the rest.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    // The search starts before the closing line end and so finds the one ahead of the last line.
    // For a text of one line end the start wraps round to the largest position; the last line is
    // then empty and fails the test for four words.
    const std::size_t lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(0, lastStart + 1);
    const std::vector<std::string_view> last =
        words(text.substr(lastStart + 1, text.size() - lastStart - 2));
    std::size_t count = 0;
    std::uint64_t sum = 0;
    if (last.size() != 4 || last[0] != "whole" || last[2] != "sum" || !number(last[1], count) ||
        !number(last[3], sum, 16) || sum != sumOf(body)) {
        return std::nullopt;
    }
    BackupManifest manifest;
    std::size_t at = 0;
    int lineNumber = 0;
    while (at < body.size()) {
        // The body ends with a line end, so one is found for every line.
        const std::size_t end = body.find('\n', at);
        const std::string_view line = body.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != heading) return std::nullopt;
        } else if (lineNumber == 2) {
            if (!line.starts_with("made ")) return std::nullopt;
            manifest.made = line.substr(5);
        } else if (lineNumber == 3) {
            std::optional<std::string> from =
                line.starts_with("from ") ? unescaped(line.substr(5)) : std::nullopt;
            if (!from) return std::nullopt;
            manifest.from = *from;
        } else {
            std::optional<platform::KeptFile> f = readFileLine(line);
            if (!f) return std::nullopt;
            manifest.files.push_back(*f);
        }
    }
    if (lineNumber < 3 || manifest.files.size() != count) return std::nullopt;
    return manifest;
}

}  // namespace chronofix
