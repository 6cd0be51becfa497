// The checksum of what was read, and the tally a found file keeps of it: pure
// arithmetic, the same on every system.
#include "platform/regular.h"

namespace chronofix::platform {

// The sum is kept in a local: the bytes may alias it, so the compiler would
// otherwise store and load it again for every byte.
void Checksum::add(const void* bytes, std::size_t count) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    std::uint64_t sum = value_;
    for (std::size_t i = 0; i < count; ++i) {
        sum ^= b[i];
        sum *= 1099511628211ULL;
    }
    value_ = sum;
}

// A zero byte leaves the xor as it is, so `count` of them multiply the sum
// by the prime `count` times: by its power, taken by squaring.
void Checksum::addZeros(std::uint64_t count) {
    std::uint64_t factor = 1099511628211ULL;
    for (; count > 0; count >>= 1) {
        if (count & 1) value_ *= factor;
        factor *= factor;
    }
}

void FoundFile::noteRead(const void* bytes, std::size_t count) {
    read.size += count;
    if (!tally) return;
    readSum.add(bytes, count);
    read.checksum = readSum.value();
}

}  // namespace chronofix::platform
