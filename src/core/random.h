// The game's random source: uniform integers 0..n-1 and a clock seed.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace nebula {

class Random {
public:
    virtual ~Random() = default;
    // Uniform integer in 0..n-1; 0 when n is 0 or less.
    virtual int random(int n) = 0;
    // Seed from the clock.
    virtual void randomize() = 0;
};

// The generator of a real game (xoshiro256**). With a fixed seed,
// randomize() keeps the running sequence, so a seed and the same keys
// replay the same game.
class GameRandom : public Random {
public:
    explicit GameRandom(std::optional<std::uint64_t> fixedSeed = std::nullopt);
    int random(int n) override;
    void randomize() override;
    void seed(std::uint64_t value);
    // A seed drawn from the clock, for a game that is to be played from
    // one seed all through.
    static std::uint64_t clockSeed();

private:
    std::uint64_t next();
    std::uint64_t s_[4]{};
    bool fixed_ = false;
};

// Hands out given values in order, for tests. Each value must lie in the
// range asked for. When the values run out it either throws or, if given a
// fallback seed, goes on with a seeded generator. Every n asked for is
// recorded, so a test can check the order of draws.
class ScriptedRandom : public Random {
public:
    explicit ScriptedRandom(std::vector<int> values = {},
                            std::optional<std::uint64_t> fallbackSeed = std::nullopt);
    int random(int n) override;
    void randomize() override {}
    void push(std::vector<int> values);
    std::size_t remaining() const { return values_.size(); }
    const std::vector<int>& requests() const { return requests_; }

private:
    std::deque<int> values_;
    std::optional<GameRandom> fallback_;
    std::vector<int> requests_;
};

}  // namespace nebula
