// Names between the program's bytes (UTF-8) and Windows' UTF-16, the kernel
// handles behind a Handle, and the names Windows keeps for its devices.
#include <cctype>

#include "platform/windows/native.h"

namespace chronofix::platform {

HANDLE nativeOf(Handle handle) {
    switch (handle) {
        case standardInputHandle:
            return ::GetStdHandle(STD_INPUT_HANDLE);
        case standardOutputHandle:
            return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case standardErrorHandle:
            return ::GetStdHandle(STD_ERROR_HANDLE);
        default:
            return ::LongToHandle(handle);
    }
}

Handle handleOf(HANDLE handle) {
    return ::HandleToLong(handle);
}

bool wideName(const std::string& name, std::wstring& wide) {
    wide.clear();
    if (name.empty()) return true;
    const int length = static_cast<int>(name.size());
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<std::size_t>(needed));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(),
                                 needed) == needed;
}

// A lone surrogate (which NTFS allows in a name) becomes U+FFFD: the name is
// shown, never opened by these bytes again.
std::string narrowName(const wchar_t* wide) {
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) return {};
    std::string name(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), needed, nullptr, nullptr);
    name.resize(static_cast<std::size_t>(needed - 1));
    return name;
}

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

bool isReservedDeviceName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // "NUL.txt", "con .dat" and "AUX." open the device too: only what comes
    // before the first dot counts, without the spaces at its end.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (sameLetters(name, device)) return true;
    }
    if (name.size() == 4 &&
        (sameLetters(name.substr(0, 3), "COM") || sameLetters(name.substr(0, 3), "LPT"))) {
        return name[3] >= '1' && name[3] <= '9';
    }
    // COM and LPT with a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3).
    if (name.size() == 5 &&
        (sameLetters(name.substr(0, 3), "COM") || sameLetters(name.substr(0, 3), "LPT"))) {
        const auto lead = static_cast<unsigned char>(name[3]);
        const auto digit = static_cast<unsigned char>(name[4]);
        return lead == 0xC2 && (digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
    }
    return false;
}

}  // namespace chronofix::platform
