// Test rig for the year update: a headless console whose screen is kept at
// chosen pauses or waits (so a test can look at a report while it stands on
// the screen), and a random source whose answers are chosen per range.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/headless_device.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula::testing {

// Answers each draw 0..n-1 from a queue kept for that n; when the queue is
// empty, from a quiet default: no drift (9 -> 5), no production change and
// no event (100 -> 50), a light grey star (15 -> 6), otherwise 0. With the
// defaults every battle volley removes exactly one ship. Every n asked for
// is recorded in order.
class RollsByRange : public Random {
public:
    int random(int n) override;
    void randomize() override {}
    void queue(int n, std::vector<int> values) {
        auto& q = queues_[n];
        q.insert(q.end(), values.begin(), values.end());
    }
    const std::vector<int>& requests() const { return requests_; }
    // The requests without those of one range (the map's and the panel
    // wipe's clicks ask for 0..999).
    std::vector<int> requestsWithout(int n) const;

private:
    std::map<int, std::deque<int>> queues_;
    std::vector<int> requests_;
};

template <class R>
struct Rig {
    template <class... Args>
    explicit Rig(Args&&... args) : rng(std::forward<Args>(args)...), game(con, rng, saves) {
        game.state.soundFactor = 1;
        makeSimpleGalaxy(game.state, 2);
        game.state.currentPlayer = 2;
    }
    HeadlessConsole con;
    R rng;
    TestSaves saves;
    Game game;
    GameState& s() { return game.state; }
    Planet& planet(int i) { return game.state.planet(i); }

    // Answers every wait for a key with Enter.
    void alwaysEnter() {
        con.keySource = [] { return std::optional<KeyPress>(KeyPress{kEnter, false}); };
    }
    // Keeps a snapshot at every pause of exactly `milliseconds`.
    std::vector<Snapshot>& snapshotAtPauses(int milliseconds) { return screens.atPauses(milliseconds); }
    // Keeps a snapshot whenever a key is waited for.
    std::vector<Snapshot>& snapshotAtWaits() { return screens.atWaits(); }
    ScreenRecorder screens{con};
};

// Sends a fleet into the next free slot of `target`, as an order would.
void placeFleet(Planet& target, int owner, int ships, int eta);

// The draws of an event screen's panel wipe and starfield (24 clicks, then
// 50 stars of column, row, colour, dot), every star light grey.
std::vector<int> eventScreenRolls();
// The ranges those draws ask for.
std::vector<int> eventScreenRequests();

}  // namespace nebula::testing
