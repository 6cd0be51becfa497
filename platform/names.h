// How a name that came from outside (a directory listing, a commit record,
// the command line) is shown in a message. A file name may hold any byte but
// '/' and NUL, escape sequences included: printed as it is, a planted name
// could retitle, clear or fake the sysop's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chronofix::platform {

// Whether the locale's characters are UTF-8, as LC_ALL, LC_CTYPE and LANG
// say (the first of them that is set decides).
bool localeIsUtf8();

// The name between single quotes, with every byte that is not printable
// ASCII written as \xHH and a backslash or single quote written with a
// backslash before it: 'VNT01.DAT', '.x\x1b]0;pwned\x07'. With `utf8`, a
// whole UTF-8 character is shown as itself, but for the controls among them
// (C1, and those that reorder or hide the text around them, which a
// terminal would act on or show otherwise than written): 'Spiel−1',
// '\xc2\x9b'. Bytes that are no UTF-8 are escaped one by one.
std::string quotedName(std::string_view name, bool utf8);
// In the locale of the run.
std::string quotedName(std::string_view name);

// The temporary names: "." + the file's own name + ".chronofix-" + twelve
// random hexadecimal digits (older versions put the process number there).
inline constexpr std::size_t temporaryRandomDigits = 12;
std::string temporaryPrefix(const std::string& base);
// Whether `name` is a temporary name of ours made for `base`.
bool isTemporaryNameFor(std::string_view name, std::string_view base);
// Whether `name` is a temporary name of ours, and for which file (`base`).
bool isTemporaryName(std::string_view name, std::string& base);

}  // namespace chronofix::platform
