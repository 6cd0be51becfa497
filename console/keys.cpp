// What the decoder reads. Only the terminal's own control bytes (C0 and DEL)
// and its sequences are keys; everything else is typed text.
//
// Sequences are taken by their ECMA-48 grammar, so one the console does not
// know is still taken whole. Their introducers: ESC [ (CSI), ESC O (SS3),
// ESC ] P _ ^ X (the control strings OSC, DCS, APC, PM, SOS), and the
// eight-bit C1 forms of all of them (0x9B, 0x8F, 0x9D, 0x90, 0x9F, 0x9E,
// 0x98), raw in Latin-1 and encoded in UTF-8. CSI and SS3 go on with
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F and one final
// byte 0x40-0x7E; a control string goes on to its terminator, ST (ESC \ or
// 0x9C) or BEL.
//
// Keys, as xterm, VT220 and the Linux console send them (a modifier
// parameter, CSI 1 ; 5 C, is ignored):
//
//   CSI/SS3 A B C D        Up 72, Down 80, Right 77, Left 75
//   CSI/SS3 H F            Home 71, End 79
//   CSI/SS3 P Q R S        F1 to F4 (59 to 62); CSI R only without parameters
//   CSI n ~                1 Home, 2 Ins 82, 3 Del 83, 4 End, 5 PgUp 73,
//                          6 PgDn 81, 7 Home, 8 End, 11 to 15 F1 to F5,
//                          17 to 21 F6 to F10 (64 to 68), 23 F11 133, 24 F12 134
//   CSI Z                  Shift-Tab 15
//   CSI [ A to E           F1 to F5 of the Linux console
//   SS3 M, SS3 X, SS3 j-y  the keypad in application mode: Enter, = and * + , - . / 0-9
//   CR, LF, CR LF, CR NUL  Enter
//
// No keys at all, since they are the terminal's answers and not typing:
//
//   CSI ? < = > ...        replies with a private marker: device attributes,
//                          mode reports, SGR mouse reports
//   CSI ... with an intermediate byte (mode reports CSI ... $ y)
//   CSI n ; m R            cursor position report
//   CSI I, CSI O           focus in, focus out
//   CSI M b x y            X10 mouse report (three bytes after the M)
//   CSI ... M, CSI ... m   urxvt mouse report
//   CSI ... c n t x y      device attributes, status, window and parameter reports
//   CSI 200 ~, CSI 201 ~   the bracketed-paste markers (what lies between is typed text)
//   the control strings    OSC and DCS replies, APC, PM and SOS strings
//
// Esc followed by a byte that starts no sequence is the Esc key, and the byte
// is a key of its own. A sequence that is never finished (or is cut by a
// byte that cannot stand in it) is taken apart: its Esc is the Esc key and
// the bytes after it are read again as keys, so nothing typed is lost.
#include "console/keys.h"

#include <array>

#include "console/controlbytes.h"
#include "console/cp437.h"

namespace chronofix {

namespace {

constexpr std::uint8_t stringTerminator = 0x9C;
constexpr std::uint8_t utf8C1Lead = 0xC2;  // the first byte of U+0080 to U+00BF
constexpr std::size_t longestSequence = 64;
// Replies such as colours or clipboard contents are long; no terminal sends
// more unasked.
constexpr std::size_t longestString = 4096;
constexpr int mouseReportBytes = 3;

DecodedKey character(std::uint8_t code, std::size_t length) {
    return {KeyKind::character, code, static_cast<int>(length)};
}
DecodedKey extended(std::uint8_t scan, std::size_t length) {
    return {KeyKind::extended, scan, static_cast<int>(length)};
}
DecodedKey unknown(std::size_t length) {
    return {KeyKind::unknown, 0, static_cast<int>(length)};
}
DecodedKey nothing(std::size_t length) {
    return {KeyKind::nothing, 0, static_cast<int>(length)};
}
DecodedKey standIn(std::size_t length) {
    return character(standInCharacter, length);
}
DecodedKey needMore(bool begun) {
    return {KeyKind::needMore, 0, 0, begun};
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
bool isContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

std::uint8_t at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// ---- Sequences ----

enum class Introducer : std::uint8_t { none, csi, ss3, controlString };

struct Opening {
    Introducer kind = Introducer::none;
    std::size_t length = 0;  // bytes of the introducer
};

Introducer afterEscapeByte(std::uint8_t b) {
    switch (b) {
        case '[':
            return Introducer::csi;
        case 'O':
            return Introducer::ss3;
        case ']':
        case 'P':
        case '_':
        case '^':
        case 'X':
            return Introducer::controlString;
        default:
            return Introducer::none;
    }
}

// The eight-bit form of an introducer (a C1 control, 0x80 to 0x9F).
Introducer c1Introducer(std::uint32_t c) {
    switch (c) {
        case 0x9B:
            return Introducer::csi;
        case 0x8F:
            return Introducer::ss3;
        case 0x90:
        case 0x98:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            return Introducer::controlString;
        default:
            return Introducer::none;
    }
}

// A sequence that is no sequence after all: the Esc is the Esc key; an
// eight-bit introducer, which nobody can type, enters as the stand-in.
DecodedKey takenApart(std::string_view bytes, const Opening& o) {
    if (at(bytes, 0) == controlbytes::escape) return character(controlbytes::escape, 1);
    return standIn(o.length);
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

constexpr int pasteStart = 200;
constexpr int pasteEnd = 201;

template <std::size_t n>
std::uint8_t scanCodeIn(const std::array<ScanCodeOf, n>& table, int key) {
    for (const ScanCodeOf& k : table) {
        if (k.key == key) return k.scanCode;
    }
    return 0;
}

// The keypad in application mode sends SS3 and a letter for its keys.
std::uint8_t keypadCharacter(char final) {
    static constexpr std::string_view keypad = "*+,-./0123456789";  // SS3 j to y
    if (final == 'M') return controlbytes::carriageReturn;
    if (final == 'X') return '=';
    if (final >= 'j' && final <= 'y') return static_cast<std::uint8_t>(keypad[final - 'j']);
    return 0;
}

// Finals that only the terminal's reports end with, never a key.
bool isReport(char final, bool hasParameters) {
    switch (final) {
        case 'c':  // device attributes
        case 'n':  // status
        case 't':  // window size and state
        case 'x':  // terminal parameters
        case 'y':  // mode
        case 'M':  // urxvt mouse (the X10 form has no parameters; taken before)
        case 'm':
            return true;
        // A cursor position report, CSI row ; column R, cannot be told from F3
        // with a modifier (CSI 1 ; 2 R). The run asks for no report, but one
        // left over from another program must never answer a question, and
        // F3 with a modifier has no use here: with parameters it is a report.
        case 'R':
            return hasParameters;
        case 'I':  // focus in
        case 'O':  // focus out
            return !hasParameters;
        default:
            return false;
    }
}

// The meaning of a whole CSI or SS3 sequence: `params` the parameter bytes,
// `intermediates` whether any came, `final` its final byte.
DecodedKey meaningOf(bool csi, std::string_view params, bool intermediates, char final,
                     std::size_t length) {
    bool privateMarker = !params.empty() && at(params, 0) >= 0x3C;  // < = > ?
    if (intermediates || privateMarker) return nothing(length);
    int first = 0;
    for (char p : params) {
        if (p < '0' || p > '9') break;
        first = first * 10 + (p - '0');
        if (first > 9999) return unknown(length);
    }
    if (csi && isReport(final, !params.empty())) return nothing(length);
    if (!csi && keypadCharacter(final) != 0) return character(keypadCharacter(final), length);
    std::uint8_t scan = 0;
    if (final == '~' && csi) {
        if (first == pasteStart || first == pasteEnd) return nothing(length);
        scan = scanCodeIn(tildeKeys, first);
    } else if (final == 'Z' && csi) {
        scan = 15;
    } else {
        scan = scanCodeIn(letterKeys, final);
    }
    return scan != 0 ? extended(scan, length) : unknown(length);
}

// X10 mouse report: CSI M and three bytes (each one UTF-8 character where
// the terminal encodes large coordinates so).
DecodedKey mouseReport(std::string_view bytes, const Opening& o, std::size_t i, bool utf8,
                       bool force) {
    for (int n = 0; n < mouseReportBytes; ++n) {
        if (i >= bytes.size()) return force ? takenApart(bytes, o) : needMore(true);
        std::uint8_t b = at(bytes, i++);
        if (utf8 && b >= utf8C1Lead && i < bytes.size() && isContinuation(at(bytes, i))) {
            while (i < bytes.size() && isContinuation(at(bytes, i))) ++i;
        }
    }
    return nothing(i);
}

// The Linux console's F1 to F5: CSI [ A to E.
DecodedKey linuxFunctionKey(std::string_view bytes, const Opening& o, bool force) {
    std::size_t i = o.length + 1;
    if (i >= bytes.size()) return force ? takenApart(bytes, o) : needMore(true);
    std::uint8_t f = at(bytes, i);
    if (f >= 'A' && f <= 'E') return extended(static_cast<std::uint8_t>(59 + f - 'A'), i + 1);
    return isFinal(f) ? unknown(i + 1) : takenApart(bytes, o);
}

DecodedKey csiOrSs3(std::string_view bytes, const Opening& o, bool utf8, bool force) {
    bool csi = o.kind == Introducer::csi;
    std::size_t i = o.length;
    if (csi && i < bytes.size() && bytes[i] == '[') return linuxFunctionKey(bytes, o, force);
    if (csi && i < bytes.size() && bytes[i] == 'M')
        return mouseReport(bytes, o, i + 1, utf8, force);
    std::size_t paramsEnd = i;
    while (paramsEnd < bytes.size() && isParameter(at(bytes, paramsEnd))) ++paramsEnd;
    std::size_t end = paramsEnd;
    while (end < bytes.size() && isIntermediate(at(bytes, end))) ++end;
    if (end == bytes.size()) {
        return !force && end < longestSequence ? needMore(true) : takenApart(bytes, o);
    }
    // A byte that cannot stand in a sequence: no terminal sent this, a person did.
    if (!isFinal(at(bytes, end))) return takenApart(bytes, o);
    return meaningOf(csi, bytes.substr(i, paramsEnd - i), end > paramsEnd, bytes[end], end + 1);
}

// A control string, up to and with its terminator. A control byte inside
// one, or an Esc that begins anything but ST, shows that the bytes were
// typed: then it is taken apart.
DecodedKey controlString(std::string_view bytes, const Opening& o, bool utf8, bool force) {
    for (std::size_t i = o.length; i < bytes.size(); ++i) {
        std::uint8_t b = at(bytes, i);
        bool last = i + 1 == bytes.size();
        if (b == controlbytes::bell) return nothing(i + 1);
        if (b == controlbytes::escape || (utf8 && b == utf8C1Lead)) {
            if (last) break;
            std::uint8_t next = at(bytes, i + 1);
            if (b == controlbytes::escape && next == '\\') return nothing(i + 2);
            if (b == utf8C1Lead && next == stringTerminator) return nothing(i + 2);
            if (b == controlbytes::escape) return takenApart(bytes, o);
        }
        if (!utf8 && b == stringTerminator) return nothing(i + 1);
        if (b < 0x20) return takenApart(bytes, o);
    }
    return !force && bytes.size() < longestString ? needMore(true) : takenApart(bytes, o);
}

DecodedKey sequence(std::string_view bytes, const Opening& o, bool utf8, bool force) {
    if (o.kind == Introducer::controlString) return controlString(bytes, o, utf8, force);
    return csiOrSs3(bytes, o, utf8, force);
}

DecodedKey afterEscape(std::string_view bytes, bool utf8, bool force) {
    if (bytes.size() == 1) return force ? character(controlbytes::escape, 1) : needMore(false);
    Opening o{afterEscapeByte(at(bytes, 1)), 2};
    // Esc and a key that starts no sequence: the Esc key, then that key.
    if (o.kind == Introducer::none) return character(controlbytes::escape, 1);
    return sequence(bytes, o, utf8, force);
}

// A C1 control (0x80 to 0x9F) of `length` bytes: an introducer begins a
// sequence; any other is no typed character and enters as the stand-in.
DecodedKey c1Control(std::string_view bytes, std::uint32_t c, std::size_t length, bool utf8,
                     bool force) {
    Opening o{c1Introducer(c), length};
    if (o.kind == Introducer::none) return standIn(length);
    return sequence(bytes, o, utf8, force);
}

// ---- The control keys ----

DecodedKey controlKey(std::string_view bytes) {
    std::uint8_t b = at(bytes, 0);
    if (b == controlbytes::ctrlC) return {KeyKind::ctrlBreak, 0, 1};
    if (b == controlbytes::deleteKey || b == controlbytes::backspace)
        return character(controlbytes::backspace, 1);
    if (b == '\n') return character(controlbytes::carriageReturn, 1);
    if (b == '\r') {
        // CR LF from scripts and Windows, CR NUL from telnet: one Enter.
        bool pair = bytes.size() > 1 && (bytes[1] == '\n' || bytes[1] == '\0');
        return character(controlbytes::carriageReturn, pair ? 2 : 1);
    }
    if (b == 0) return extended(3, 1);  // Ctrl-@, as the PC gives it
    return character(b, 1);
}

// ---- Typed text ----

struct CodePoint {
    enum State : std::uint8_t { whole, incomplete, broken } state = whole;
    std::uint32_t value = 0;
    std::size_t length = 0;
};

int utf8Length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The UTF-8 character at `i`; a broken one is as long as its bytes that fit.
CodePoint utf8At(std::string_view bytes, std::size_t i) {
    static constexpr std::array<std::uint32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
    std::uint8_t lead = at(bytes, i);
    int length = utf8Length(lead);
    if (length == 0) return {CodePoint::broken, 0, 1};
    if (length == 1) return {CodePoint::whole, lead, 1};
    std::uint32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        std::size_t j = i + static_cast<std::size_t>(k);
        if (j >= bytes.size()) return {CodePoint::incomplete, 0, static_cast<std::size_t>(k)};
        if (!isContinuation(at(bytes, j)))
            return {CodePoint::broken, 0, static_cast<std::size_t>(k)};
        cp = (cp << 6) | (at(bytes, j) & 0x3F);
    }
    auto whole = static_cast<std::size_t>(length);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (cp < smallest[whole] || surrogate || cp > 0x10FFFF) return {CodePoint::broken, 0, whole};
    return {CodePoint::whole, cp, whole};
}

// A typed character as the line takes it: its PC byte when the PC has it as
// a printable character. A glyph that the PC shows at a control code (♪ is
// the glyph of 13) was typed as text, so it is no key: the stand-in.
DecodedKey pcCharacter(std::uint32_t cp, std::size_t length) {
    int b = cp == 0 ? -1 : byteOfCodePoint(cp);
    if (b < 0x20 || b == controlbytes::deleteKey) return standIn(length);
    return character(static_cast<std::uint8_t>(b), length);
}

// A UTF-8 character with the combining marks after it: one mark may make a
// precomposed letter; a character with more marks is no PC character.
DecodedKey utf8Text(std::string_view bytes, bool force) {
    CodePoint c = utf8At(bytes, 0);
    if (c.state == CodePoint::incomplete) return force ? standIn(c.length) : needMore(true);
    if (c.state == CodePoint::broken) return standIn(c.length);
    if (c.value >= 0x80 && c.value < 0xA0) return c1Control(bytes, c.value, c.length, true, force);
    if (isCombiningMark(c.value)) return standIn(c.length);  // a mark on nothing
    std::size_t end = c.length;
    int marks = 0;
    std::uint32_t mark = 0;
    while (end < bytes.size()) {
        CodePoint m = utf8At(bytes, end);
        if (m.state == CodePoint::incomplete && !force) return needMore(true);
        if (m.state != CodePoint::whole || !isCombiningMark(m.value)) break;
        ++marks;
        mark = m.value;
        end += m.length;
    }
    if (marks == 0) return pcCharacter(c.value, end);
    return pcCharacter(marks == 1 ? composedCodePoint(c.value, mark) : 0, end);
}

DecodedKey latin1Text(std::string_view bytes, bool force) {
    std::uint8_t b = at(bytes, 0);
    if (b >= 0x80 && b < 0xA0) return c1Control(bytes, b, 1, false, force);
    return pcCharacter(b, 1);
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool utf8, bool force) {
    std::uint8_t b = at(bytes, 0);
    if (b == controlbytes::escape) return afterEscape(bytes, utf8, force);
    if (b < 0x20 || b == controlbytes::deleteKey) return controlKey(bytes);
    return utf8 ? utf8Text(bytes, force) : latin1Text(bytes, force);
}

}  // namespace chronofix
