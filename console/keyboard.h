// The keys typed ahead: bytes taken in from the terminal as they come (so a
// Ctrl-C is noticed at once) and decoded into PC keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/device.h"

namespace chronofix {

struct KeyEntry {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;  // with character 0: the second half, 0 for none
    bool ctrlBreak = false;     // the entry Ctrl-Break leaves; it reads as 3
};

class Keyboard {
  public:
    void reset(ConsoleDevice* device, bool utf8);
    // Takes in what has arrived without waiting, so that a Ctrl-C typed
    // meanwhile is seen.
    void takeInWaiting();
    // True once when a Ctrl-C or Ctrl-Break has been seen (or the terminal
    // hung up) since the last call.
    bool takeBreak();
    // True when a key can be taken; waits at most `idleWaitMs` for one
    // (negative: as long as it takes), and about 50 ms more to tell a lone Esc
    // from the start of a sequence.
    bool ready(int idleWaitMs);
    KeyEntry take();  // waits for a key
    // Throws away every key typed ahead, also those still on their way.
    void discard();

  private:
    void takeIn(int waitMs);
    void decode(bool force);

    ConsoleDevice* device_ = nullptr;
    bool utf8_ = true;
    std::string bytes_;  // not yet decoded: empty, or the start of a sequence
    std::deque<KeyEntry> keys_;
    bool breakSeen_ = false;
};

}  // namespace chronofix
