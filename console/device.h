// Where the console's bytes go and its keys come from: the terminal in a run,
// an in-memory device in the tests.
#pragma once

#include <string>
#include <string_view>

namespace chronofix {

class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // All bytes of one console operation, in one call.
    virtual void send(std::string_view bytes) = 0;
    // Waits at most `waitMs` milliseconds (negative: as long as it takes) and
    // appends what arrived. False when no key can ever come (hung up).
    virtual bool receive(std::string& into, int waitMs) = 0;
    // True when keys arrived during a send and were kept for the next
    // receive (a terminal that held the output back).
    virtual bool keptKeys() const { return false; }
    // Milliseconds on the device's own clock, which only goes forward: what
    // the console measures its frames by (Console::holdOutput).
    virtual long long nowMs() const = 0;
};

struct ConsoleSetup {
    int columns = 80;
    int rows = 25;
    bool utf8 = true;
    // A terminal that cannot place its cursor (TERM=dumb): the bytes go out
    // as they are written, with no cursor addressing and no clearing.
    bool plain = false;
};

}  // namespace chronofix
