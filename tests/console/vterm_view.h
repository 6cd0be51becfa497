// A terminal emulator (libvterm) in the test process: what a terminal shows
// after it received a byte stream.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string_view>

namespace chronofix::testing {

class VtermView {
  public:
    VtermView(int columns, int rows) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~VtermView() { vterm_free(vt_); }
    VtermView(const VtermView&) = delete;
    VtermView& operator=(const VtermView&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // The character of a cell; a cell never written is a space.
    std::uint32_t codePoint(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell.chars[0] == 0 ? ' ' : cell.chars[0];
    }
    int cursorRow() const { return cursor().row; }
    int cursorColumn() const { return cursor().col; }

  private:
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    VTerm* vt_;
    VTermScreen* screen_;
};

}  // namespace chronofix::testing
