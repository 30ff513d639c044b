/*
 * Scripts the randomness of the update tests: draws are answered from queues kept per range, while
 * two matching lists give an event screen's 224 draws and the ranges they ask for.
 */
#include "update/update_rig.h"

namespace nebula::testing {

int RollsByRange::random(int n) {
    // Noted before answering, so defaulted draws are listed too.
    requests_.push_back(n);
    auto& q = queues_[n];
    if (!q.empty()) {
        int value = q.front();
        q.pop_front();
        return value;
    }
    switch (n) {
        case 9:
            return 5;
        case 100:
            return 50;
        case 15:
            return 6;
        default:
            return 0;
    }
}

std::vector<int> RollsByRange::requestsWithout(int n) const {
    std::vector<int> kept;
    for (int r : requests_)
        if (r != n) kept.push_back(r);
    return kept;
}

void placeFleet(Planet& target, int owner, int ships, int eta) {
    // Slots start at 1; the caller must make sure one is free.
    ++target.fleetCount;
    target.fleetOwner[target.fleetCount] = static_cast<std::int16_t>(owner);
    target.fleetShips[target.fleetCount] = static_cast<std::int16_t>(ships);
    target.fleetEta[target.fleetCount] = static_cast<std::int16_t>(eta);
}

std::vector<int> eventScreenRolls() {
    std::vector<int> v;
    // Gives 37, 74 and so on up to 888.
    for (int row = 1; row <= 24; ++row) v.push_back(row * 37 % 1000);
    for (int star = 0; star < 50; ++star) {
        v.insert(v.end(), {star % 36, star % 20, 6, star % 2});
    }
    return v;
}

std::vector<int> eventScreenRequests() {
    std::vector<int> v(24, 1000);
    for (int star = 0; star < 50; ++star) v.insert(v.end(), {36, 20, 15, 2});
    return v;
}

}  // namespace nebula::testing
