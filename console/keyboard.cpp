#include "console/keyboard.h"

#include "console/keys.h"

namespace chronofix {

namespace {
// How long the rest of an escape sequence may take to arrive.
constexpr int sequenceWaitMs = 50;
constexpr int maxDiscardRounds = 64;
}  // namespace

void Keyboard::reset(ConsoleDevice* device, bool utf8) {
    device_ = device;
    utf8_ = utf8;
    bytes_.clear();
    keys_.clear();
    breakSeen_ = false;
}

bool Keyboard::takeBreak() {
    bool seen = breakSeen_;
    breakSeen_ = false;
    return seen;
}

void Keyboard::takeIn(int waitMs) {
    if (!device_->receive(bytes_, waitMs)) {
        // The terminal hung up: no key will ever come, so the run ends as a
        // user break instead of waiting for ever.
        breakSeen_ = true;
        keys_.push_back(KeyEntry{0, 0, true});
        bytes_.clear();
        return;
    }
    decode(false);
}

void Keyboard::takeInWaiting() {
    takeIn(0);
}

void Keyboard::decode(bool force) {
    while (!bytes_.empty()) {
        DecodedKey key = decodeKey(bytes_, utf8_, force);
        if (key.kind == KeyKind::needMore) return;
        bytes_.erase(0, static_cast<std::size_t>(key.length));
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
            case KeyKind::ignored:
            case KeyKind::needMore:
                break;
        }
    }
}

bool Keyboard::ready(int idleWaitMs) {
    if (!keys_.empty()) return true;
    takeIn(bytes_.empty() ? idleWaitMs : 0);
    // The start of a sequence: wait while its bytes keep coming, then decide.
    while (keys_.empty() && !bytes_.empty()) {
        std::size_t before = bytes_.size();
        takeIn(sequenceWaitMs);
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
    std::string dropped;
    for (int round = 0; round < maxDiscardRounds; ++round) {
        dropped.clear();
        if (!device_->receive(dropped, 0) || dropped.empty()) break;
    }
}

}  // namespace chronofix
