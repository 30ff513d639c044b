// The scripted players of the game benchmarks. The screen is read from the
// console, the keys go to the headless device under it.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "support/screen.h"

namespace nebula {

// The players: one fleet each per turn, from the planet with the most ships
// to a planet picked by a die, with a hundredth of its ships (at least one):
// small enough that no side wins before the 500 years are over.
class Script {
public:
    Script(HeadlessDevice& device, const Console& con, const GameState& s)
        : device_(device), con_(con), s_(s) {}

    std::optional<KeyPress> next() {
        if (++keys_ > 5'000'000) return std::nullopt;  // lost: stop the run
        if (testing::atCommandMenu(device_)) {
            int turn = s_.year * 8 + s_.currentPlayer;
            if (turn != orderedTurn_ && ownsAPlanet()) {
                orderedTurn_ = turn;
                return KeyPress{scan::kF1, true};
            }
            return KeyPress{scan::kF10, true};
        }
        if (prompt(20, "SEND FROM PLANET: ")) return line(std::string(1, source()));
        if (prompt(21, "SEND TO PLANET  : ")) return line(std::string(1, target()));
        if (prompt(22, "SHIPS (ENTER=ABORT) : "))
            return line(std::to_string(std::max(1, s_.planet(source() - 'A' + 1).shipsAvailable / 100)));
        return KeyPress{kEnter, false};
    }

    long keys() const { return keys_; }

private:
    bool prompt(int row, std::string_view text) const {
        return con_.cursorRow() == row && con_.text(1, row, static_cast<int>(text.size())) == text;
    }

    // Queues the rest of the line and gives its first key.
    std::optional<KeyPress> line(const std::string& text) {
        device_.typeKeys(text.substr(1));
        device_.pressKey({kEnter, false});
        return KeyPress{static_cast<std::uint8_t>(text[0]), false};
    }

    bool ownsAPlanet() const {
        for (int i = 1; i <= kPlanetCount; ++i)
            if (s_.planet(i).owner == s_.currentPlayer) return true;
        return false;
    }

    char source() const {
        int best = 0;
        for (int i = 1; i <= kPlanetCount; ++i)
            if (s_.planet(i).owner == s_.currentPlayer &&
                (best == 0 || s_.planet(i).shipsAvailable > s_.planet(best).shipsAvailable))
                best = i;
        return static_cast<char>('A' + best - 1);
    }

    char target() {
        for (;;) {
            int i = 1 + dice_.random(kPlanetCount);
            if (!s_.planet(i).destroyed()) return static_cast<char>('A' + i - 1);
        }
    }

    HeadlessDevice& device_;
    const Console& con_;
    const GameState& s_;
    GameRandom dice_{4242};
    long keys_ = 0;
    int orderedTurn_ = -1;
};

}  // namespace nebula
