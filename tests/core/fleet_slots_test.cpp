#include "core/fleet_slots.h"

#include <gtest/gtest.h>

namespace nebula {
namespace {

struct Slot {
    int owner, ships, eta;
};

void fill(Planet& p, std::initializer_list<Slot> slots) {
    int k = 0;
    for (const Slot& slot : slots) {
        ++k;
        p.fleetOwner[k] = static_cast<std::int16_t>(slot.owner);
        p.fleetShips[k] = static_cast<std::int16_t>(slot.ships);
        p.fleetEta[k] = static_cast<std::int16_t>(slot.eta);
    }
    p.fleetCount = static_cast<std::int16_t>(k);
}

void expectSlots(const Planet& p, std::initializer_list<Slot> slots) {
    ASSERT_EQ(p.fleetCount, static_cast<int>(slots.size()));
    int k = 0;
    for (const Slot& slot : slots) {
        ++k;
        EXPECT_EQ(p.fleetOwner[k], slot.owner) << "slot " << k;
        EXPECT_EQ(p.fleetShips[k], slot.ships) << "slot " << k;
        EXPECT_EQ(p.fleetEta[k], slot.eta) << "slot " << k;
    }
}

TEST(Compaction, RemovesFinishedSlotsAndKeepsOrder) {
    GameState s{};
    // Planet 1: slot 2 finished; the old slot 5 stays behind above the count.
    fill(s.planet(1), {{1, 10, 3}, {2, 0, -1}, {0, 30, 0}, {3, 40, 5}, {4, 50, 2}});
    // Planet 2: landed (-1, 0), ships left with eta -1, lost to a black hole
    // on the way (0 ships, eta 4), and fleets due next year (eta 0).
    fill(s.planet(2), {{1, 0, -1}, {2, 5, 0}, {3, 7, -1}, {4, 0, 4}, {1, 9, 0}});
    // Planet 3: nothing live at all.
    fill(s.planet(3), {{1, 0, -1}, {2, 0, 3}});
    // Planet 26, destroyed: compacted all the same.
    s.planet(26).owner = kDestroyed;
    fill(s.planet(26), {{0, 0, 0}, {2, 8, 1}});

    compactFleetSlots(s);

    expectSlots(s.planet(1), {{1, 10, 3}, {0, 30, 0}, {3, 40, 5}, {4, 50, 2}});
    EXPECT_EQ(s.planet(1).fleetShips[5], 50);  // not written
    EXPECT_EQ(s.planet(1).fleetEta[5], 2);
    expectSlots(s.planet(2), {{2, 5, 0}, {1, 9, 0}});
    expectSlots(s.planet(3), {});
    expectSlots(s.planet(26), {{2, 8, 1}});
}

TEST(Compaction, SecondRunChangesNothingAndStaleSlotsStayGone) {
    GameState s{};
    fill(s.planet(1), {{1, 10, 3}, {2, 0, -1}, {0, 30, 0}, {3, 40, 5}, {4, 50, 2}});
    compactFleetSlots(s);
    Planet once = s.planet(1);
    compactFleetSlots(s);
    // The live old slot 5 left above the count must not be taken in again.
    expectSlots(s.planet(1), {{1, 10, 3}, {0, 30, 0}, {3, 40, 5}, {4, 50, 2}});
    EXPECT_EQ(s.planet(1).fleetOwner, once.fleetOwner);
    EXPECT_EQ(s.planet(1).fleetShips, once.fleetShips);
    EXPECT_EQ(s.planet(1).fleetEta, once.fleetEta);
}

TEST(Compaction, FiftyLiveSlotsStayPut) {
    GameState s{};
    Planet& p = s.planet(7);
    for (int k = 1; k <= kFleetSlots; ++k) {
        p.fleetOwner[k] = static_cast<std::int16_t>(k % 5);
        p.fleetShips[k] = static_cast<std::int16_t>(k);
        p.fleetEta[k] = static_cast<std::int16_t>(k % 7);
    }
    p.fleetCount = kFleetSlots;
    Planet before = p;
    compactFleetSlots(s);
    EXPECT_EQ(p.fleetCount, kFleetSlots);
    EXPECT_EQ(p.fleetOwner, before.fleetOwner);
    EXPECT_EQ(p.fleetShips, before.fleetShips);
    EXPECT_EQ(p.fleetEta, before.fleetEta);
}

}  // namespace
}  // namespace nebula
