// In-memory text files for tests: a TextFile open for reading whose driver's
// transfer serves bytes from a string in blocks (128 bytes by default, so the
// block boundaries are crossed), and a TextFile open for writing that collects
// what is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/textfile.h"

namespace chronofix::testing {

class MemoryFile {
  public:
    // The data, cut into blocks of `blockSize` bytes (1 to 128).
    explicit MemoryFile(std::string_view data, int blockSize = textBufferSize) {
        for (std::size_t at = 0; at < data.size(); at += blockSize) {
            blocks_.emplace_back(data.substr(at, blockSize));
        }
        open();
    }
    // One block per transfer, as given: the console's line editor serves one
    // typed line (ended by CR LF) per refill.
    explicit MemoryFile(std::vector<std::string> blocks) : blocks_(std::move(blocks)) { open(); }
    ~MemoryFile() { registry().erase(&file); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Transfer number `n` (counted from 1) fails with `number` and delivers nothing.
    void failTransfer(int n, int number) {
        failingTransfer_ = n;
        failure_ = number;
    }
    int transfers() const { return transfers_; }
    // The bytes not yet consumed: the rest of the buffer and the blocks to come.
    std::string rest() const {
        std::string text;
        for (int i = std::max(file.position, 0); i < file.limit; ++i) text += char(file.buffer[i]);
        for (std::size_t b = next_; b < blocks_.size(); ++b) text += blocks_[b];
        return text;
    }

    TextFile file;

  private:
    static std::map<const TextFile*, MemoryFile*>& registry() {
        static std::map<const TextFile*, MemoryFile*> files;
        return files;
    }
    static int transfer(TextFile& f) { return registry().at(&f)->refill(); }
    static int close(TextFile&) { return 0; }

    void open() {
        registry()[&file] = this;
        file.name = "memory";
        file.mode = FileMode::reading;
        file.driver =
            TextDriver{nullptr, &MemoryFile::transfer, nullptr, &MemoryFile::close, nullptr};
    }
    int refill() {
        ++transfers_;
        file.position = 0;
        file.limit = 0;
        if (transfers_ == failingTransfer_) return failure_;
        if (next_ == blocks_.size()) return 0;
        const std::string& block = blocks_[next_++];
        const std::size_t size = std::min<std::size_t>(block.size(), textBufferSize);
        std::copy_n(block.begin(), size, file.buffer.begin());
        file.limit = static_cast<int>(size);
        return 0;
    }

    std::vector<std::string> blocks_;
    std::size_t next_ = 0;
    int transfers_ = 0;
    int failingTransfer_ = 0;
    int failure_ = 0;
};

class MemorySink {
  public:
    MemorySink() {
        registry()[&file] = this;
        file.name = "sink";
        file.mode = FileMode::writing;
        file.driver =
            TextDriver{nullptr, &MemorySink::transfer, nullptr, &MemorySink::close, nullptr};
    }
    ~MemorySink() { registry().erase(&file); }
    MemorySink(const MemorySink&) = delete;
    MemorySink& operator=(const MemorySink&) = delete;

    // Everything written so far, the bytes still in the buffer included.
    std::string text() const {
        return written_ + std::string(file.buffer.begin(), file.buffer.begin() + file.position);
    }

    TextFile file;

  private:
    static std::map<const TextFile*, MemorySink*>& registry() {
        static std::map<const TextFile*, MemorySink*> sinks;
        return sinks;
    }
    static int transfer(TextFile& f) {
        MemorySink& sink = *registry().at(&f);
        sink.written_.append(f.buffer.begin(), f.buffer.begin() + f.position);
        f.position = 0;
        return 0;
    }
    static int close(TextFile&) { return 0; }

    std::string written_;
};

}  // namespace chronofix::testing
