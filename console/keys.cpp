// Escape sequences are taken by their ECMA-48 grammar: CSI (ESC [) then
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F and one final byte
// 0x40-0x7E; SS3 (ESC O) then the same. So a sequence the console does not
// know is still taken whole. The keys known, as xterm, VT220 and the Linux
// console send them (a modifier parameter, CSI 1 ; 5 C, is ignored):
//
//   CSI/SS3 A B C D        Up 72, Down 80, Right 77, Left 75
//   CSI/SS3 H F            Home 71, End 79
//   CSI/SS3 P Q R S        F1 to F4 (59 to 62)
//   CSI n ~                1 Home, 2 Ins 82, 3 Del 83, 4 End, 5 PgUp 73,
//                          6 PgDn 81, 7 Home, 8 End, 11 to 15 F1 to F5,
//                          17 to 21 F6 to F10 (64 to 68), 23 F11 133, 24 F12 134
//   CSI Z                  Shift-Tab 15
//   CSI [ A to E           F1 to F5 of the Linux console
//   ESC letter             Alt with the letter (its scan code)
#include "console/keys.h"

#include <array>

#include "console/cp437.h"

namespace chronofix {

namespace {

constexpr std::uint8_t escapeByte = 27;
constexpr std::uint8_t ctrlCByte = 3;
constexpr std::uint8_t deleteByte = 127;
constexpr std::uint8_t backspaceCode = 8;
constexpr int longestSequence = 64;

DecodedKey character(std::uint8_t code, int length) {
    return {KeyKind::character, code, length};
}
DecodedKey extended(std::uint8_t scan, int length) {
    return {KeyKind::extended, scan, length};
}
DecodedKey unknown(int length) {
    return {KeyKind::unknown, 0, length};
}
DecodedKey needMore() {
    return {};
}

bool isParameter(std::uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}
bool isIntermediate(std::uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}
bool isFinal(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

std::uint8_t at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

struct ScanCodeOf {
    int key;  // a final byte, or the number of a CSI n ~ sequence
    std::uint8_t scanCode;
};

// The final letters shared by CSI and SS3: Up, Down, Right, Left, Home, End, F1 to F4.
constexpr std::array<ScanCodeOf, 10> letterKeys = {{{'A', 72},
                                                    {'B', 80},
                                                    {'C', 77},
                                                    {'D', 75},
                                                    {'H', 71},
                                                    {'F', 79},
                                                    {'P', 59},
                                                    {'Q', 60},
                                                    {'R', 61},
                                                    {'S', 62}}};

// CSI n ~: the editing keys and the function keys.
constexpr std::array<ScanCodeOf, 20> tildeKeys = {
    {{1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},   {6, 81},  {7, 71},
     {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63}, {17, 64},
     {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134}}};

template <std::size_t n>
std::uint8_t scanCodeIn(const std::array<ScanCodeOf, n>& table, int key) {
    for (const ScanCodeOf& k : table) {
        if (k.key == key) return k.scanCode;
    }
    return 0;
}

// The PC scan codes of the letter keys, for Alt with a letter.
std::uint8_t altLetterScanCode(std::uint8_t b) {
    static constexpr std::array<std::uint8_t, 26> codes = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,   // a to m
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};  // n to z
    if (b >= 'a' && b <= 'z') return codes[b - 'a'];
    if (b >= 'A' && b <= 'Z') return codes[b - 'A'];
    return 0;
}

// The meaning of a whole CSI or SS3 sequence: `params` the parameter bytes,
// `intermediates` whether any came, `final` its final byte.
DecodedKey meaningOf(bool csi, std::string_view params, bool intermediates, char final,
                     int length) {
    bool privateMarker = !params.empty() && at(params, 0) >= 0x3C;  // < = > ?
    if (intermediates || privateMarker) return unknown(length);
    int first = 0;
    for (char p : params) {
        if (p < '0' || p > '9') break;
        first = first * 10 + (p - '0');
        if (first > 9999) return unknown(length);
    }
    std::uint8_t scan = 0;
    if (final == '~' && csi) {
        scan = scanCodeIn(tildeKeys, first);
    } else if (final == 'Z' && csi) {
        scan = 15;
    } else {
        scan = scanCodeIn(letterKeys, final);
    }
    return scan != 0 ? extended(scan, length) : unknown(length);
}

// ESC [ or ESC O and what follows: `bytes` starts with the ESC.
DecodedKey sequence(std::string_view bytes, bool force) {
    bool csi = at(bytes, 1) == '[';
    std::size_t i = 2;
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (csi && bytes.size() > 2 && bytes[2] == '[') {
        if (bytes.size() < 4) return force ? unknown(3) : needMore();
        char f = bytes[3];
        if (f >= 'A' && f <= 'E') return extended(static_cast<std::uint8_t>(59 + f - 'A'), 4);
        return isFinal(at(bytes, 3)) ? unknown(4) : unknown(3);
    }
    std::size_t paramsEnd = i;
    while (paramsEnd < bytes.size() && isParameter(at(bytes, paramsEnd))) ++paramsEnd;
    std::size_t end = paramsEnd;
    while (end < bytes.size() && isIntermediate(at(bytes, end))) ++end;
    if (end == bytes.size()) {
        if (!force && end < longestSequence) return needMore();
        return unknown(static_cast<int>(end));
    }
    // A byte that cannot stand in a sequence cuts it short; it is a key of its own.
    if (!isFinal(at(bytes, end))) return unknown(static_cast<int>(end));
    return meaningOf(csi, bytes.substr(i, paramsEnd - i), end > paramsEnd, bytes[end],
                     static_cast<int>(end + 1));
}

DecodedKey afterEscape(std::string_view bytes, bool force) {
    if (bytes.size() == 1) return force ? character(escapeByte, 1) : needMore();
    std::uint8_t next = at(bytes, 1);
    if (next == '[' || next == 'O') return sequence(bytes, force);
    std::uint8_t alt = altLetterScanCode(next);
    if (alt != 0) return extended(alt, 2);
    // Another Esc or a control key after it: the first Esc stands alone.
    if (next < 32 || next == escapeByte || next == deleteByte) return character(escapeByte, 1);
    return unknown(2);  // Alt with some other key
}

int utf8Length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

DecodedKey utf8Character(std::string_view bytes, bool force) {
    int length = utf8Length(at(bytes, 0));
    if (length == 0) return {KeyKind::ignored, 0, 1};
    std::uint32_t cp = at(bytes, 0) & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if (static_cast<std::size_t>(k) >= bytes.size())
            return force ? DecodedKey{KeyKind::ignored, 0, k} : needMore();
        std::uint8_t b = at(bytes, static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) return {KeyKind::ignored, 0, k};
        cp = (cp << 6) | (b & 0x3F);
    }
    int byte = byteOfCodePoint(cp);
    if (byte < 0) return {KeyKind::ignored, 0, length};
    return character(static_cast<std::uint8_t>(byte), length);
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool utf8, bool force) {
    std::uint8_t b = at(bytes, 0);
    if (b == escapeByte) return afterEscape(bytes, force);
    if (b == ctrlCByte) return {KeyKind::ctrlBreak, 0, 1};
    if (b == deleteByte || b == backspaceCode) return character(backspaceCode, 1);
    if (b == 0) return extended(3, 1);  // Ctrl-@, as the PC gives it
    if (b < 0x80) return character(b, 1);
    if (!utf8) return {KeyKind::ignored, 0, 1};
    return utf8Character(bytes, force);
}

}  // namespace chronofix
