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
    // A gap longer than the console waits for the rest of a sequence.
    ScriptedDevice& pause() {
        script_.push_back({Step::pause, {}});
        return *this;
    }
    ScriptedDevice& hangUp() {
        script_.push_back({Step::hangUp, {}});
        return *this;
    }
    // Every send also goes to standard error, where a death test can see it.
    bool mirrorToStandardError = false;

    void send(std::string_view bytes) override {
        sends.emplace_back(bytes);
        if (mirrorToStandardError && ::write(2, bytes.data(), bytes.size()) < 0) return;
    }

    bool receive(std::string& into, int waitMs) override {
        while (!script_.empty()) {
            Step step = script_.front();
            // A look that takes no time does not get past a pause.
            if (step.kind == Step::pause && waitMs == 0) return true;
            script_.pop_front();
            if (step.kind == Step::hangUp) return false;
            if (step.kind == Step::text) {
                into += step.bytes;
                return true;
            }
            if (waitMs > 0) return true;  // the pause outlasts any bounded wait
        }
        if (waitMs < 0) throw ScriptEnded();
        return true;
    }

    bool scriptDone() const { return script_.empty(); }
    std::string allSent() const {
        std::string all;
        for (const auto& s : sends) all += s;
        return all;
    }

    std::vector<std::string> sends;

  private:
    struct Step {
        enum Kind { text, pause, hangUp } kind;
        std::string bytes;
    };
    std::deque<Step> script_;
};

}  // namespace chronofix::testing
