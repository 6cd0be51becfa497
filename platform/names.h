// How a name that came from outside (a directory listing, a commit record,
// the command line) is shown in a message. A file name may hold any byte but
// '/' and NUL, escape sequences included: printed as it is, a planted name
// could retitle, clear or fake the sysop's terminal.
#pragma once

#include <string>
#include <string_view>

namespace chronofix::platform {

// The name between single quotes, with every byte that is not printable
// ASCII written as \xHH and a backslash or single quote written with a
// backslash before it: 'VNT01.DAT', '.x\x1b]0;pwned\x07'.
std::string quotedName(std::string_view name);

}  // namespace chronofix::platform
