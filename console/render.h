// The renderer: turns the changes of the screen model into the bytes that
// make a terminal show the same cells and cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace chronofix {

// Sent once when the console takes the terminal over, and (in the reset
// string) when the run gives it back.
extern const std::string_view terminalStartSequence;
extern const std::string_view terminalResetSequence;

class Renderer : public ScreenChanges {
  public:
    // `utf8`: glyphs go out as their Unicode characters; otherwise a byte
    // without an ASCII form goes out as "?".
    void reset(int columns, int rows, bool utf8);

    void glyphStored(int row, int column, std::uint8_t glyph) override;
    void bell() override;
    void scrolledUp() override;
    void clearedAll() override;
    void clearedToLineEnd(int row, int column) override;

    // Bytes written as they are, for a terminal that cannot place its cursor:
    // the glyphs, and of the control bytes only CR, LF, BS and BEL.
    std::string plainBytes(std::string_view bytes) const;
    // Sends the start sequence again: the modes the run sets at its start.
    void restart() { out_ += terminalStartSequence; }
    // Puts the terminal's cursor where the model's is.
    void showCursorAt(int row, int column);
    // The bytes built since the last take.
    std::string take();

  private:
    static constexpr int unknown = -1;
    int& shown(int row, int column) {
        return shown_[static_cast<std::size_t>(row * columns_ + column)];
    }
    void glyphBytes(std::string& out, int glyph) const;
    void moveTo(int row, int column);
    std::string columnMove(int row, int from, int to);
    std::string forwardMove(int row, int from, int to);

    int columns_ = 0;
    int rows_ = 0;
    bool utf8_ = false;
    // What the terminal shows in each cell: a glyph byte, or unknown.
    std::vector<int> shown_;
    bool cursorKnown_ = false;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    std::string out_;
};

}  // namespace chronofix
