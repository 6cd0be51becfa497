// The place in the source of a call, for the failure stop's place. It is the
// standard library's source_location where the library offers it; clang 14
// with libstdc++ 12 does not, and gets the same from the compiler's builtins,
// which are evaluated at the outermost call site just as current() is.
#pragma once

#include <cstdint>
#include <source_location>

namespace chronofix {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
  public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.line_ = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }

  private:
    const char* file_ = "";
    std::uint_least32_t line_ = 0;
};
#endif

}  // namespace chronofix
