// The screen as the PC shows it: a glyph byte in every cell, and the cursor.
// No colour is ever set, so the cells keep no attribute: the terminal's own
// colours are the run's. It is the truth of what the operator sees; whatever shows it
// (the terminal renderer) follows the changes it reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chronofix {

// What changed on the screen, in the order it happened. Rows and columns are
// counted from 0 here.
class ScreenChanges {
  public:
    virtual ~ScreenChanges() = default;
    virtual void glyphStored(int row, int column, std::uint8_t glyph) = 0;
    virtual void bell() = 0;
    virtual void scrolledUp() = 0;  // the top row is lost, a blank row comes in at the bottom
    virtual void clearedAll() = 0;
    virtual void clearedToLineEnd(int row, int column) = 0;
};

class Screen {
  public:
    void reset(int columns, int rows);
    // A new size, keeping what fits: the rows up to the cursor's stay, the top
    // ones go when the screen has fewer rows than the cursor's; columns are
    // cut on the right. The cursor keeps its place in the text. Changes are
    // not reported: whatever shows the screen is to show it again whole.
    void resize(int columns, int rows);
    void follow(ScreenChanges* changes) { changes_ = changes; }

    // Writes the bytes in order under the character rules: bell, backspace,
    // line feed and carriage return act; every other byte is a glyph.
    void write(std::string_view bytes);
    void clearAll();
    void clearToLineEnd();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    std::uint8_t glyph(int row, int column) const { return cells_[index(row, column)]; }
    // The glyph bytes of one row, all `columns` of them.
    std::string rowBytes(int row) const;

  private:
    void put(std::uint8_t c);
    void lineFeed();
    void scrollUp();
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }

    int columns_ = 0;
    int rows_ = 0;
    int row_ = 0;
    int column_ = 0;
    std::vector<std::uint8_t> cells_;
    ScreenChanges* changes_ = nullptr;
};

}  // namespace chronofix
