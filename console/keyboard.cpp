#include "console/keyboard.h"

#include <algorithm>

#include "console/controlbytes.h"
#include "console/keys.h"

namespace chronofix {

namespace {
constexpr int maxDiscardRounds = 64;
}  // namespace

void Keyboard::reset(ConsoleDevice* device, bool utf8) {
    device_ = device;
    utf8_ = utf8;
    breakSeen_ = false;
    bytes_.clear();
    prefixWaitMs_ = 0;
    crQuietMs_ = 0;
    keys_.clear();
}

bool Keyboard::takeBreak() {
    bool seen = breakSeen_;
    breakSeen_ = false;
    return seen;
}

// One wait on the device. A wait that brings nothing is quiet time, which
// closes the window for the LF of a CR LF.
void Keyboard::receive(int waitMs) {
    std::size_t before = bytes_.size();
    if (!device_->receive(bytes_, waitMs)) {
        // The terminal hung up: no key will ever come, so the run ends as a
        // user break instead of waiting for ever.
        breakSeen_ = true;
        keys_.push_back(KeyEntry{0, 0, true});
        bytes_.clear();
        crQuietMs_ = 0;
        return;
    }
    if (bytes_.size() == before && waitMs > 0) crQuietMs_ = std::max(0, crQuietMs_ - waitMs);
}

void Keyboard::takeIn(int waitMs) {
    // After a CR the quiet time is waited for first, so that an unbounded
    // wait still learns whether an LF came with the CR.
    if (crQuietMs_ > 0 && bytes_.empty() && (waitMs < 0 || waitMs > crQuietMs_)) {
        int first = crQuietMs_;
        receive(first);
        if (!bytes_.empty() || !keys_.empty()) {
            decode(false);
            return;
        }
        waitMs = waitMs < 0 ? waitMs : waitMs - first;
    }
    receive(waitMs);
    decode(false);
}

void Keyboard::takeInWaiting() {
    takeIn(0);
}

void Keyboard::add(const DecodedKey& key) {
    switch (key.kind) {
        case KeyKind::character:
            keys_.push_back(KeyEntry{key.code, 0, false});
            break;
        case KeyKind::extended:
            keys_.push_back(KeyEntry{0, key.code, false});
            break;
        case KeyKind::unknown:
            keys_.push_back(KeyEntry{0, 0, false});
            break;
        case KeyKind::ctrlBreak:
            breakSeen_ = true;
            keys_.push_back(KeyEntry{0, 0, true});
            break;
        case KeyKind::nothing:
        case KeyKind::needMore:
            break;
    }
}

void Keyboard::decode(bool force) {
    while (!bytes_.empty()) {
        if (crQuietMs_ > 0) {
            crQuietMs_ = 0;
            if (bytes_[0] == '\n' || bytes_[0] == '\0') {
                bytes_.erase(0, 1);  // the rest of the Enter already taken
                continue;
            }
        }
        DecodedKey key = decodeKey(bytes_, utf8_, force);
        if (key.kind == KeyKind::needMore) {
            prefixWaitMs_ = key.begun ? sequenceWaitMs : escapeWaitMs;
            return;
        }
        bool loneCr =
            key.length == 1 && bytes_[0] == static_cast<char>(controlbytes::carriageReturn);
        bytes_.erase(0, static_cast<std::size_t>(key.length));
        if (loneCr && bytes_.empty()) crQuietMs_ = crLfWaitMs;
        add(key);
    }
}

bool Keyboard::ready(int idleWaitMs) {
    if (!keys_.empty()) return true;
    takeIn(bytes_.empty() ? idleWaitMs : 0);
    // The start of a key: wait while its bytes keep coming, then decide.
    while (keys_.empty() && !bytes_.empty()) {
        std::size_t before = bytes_.size();
        takeIn(prefixWaitMs_);
        if (bytes_.size() == before && keys_.empty()) decode(true);
    }
    return !keys_.empty();
}

KeyEntry Keyboard::take() {
    while (!ready(-1)) {
    }
    KeyEntry key = keys_.front();
    keys_.pop_front();
    return key;
}

void Keyboard::discard() {
    keys_.clear();
    bytes_.clear();
    crQuietMs_ = 0;
    std::string dropped;
    for (int round = 0; round < maxDiscardRounds; ++round) {
        dropped.clear();
        if (!device_->receive(dropped, 0) || dropped.empty()) break;
    }
}

}  // namespace chronofix
