// The terminal module: every byte the console sends to the terminal is built
// here. The control functions it emits, all of them ECMA-48 / xterm:
//
//   CSI m, ESC ( B, SI, CSI 4 l, CSI ? 6 l, CSI r
//                  at the start: attributes reset, G0 ASCII and in use, replace
//                  mode, origin mode off, no scrolling region, so that what
//                  another program left does not change what the cells show
//   CSI ? 7 l      autowrap off, for the whole run: the model wraps by itself
//                  and the terminal's own wrap at the last column (its
//                  pending-wrap state) differs from one terminal to another
//   CSI ? 7 h      autowrap on again, and
//   CSI ? 25 h     cursor shown, both in the reset string of the run's end
//   CSI r ; c H    cursor to row r, column c (CSI r H for column 1, CSI H home)
//   CSI n A / B    cursor n rows up / down (no scrolling)
//   CSI n C / D    cursor n columns right / left (n omitted for 1)
//   CSI H CSI 2 J  home and erase the whole screen (clearScreen)
//   CSI K          erase from the cursor to the end of the row (clearToLineEnd)
//   CR, LF, BS     carriage return; line feed, which scrolls on the bottom row
//                  (output processing is off, so LF keeps the column); one
//                  column left
//   BEL            the bell
//
// Nothing else: no colours (the terminal's own are the run's attribute), no
// alternate screen, and never a query of the cursor position. Glyphs go out
// as UTF-8 or, on other terminals, as ASCII and "?", so no byte written by the
// program can reach the terminal as a control code.
//
// The renderer keeps what the terminal shows in each cell. A glyph already
// shown is not sent again, and the cursor is moved by the shortest of the
// sequences above, or by sending again the glyphs it passes over.
#include "console/render.h"

#include <algorithm>

#include "console/cp437.h"

namespace chronofix {

// Every mode the screen model relies on is set, whatever another program left:
// attributes reset, G0 as ASCII and shifted in, replace mode, origin mode off,
// the whole screen as the scrolling region, autowrap off.
const std::string_view terminalStartSequence = "\x1b[m\x1b(B\x0f\x1b[4l\x1b[?6l\x1b[r\x1b[?7l";
const std::string_view terminalResetSequence = "\x1b[?7h\x1b[?25h";

namespace {

constexpr char escape = '\x1b';
constexpr int blank = ' ';

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// CSI n <final>, with n left out when it is 1.
std::string relative(int n, char final) {
    std::string s{escape, '['};
    if (n != 1) s += std::to_string(n);
    s += final;
    return s;
}

std::string absolute(int row, int column) {
    std::string s{escape, '['};
    if (row > 0 || column > 0) s += std::to_string(row + 1);
    if (column > 0) {
        s += ';';
        s += std::to_string(column + 1);
    }
    s += 'H';
    return s;
}

const std::string& shortest(const std::string& a, const std::string& b) {
    return b.size() < a.size() ? b : a;
}

}  // namespace

void Renderer::reset(int columns, int rows, bool utf8) {
    columns_ = columns;
    rows_ = rows;
    utf8_ = utf8;
    shown_.assign(static_cast<std::size_t>(columns * rows), unknown);
    cursorKnown_ = false;
    out_.clear();
}

void Renderer::glyphBytes(std::string& out, int glyph) const {
    auto byte = static_cast<std::uint8_t>(glyph);
    if (utf8_) {
        appendUtf8(out, glyphCodePoint(byte));
    } else if (byte >= 32 && byte < 127) {
        out += static_cast<char>(byte);
    } else {
        out += (byte == 0 || byte == 255) ? ' ' : '?';
    }
}

std::string Renderer::plainBytes(std::string_view bytes) const {
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') {
            out += c;
        } else if (byte >= blank) {
            glyphBytes(out, byte);
        }
    }
    return out;
}

void Renderer::glyphStored(int row, int column, std::uint8_t glyph) {
    if (shown(row, column) == glyph) return;
    moveTo(row, column);
    glyphBytes(out_, glyph);
    shown(row, column) = glyph;
    // With autowrap off the cursor stays in the last column.
    cursorColumn_ = std::min(column + 1, columns_ - 1);
}

void Renderer::bell() {
    out_ += '\a';
}

void Renderer::scrolledUp() {
    if (!cursorKnown_ || cursorRow_ != rows_ - 1)
        moveTo(rows_ - 1, cursorKnown_ ? cursorColumn_ : 0);
    out_ += '\n';
    std::move(shown_.begin() + columns_, shown_.end(), shown_.begin());
    std::fill(shown_.end() - columns_, shown_.end(), blank);
}

void Renderer::clearedAll() {
    out_ += "\x1b[H\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), blank);
    cursorKnown_ = true;
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

void Renderer::clearedToLineEnd(int row, int column) {
    bool allBlank = true;
    for (int c = column; c < columns_; ++c) allBlank = allBlank && shown(row, c) == blank;
    if (allBlank) return;
    moveTo(row, column);
    out_ += "\x1b[K";
    for (int c = column; c < columns_; ++c) shown(row, c) = blank;
}

void Renderer::showCursorAt(int row, int column) {
    moveTo(row, column);
}

std::string Renderer::take() {
    std::string out;
    out.swap(out_);
    return out;
}

void Renderer::moveTo(int row, int column) {
    if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
    std::string best = absolute(row, column);
    if (cursorKnown_) {
        int down = row - cursorRow_;
        std::string rows;
        if (down > 0)
            rows =
                down <= 3 ? std::string(static_cast<std::size_t>(down), '\n') : relative(down, 'B');
        if (down < 0) rows = relative(-down, 'A');
        best = shortest(best, rows + columnMove(row, cursorColumn_, column));
    }
    out_ += best;
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
}

// From column `from` to column `to` on `row`, where the cursor already is.
std::string Renderer::columnMove(int row, int from, int to) {
    if (from == to) return {};
    if (to == 0) return "\r";
    if (to < from) {
        std::string back = relative(from - to, 'D');
        if (from - to <= 3)
            back = shortest(back, std::string(static_cast<std::size_t>(from - to), '\b'));
        // Appended rather than built as "\r" + string: g++ 12 at -O3 warns of
        // a restrict overlap in the inlined insert that cannot happen.
        std::string fromTheLeft(1, '\r');
        fromTheLeft += forwardMove(row, 0, to);
        return shortest(back, fromTheLeft);
    }
    return forwardMove(row, from, to);
}

std::string Renderer::forwardMove(int row, int from, int to) {
    std::string jump = relative(to - from, 'C');
    std::string again;
    for (int c = from; c < to; ++c) {
        if (shown(row, c) == unknown || again.size() >= jump.size()) return jump;
        glyphBytes(again, shown(row, c));
    }
    return shortest(jump, again);
}

}  // namespace chronofix
