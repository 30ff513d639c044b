/*
 * Supplies random integers from a seeded generator or from a scripted queue. In GameRandom,
 * splitmix spreads a seed over four state words, next() steps them and random() reduces the result
 * to a range. ScriptedRandom empties its queue first and only then turns to its own GameRandom, if
 * it has one.
 */
#include "core/random.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>

namespace nebula {

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

GameRandom::GameRandom(std::optional<std::uint64_t> fixedSeed) {
    if (fixedSeed) {
        seed(*fixedSeed);
        fixed_ = true;
    } else {
        GameRandom::randomize();  // no subclass exists yet: this class's own
    }
}

void GameRandom::seed(std::uint64_t value) {
    // splitmix advances its argument, so the four words come from four different inputs and
    // differ; they cannot all be zero, a state next() would never leave.
    for (auto& word : s_) word = splitmix(value);
}

std::uint64_t GameRandom::clockSeed() {
    auto ticks =
        static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::random_device device;
    return ticks ^ (static_cast<std::uint64_t>(device()) << 32);
}

void GameRandom::randomize() {
    if (fixed_) return;
    // next() carries the old state into the new seed. From the constructor that state is all zero
    // and next() gives 0, so the clock seed stands alone.
    seed(clockSeed() ^ next());
}

std::uint64_t GameRandom::next() {
    std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int GameRandom::random(int n) {
    if (n <= 0) return 0;
    auto range = static_cast<std::uint64_t>(n);
    // Rejection keeps every value equally likely: values from `limit` on
    // are drawn again. As n < 2^31, limit is above UINT64_MAX - 2^31, so a
    // value below that needs no division to tell it is kept.
    constexpr std::uint64_t kAlwaysKept = UINT64_MAX - (std::uint64_t{1} << 31);
    std::uint64_t x = next();
    if (x > kAlwaysKept) {
        // For n = 10, UINT64_MAX % 10 is 5, so limit is UINT64_MAX - 5 and the values kept,
        // 0..limit-1, are a whole number of tens.
        std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
        while (x >= limit) x = next();
    }
    return static_cast<int>(x % range);
}

ScriptedRandom::ScriptedRandom(std::vector<int> values, std::optional<std::uint64_t> fallbackSeed)
    : values_(values.begin(), values.end()) {
    if (fallbackSeed) fallback_.emplace(*fallbackSeed);
}

void ScriptedRandom::push(std::vector<int> values) {
    values_.insert(values_.end(), values.begin(), values.end());
}

int ScriptedRandom::random(int n) {
    requests_.push_back(n);
    if (values_.empty()) {
        if (fallback_) return fallback_->random(n);
        throw std::logic_error("scripted random values ran out (asked for 0.." + std::to_string(n - 1) + ")");
    }
    int value = values_.front();
    values_.pop_front();
    // With n of 0 or less only a scripted 0 passes, and it is used up, whereas GameRandom then
    // draws nothing.
    int top = n <= 0 ? 0 : n - 1;
    if (value < 0 || value > top) {
        throw std::logic_error("scripted random value " + std::to_string(value) + " outside 0.." +
                               std::to_string(top));
    }
    return value;
}

}  // namespace nebula
