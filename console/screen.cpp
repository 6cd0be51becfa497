#include "console/screen.h"

#include <algorithm>

#include "console/controlbytes.h"

namespace chronofix {

// The cursor starts in column 1 of the bottom row: the terminal is never
// asked where its cursor stands, and a new run usually starts below the
// shell's last line. The driver clears the screen before it writes anything.
void Screen::reset(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    row_ = rows - 1;
    column_ = 0;
    cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), ' ');
}

void Screen::resize(int columns, int rows) {
    const int dropped = std::max(0, row_ + 1 - rows);
    std::vector<std::uint8_t> cells(
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), ' ');
    for (int r = 0; r < rows && r + dropped < rows_; ++r) {
        for (int c = 0; c < columns && c < columns_; ++c) {
            cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(c)] = glyph(r + dropped, c);
        }
    }
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
    row_ -= dropped;
    column_ = std::min(column_, columns - 1);
}

void Screen::write(std::string_view bytes) {
    for (char c : bytes) put(static_cast<std::uint8_t>(c));
}

void Screen::put(std::uint8_t c) {
    switch (c) {
        case controlbytes::bell:
            if (changes_ != nullptr) changes_->bell();
            return;
        case controlbytes::backspace:
            if (column_ > 0) --column_;
            return;
        case controlbytes::lineFeed:
            lineFeed();
            return;
        case controlbytes::carriageReturn:
            column_ = 0;
            return;
        default:
            break;
    }
    cells_[index(row_, column_)] = c;
    if (changes_ != nullptr) changes_->glyphStored(row_, column_, c);
    if (column_ + 1 < columns_) {
        ++column_;
    } else {
        // From the last column straight to the next row: in the bottom-right
        // cell this scrolls at once.
        column_ = 0;
        lineFeed();
    }
}

void Screen::lineFeed() {
    if (row_ + 1 < rows_) {
        ++row_;
    } else {
        scrollUp();
    }
}

void Screen::scrollUp() {
    auto width = static_cast<std::ptrdiff_t>(columns_);
    std::move(cells_.begin() + width, cells_.end(), cells_.begin());
    std::fill(cells_.end() - width, cells_.end(), ' ');
    if (changes_ != nullptr) changes_->scrolledUp();
}

void Screen::clearAll() {
    std::fill(cells_.begin(), cells_.end(), ' ');
    row_ = 0;
    column_ = 0;
    if (changes_ != nullptr) changes_->clearedAll();
}

void Screen::clearToLineEnd() {
    for (int c = column_; c < columns_; ++c) cells_[index(row_, c)] = ' ';
    if (changes_ != nullptr) changes_->clearedToLineEnd(row_, column_);
}

std::string Screen::rowBytes(int row) const {
    std::string out;
    for (int c = 0; c < columns_; ++c) out += static_cast<char>(glyph(row, c));
    return out;
}

}  // namespace chronofix
