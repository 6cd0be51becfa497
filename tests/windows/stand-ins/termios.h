// The Windows cross-build's <termios.h>: the name of the type only, which
// platform/cleanup.h and platform/terminal.h declare functions with. Nothing
// can make, copy or read one, so code that uses the terminal's settings does
// not compile here.
#pragma once

struct termios;
