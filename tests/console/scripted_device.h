// The console on an in-memory device: keys come from a script, every send is
// kept. The screen model is the in-memory display the tests look at.
#pragma once

#include <unistd.h>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"

namespace chronofix::testing {

// Thrown when the console waits for a key the script does not have.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("the console waits for a key the script does not have") {}
};

class ScriptedDevice : public ConsoleDevice {
  public:
    // Bytes that arrive together, as one read of the terminal.
    ScriptedDevice& keys(std::string_view bytes) {
        script_.push_back({Step::text, std::string(bytes)});
        return *this;
    }
    // A gap of `ms` simulated milliseconds before the next bytes arrive: a
    // wait shorter than what is left of it brings nothing and uses it up.
    ScriptedDevice& gap(int ms) {
        script_.push_back({Step::gap, {}, ms});
        return *this;
    }
    // A gap longer than any bounded wait of the console.
    ScriptedDevice& pause() { return gap(longPauseMs); }
    ScriptedDevice& hangUp() {
        script_.push_back({Step::hangUp, {}});
        return *this;
    }
    // Every send also goes to standard error, where a death test can see it.
    bool mirrorToStandardError = false;

    void send(std::string_view bytes) override {
        sends.emplace_back(bytes);
        sendTimes.push_back(elapsedMs);
        if (mirrorToStandardError && ::write(2, bytes.data(), bytes.size()) < 0) return;
    }

    // Waits as the terminal would, on the simulated clock: a gap within the
    // wait passes and the bytes after it arrive.
    bool receive(std::string& into, int waitMs) override {
        while (!script_.empty()) {
            Step& step = script_.front();
            if (step.kind == Step::hangUp) {
                script_.pop_front();
                return false;
            }
            if (step.kind == Step::text) {
                into += step.bytes;
                script_.pop_front();
                return true;
            }
            if (waitMs >= 0 && step.ms > waitMs) {
                step.ms -= waitMs;
                elapsedMs += waitMs;
                return true;
            }
            elapsedMs += step.ms;
            if (waitMs >= 0) waitMs -= step.ms;
            script_.pop_front();
        }
        if (waitMs < 0) throw ScriptEnded();
        elapsedMs += waitMs;
        return true;
    }

    long long nowMs() const override { return elapsedMs; }
    // Time passing while the console is busy elsewhere.
    void advance(long long ms) { elapsedMs += ms; }

    bool scriptDone() const { return script_.empty(); }
    std::string allSent() const {
        std::string all;
        for (const auto& s : sends) all += s;
        return all;
    }

    std::vector<std::string> sends;
    std::vector<long long> sendTimes;  // elapsedMs at each send
    // The simulated time the console has spent waiting.
    long long elapsedMs = 0;

  private:
    static constexpr int longPauseMs = 10 * 60 * 1000;
    struct Step {
        enum Kind { text, gap, hangUp } kind;
        std::string bytes;
        int ms = 0;
    };
    std::deque<Step> script_;
};

}  // namespace chronofix::testing
