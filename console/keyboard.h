// The keys typed ahead: bytes taken in from the terminal as they come (so a
// Ctrl-C is noticed at once) and decoded into PC keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/device.h"
#include "console/keys.h"

namespace chronofix {

struct KeyEntry {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;  // with character 0: the second half, 0 for none
    bool ctrlBreak = false;     // the entry Ctrl-Break leaves; it reads as 3
};

class Keyboard {
  public:
    // How long the rest of a begun escape sequence, control string or UTF-8
    // character is awaited after each of its bytes. A person does not type
    // Escape and [ within 50 ms, but a busy link across continents holds
    // bytes back: one lost packet costs TCP's minimum retransmission time
    // (200 ms) and a round trip (up to some 400 ms). A second covers that;
    // and a person who did type Esc and [ quickly sees them taken apart
    // within a second.
    static constexpr int sequenceWaitMs = 1000;
    // How long a lone Esc waits for the byte that would make it a sequence.
    // Short, so that the Esc key still acts at once to a person, yet longer
    // than the gap a slow link leaves between Esc and the [ of an arrow key
    // (120 ms and more seen over SSH across continents); a lone Esc whose
    // next byte took longer is the Esc key.
    static constexpr int escapeWaitMs = 200;
    // An LF (or NUL) right after a CR is the second half of that Enter (CR
    // LF cut between two reads), unless the terminal has been quiet this
    // long since the CR: then a new key. A person does not type Ctrl-J right
    // after Enter; a link may hold the LF back as long as any sequence byte.
    static constexpr int crLfWaitMs = sequenceWaitMs;

    void reset(ConsoleDevice* device, bool utf8);
    // Takes in what has arrived without waiting.
    void takeInWaiting();
    // True when a key can be taken; waits at most `idleWaitMs` for one
    // (negative: as long as it takes), and longer while a key's bytes are
    // still on their way.
    bool ready(int idleWaitMs);
    KeyEntry take();  // waits for a key
    // Throws away every key typed ahead, also those still on their way.
    void discard();
    // True once for every Ctrl-C (the Ctrl-Break) taken in, or a hang-up of
    // the terminal, since the last call: the caller acts on it.
    bool takeBreak();

  private:
    void takeIn(int waitMs);
    void receive(int waitMs);
    void decode(bool force);
    void add(const DecodedKey& key);

    ConsoleDevice* device_ = nullptr;
    bool utf8_ = true;
    bool breakSeen_ = false;
    std::string bytes_;     // not yet decoded: empty, or the start of a key
    int prefixWaitMs_ = 0;  // how long the start of a key in bytes_ waits for its rest
    int crQuietMs_ = 0;     // while above 0, the last byte was a CR: the quiet time still to go
    std::deque<KeyEntry> keys_;
};

}  // namespace chronofix
